// The advertisement in a window: the 320x200 picture at 4:3, scaled sharply
// (nearest to a whole multiple, then linear to fit), keystrokes as a PC
// keyboard gives them. The only file that talks to SDL.
#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platforms/virtual/usb_keyboard.h"
#include "platforms/virtual/vga_palettes.h"
#include "programs/morvik-ad/displays.h"
#include "programs/morvik-ad/live_run.h"
#include "programs/morvik-ad/signals.h"

namespace morvik {
namespace {

std::optional<Keystroke> BiosKeystroke(const SDL_Keysym& key) {
  uint8_t modifiers = kNoModifier;
  if (key.mod & KMOD_SHIFT) modifiers |= kShift;
  if (key.mod & KMOD_CTRL) modifiers |= kCtrl;
  if (key.mod & KMOD_ALT) modifiers |= kAlt;
  // SDL's scancodes are the USB usages.
  return KeystrokeForUsbKey(static_cast<uint16_t>(key.scancode), modifiers,
                            {(key.mod & KMOD_NUM) != 0, (key.mod & KMOD_CAPS) != 0});
}

// The largest 4:3 rectangle in the drawable, centred.
SDL_Rect PictureRect(int width, int height) {
  SDL_Rect rect;
  if (static_cast<int64_t>(width) * 3 > static_cast<int64_t>(height) * 4) {
    rect.h = height;
    rect.w = height * 4 / 3;
  } else {
    rect.w = width;
    rect.h = width * 3 / 4;
  }
  rect.x = (width - rect.w) / 2;
  rect.y = (height - rect.h) / 2;
  return rect;
}

class Window {
 public:
  bool Open(std::string* why_not) {
    window_ = SDL_CreateWindow("MORVIK BBS", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960,
                               720, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ != nullptr) {
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
      if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
    if (renderer_ != nullptr) {
      picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   kScreenWidth, kScreenHeight);
    }
    if (picture_ == nullptr) {
      *why_not = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
    SDL_SetWindowMinimumSize(window_, kScreenWidth, 240);
    pixels_.assign(kFrameBufferSize, 0xFF000000u);
    return true;
  }

  ~Window() {
    if (scaled_) SDL_DestroyTexture(scaled_);
    if (picture_) SDL_DestroyTexture(picture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  bool minimized() const {
    return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
  }

  void ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  void Show(const ScreenState& screen) {
    if (screen.video_mode == kGraphicsMode) {
      const MonitorPalette colours = MonitorColours(screen.dac);
      for (int i = 0; i < kFrameBufferSize; ++i) {
        const Rgb8& colour = colours[screen.frame[i]];
        pixels_[i] =
            0xFF000000u | uint32_t{colour.red} << 16 | uint32_t{colour.green} << 8 | colour.blue;
      }
    } else {
      pixels_.assign(kFrameBufferSize, 0xFF000000u);  // the picture is not up yet
    }
    SDL_UpdateTexture(picture_, nullptr, pixels_.data(), kScreenWidth * 4);
    Present();
  }

  void Present() {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const SDL_Rect target = PictureRect(width, height);
    // Nearest to a whole multiple at least as large as the target, then linear.
    const int factor_x = std::max(1, (target.w + kScreenWidth - 1) / kScreenWidth);
    const int factor_y = std::max(1, (target.h + kScreenHeight - 1) / kScreenHeight);
    if (scaled_ == nullptr || factor_x != factor_x_ || factor_y != factor_y_) {
      if (scaled_) SDL_DestroyTexture(scaled_);
      scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  kScreenWidth * factor_x, kScreenHeight * factor_y);
      if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
      factor_x_ = factor_x;
      factor_y_ = factor_y;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (scaled_ != nullptr) {
      SDL_SetRenderTarget(renderer_, scaled_);
      SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, scaled_, nullptr, &target);
    } else {
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, picture_, nullptr, &target);
    }
    SDL_RenderPresent(renderer_);
  }

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;
  SDL_Texture* scaled_ = nullptr;
  int factor_x_ = 0, factor_y_ = 0;
  std::vector<uint32_t> pixels_;
};

// The console's CR LF as the host's line ends.
std::string HostText(const std::string& console_output) {
  std::string text;
  for (char c : console_output) {
    if (c == '\n') {
      text += '\n';
    } else if (c != '\r') {
      text += c;
    }
  }
  return text;
}

bool HasGraphicalDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

std::optional<int> RunWindowDisplay(std::string* why_not) {
  if (!HasGraphicalDisplay()) {
    *why_not = "cannot open a window: no graphical display (DISPLAY and WAYLAND_DISPLAY are unset)";
    return std::nullopt;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *why_not = std::string("cannot open a window: ") + SDL_GetError();
    return std::nullopt;
  }
  // A window nobody can see is no display.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (driver == "offscreen" || driver == "dummy") {
    SDL_Quit();
    *why_not = "cannot open a window: SDL found only its " + driver + " video driver";
    return std::nullopt;
  }
  const Uint32 new_screen_event = SDL_RegisterEvents(1);
  std::optional<int> status;
  {
    Window window;
    if (!window.Open(why_not)) {
      SDL_Quit();
      return std::nullopt;
    }
    LiveRun run([new_screen_event] {
      SDL_Event event{};
      event.type = new_screen_event;
      SDL_PushEvent(&event);
    });
    SignalWatcher watcher({SIGINT, SIGTERM, SIGHUP}, [&](int) { run.CtrlBreak(); });
    run.Start();
    uint64_t generation = 0;
    window.Show(run.LatestScreen());
    while (!run.ended()) {
      SDL_Event event;
      if (!SDL_WaitEventTimeout(&event, 250)) continue;
      do {
        if (event.type == SDL_QUIT) {
          run.Type(*KeystrokeForName("Esc"));  // closing ends it as Esc would
        } else if (event.type == SDL_KEYDOWN) {
          const SDL_Keysym& key = event.key.keysym;
          const bool ctrl = (key.mod & KMOD_CTRL) != 0;
          if ((key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) &&
              (key.mod & KMOD_ALT)) {
            if (!event.key.repeat) window.ToggleFullscreen();
          } else if (ctrl && (key.scancode == SDL_SCANCODE_PAUSE ||
                              key.scancode == SDL_SCANCODE_SCROLLLOCK)) {
            run.CtrlBreak();
          } else if (std::optional<Keystroke> keystroke = BiosKeystroke(key)) {
            run.Type(*keystroke);
          }
        } else if (event.type == SDL_WINDOWEVENT &&
                   (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_RESTORED)) {
          window.Show(run.LatestScreen());
        }
      } while (SDL_PollEvent(&event));
      std::optional<ScreenState> screen = run.NewScreen(&generation);
      if (screen && !window.minimized()) {  // nobody sees a minimized one
        window.Show(*screen);
        run.CountPresent();
      }
    }
    run.Finish("the window closed");
    status = run.exit_code();
    const std::string text = HostText(run.console_output());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (!run.stop_reason().empty())
      std::fprintf(stderr, "morvik-ad: %s\n", run.stop_reason().c_str());
  }
  SDL_Quit();
  return status;
}

}  // namespace morvik
