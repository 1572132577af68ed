#include "programs/morvik-ad/window_picture.h"

namespace morvik {
namespace {

// Whether the scaler can draw straight into pixels of this format: 32 bits,
// each colour a whole byte.
bool HasByteChannels(const SDL_PixelFormat& format) {
  auto whole_byte = [](Uint32 mask) {
    return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
  };
  // The alpha or unused byte is not checked, since the palette's pixels are mapped in the canvas's
  // own format.
  return format.BytesPerPixel == 4 && whole_byte(format.Rmask) && whole_byte(format.Gmask) &&
         whole_byte(format.Bmask);
}

}  // namespace

bool PictureWindow::Open(std::string* why_not) {
  // Otherwise SDL backs the window surface with a GL texture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  window_ = SDL_CreateWindow("MORVIK BBS", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr || SDL_GetWindowSurface(window_) == nullptr) {
    *why_not = std::string("cannot open a window: ") + SDL_GetError();
    // When just the surface failed, window_ stays set: OpenWindow still inspects the window
    // through sdl_window() to choose another visual, and the destructor destroys it.
    return false;
  }
  // 320 by 240 is the smallest 4:3 area that holds every column of the 320-wide screen.
  SDL_SetWindowMinimumSize(window_, kScreenWidth, 240);
  return true;
}

PictureWindow::~PictureWindow() {
  if (canvas_) SDL_FreeSurface(canvas_);
  if (window_) SDL_DestroyWindow(window_);
}

bool PictureWindow::minimized() const {
  return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

int PictureWindow::monitor() const {
  return SDL_GetWindowDisplayIndex(window_);
}

int PictureWindow::monitor_hz() const {
  SDL_DisplayMode mode;
  // With the default rate choice, 0 makes ScreenInterval pace nothing.
  return SDL_GetWindowDisplayMode(window_, &mode) == 0 ? mode.refresh_rate : 0;
}

void PictureWindow::ToggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void PictureWindow::Show(const LiveScreen& screen, bool whole_window) {
  // Asked for every time: a resize replaces the surface.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  SDL_Surface* canvas = Canvas(surface);
  if (canvas == nullptr) return;
  // A new surface has no bars yet. Its size is compared too, because it could be allocated at the
  // old one's address.
  if (surface != shown_surface_ || surface->w != shown_width_ || surface->h != shown_height_)
    whole_window = true;
  shown_surface_ = surface;
  shown_width_ = surface->w;
  shown_height_ = surface->h;
  const PictureRect picture = WindowPictureRect(canvas->w, canvas->h);
  // The scaler is built for one output size, so it is kept until the picture's size changes.
  if (!scaler_ || scaler_->width() != picture.width || scaler_->height() != picture.height)
    scaler_.emplace(kScreenWidth, kScreenHeight, picture.width, picture.height);
  const Uint32 black = SDL_MapRGB(canvas->format, 0, 0, 0);
  if (whole_window) {
    const SDL_Rect bars[] = {
        {0, 0, canvas->w, picture.y},
        {0, picture.y + picture.height, canvas->w, canvas->h - picture.y - picture.height},
        {0, picture.y, picture.x, picture.height},
        {picture.x + picture.width, picture.y, canvas->w - picture.x - picture.width,
         picture.height},
    };
    for (const SDL_Rect& bar : bars) {
      // A 960x720 picture at x 160 in a 1280x720 canvas leaves the top and bottom bars with height
      // 0, skipped here, and side bars 160 wide.
      if (bar.w > 0 && bar.h > 0) SDL_FillRect(canvas, &bar, black);
    }
  }
  const SDL_Rect picture_rect = {picture.x, picture.y, picture.width, picture.height};
  if (screen.state.video_mode == kGraphicsMode) {
    const MonitorPalette& colours = screen.colours;
    PixelPalette pixels;
    // Mapped again for each drawing, as the program may have changed its colours.
    for (int i = 0; i < 256; ++i)
      pixels[i] = SDL_MapRGB(canvas->format, colours[i].red, colours[i].green, colours[i].blue);
    if (SDL_MUSTLOCK(canvas) && SDL_LockSurface(canvas) != 0) return;
    // Rows are stepped by pitch, which may exceed the width times 4; Canvas guarantees the 4 bytes
    // a pixel.
    uint8_t* at = static_cast<uint8_t*>(canvas->pixels) +
                  static_cast<ptrdiff_t>(picture.y) * canvas->pitch + picture.x * 4;
    scaler_->Draw(screen.state.frame.data(), pixels, at, canvas->pitch);
    if (SDL_MUSTLOCK(canvas)) SDL_UnlockSurface(canvas);
  } else {
    SDL_FillRect(canvas, &picture_rect, black);  // the picture is not up yet
  }
  if (whole_window) {
    if (canvas != surface) SDL_BlitSurface(canvas, nullptr, surface, nullptr);
    SDL_UpdateWindowSurface(window_);
  } else {
    // The blit writes its clipped result back into the destination rectangle, so it gets a copy
    // and picture_rect stays intact for the update.
    SDL_Rect rect = picture_rect;  // SDL may clip it
    if (canvas != surface) SDL_BlitSurface(canvas, &rect, surface, &rect);
    SDL_UpdateWindowSurfaceRects(window_, &picture_rect, 1);
  }
}

// Where to draw: the surface itself, or for a format the scaler cannot
// write, a 32-bit copy that SDL converts.
SDL_Surface* PictureWindow::Canvas(SDL_Surface* surface) {
  if (HasByteChannels(*surface->format)) return surface;
  // A new canvas starts without bars, but its size differs from the last only when the surface's
  // does, and Show then paints the whole window.
  if (canvas_ == nullptr || canvas_->w != surface->w || canvas_->h != surface->h) {
    if (canvas_) SDL_FreeSurface(canvas_);
    canvas_ =
        SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
  }
  return canvas_;
}

}  // namespace morvik
