// The advertisement in a window: the 320x200 picture at 4:3, scaled sharply
// (nearest to a whole multiple, then linear to fit), keystrokes as a PC
// keyboard gives them. The only file that talks to SDL, and to Xlib (for
// what happens when the X server goes away).
#include <SDL.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platforms/virtual/usb_keyboard.h"
#include "platforms/virtual/vga_palettes.h"
#include "programs/morvik-ad/displays.h"
#include "programs/morvik-ad/event_pipe.h"
#include "programs/morvik-ad/live_run.h"
#include "programs/morvik-ad/signals.h"
#include "programs/morvik-ad/window_scaler.h"

#if MORVIK_WINDOW_X11
// Last: Xlib's macros (Bool, Status, None) would reach the rest.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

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

// Whether the scaler can draw straight into pixels of this format: 32 bits,
// each colour a whole byte.
bool HasByteChannels(const SDL_PixelFormat& format) {
  auto whole_byte = [](Uint32 mask) {
    return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
  };
  return format.BytesPerPixel == 4 && whole_byte(format.Rmask) && whole_byte(format.Gmask) &&
         whole_byte(format.Bmask);
}

// The picture drawn by the processor into the window's own surface: with
// software GL (as under Xvfb) a GL renderer costs many times more.
class PictureWindow {
 public:
  bool Open(std::string* why_not) {
    // Otherwise SDL backs the window surface with a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    window_ = SDL_CreateWindow("MORVIK BBS", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960,
                               720, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr || SDL_GetWindowSurface(window_) == nullptr) {
      *why_not = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    SDL_SetWindowMinimumSize(window_, kScreenWidth, 240);
    return true;
  }

  ~PictureWindow() {
    if (canvas_) SDL_FreeSurface(canvas_);
    if (window_) SDL_DestroyWindow(window_);
  }

  SDL_Window* sdl_window() const { return window_; }

  bool minimized() const {
    return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
  }

  void ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  // The picture, and with whole_window the black bars beside it too: after
  // a resize or an expose. The bars stay in the surface between frames.
  void Show(const ScreenState& screen, bool whole_window) {
    // Asked for every time: a resize replaces the surface.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    SDL_Surface* canvas = Canvas(surface);
    if (canvas == nullptr) return;
    if (surface != shown_surface_ || surface->w != shown_width_ || surface->h != shown_height_)
      whole_window = true;
    shown_surface_ = surface;
    shown_width_ = surface->w;
    shown_height_ = surface->h;
    const PictureRect picture = WindowPictureRect(canvas->w, canvas->h);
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
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(canvas, &bar, black);
      }
    }
    const SDL_Rect picture_rect = {picture.x, picture.y, picture.width, picture.height};
    if (screen.video_mode == kGraphicsMode) {
      const MonitorPalette colours = MonitorColours(screen.dac);
      PixelPalette pixels;
      for (int i = 0; i < 256; ++i)
        pixels[i] = SDL_MapRGB(canvas->format, colours[i].red, colours[i].green, colours[i].blue);
      if (SDL_MUSTLOCK(canvas) && SDL_LockSurface(canvas) != 0) return;
      uint8_t* at = static_cast<uint8_t*>(canvas->pixels) +
                    static_cast<ptrdiff_t>(picture.y) * canvas->pitch + picture.x * 4;
      scaler_->Draw(screen.frame.data(), pixels, at, canvas->pitch);
      if (SDL_MUSTLOCK(canvas)) SDL_UnlockSurface(canvas);
    } else {
      SDL_FillRect(canvas, &picture_rect, black);  // the picture is not up yet
    }
    if (whole_window) {
      if (canvas != surface) SDL_BlitSurface(canvas, nullptr, surface, nullptr);
      SDL_UpdateWindowSurface(window_);
    } else {
      SDL_Rect rect = picture_rect;  // SDL may clip it
      if (canvas != surface) SDL_BlitSurface(canvas, &rect, surface, &rect);
      SDL_UpdateWindowSurfaceRects(window_, &picture_rect, 1);
    }
  }

 private:
  // Where to draw: the surface itself, or for a format the scaler cannot
  // write, a 32-bit copy that SDL converts.
  SDL_Surface* Canvas(SDL_Surface* surface) {
    if (HasByteChannels(*surface->format)) return surface;
    if (canvas_ == nullptr || canvas_->w != surface->w || canvas_->h != surface->h) {
      if (canvas_) SDL_FreeSurface(canvas_);
      canvas_ =
          SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
    }
    return canvas_;
  }

  SDL_Window* window_ = nullptr;
  SDL_Surface* canvas_ = nullptr;
  // The surface last drawn, to tell a new one that needs its bars.
  SDL_Surface* shown_surface_ = nullptr;
  int shown_width_ = 0, shown_height_ = 0;
  std::optional<PictureScaler> scaler_;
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

// What the program wrote goes to standard output; false (and a line on
// standard error) when it could not be written.
bool WriteProgramOutput(LiveRun& run) {
  const std::string text = HostText(run.console_output());
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                       std::fflush(stdout) == 0 && !std::ferror(stdout);
  const int error = errno;
  if (!run.stop_reason().empty())
    std::fprintf(stderr, "morvik-ad: %s\n", run.stop_reason().c_str());
  if (!written)
    std::fprintf(stderr, "morvik-ad: cannot write to standard output: %s\n", std::strerror(error));
  return written;
}

// A frozen display server can hold the event loop in a library call for
// ever. Once started, unless cancelled within kGrace, on_expiry runs on a
// thread of its own.
class Deadline {
 public:
  static constexpr std::chrono::milliseconds kGrace{500};

  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    cancelled_changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Start(std::function<void()> on_expiry) {
    std::lock_guard lock(mutex_);
    if (cancelled_ || thread_.joinable()) return;
    thread_ = std::thread([this, on_expiry = std::move(on_expiry)] {
      std::unique_lock lock(mutex_);
      if (cancelled_changed_.wait_for(lock, kGrace, [this] { return cancelled_; })) return;
      on_expiry();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cancelled_changed_;
  bool cancelled_ = false;
  std::thread thread_;
};

#if MORVIK_WINDOW_X11
// Xlib's own handlers print their report and exit; a lost display should
// end the program with a line of ours. Neither handler may return to Xlib.
[[noreturn]] void EndOnLostDisplay(const char* cause) {
  std::fprintf(stderr, "morvik-ad: the display was lost: %s\n", cause);
  _exit(1);
}

int OnXConnectionLost(Display*) {
  EndOnLostDisplay("the connection to the X server broke");
}

int OnXError(Display* display, XErrorEvent* error) {
  char text[160] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
  const std::string cause = gone ? "the window is gone (X error " + std::string(text) + ")"
                                 : "X error " + std::string(text);
  EndOnLostDisplay(cause.c_str());
}

void HandleLostDisplay() {
  XSetIOErrorHandler(OnXConnectionLost);
  XSetErrorHandler(OnXError);
}

// The socket of the X connection SDL reads the window's events from; -1
// when the window is not on X.
int XConnectionFd(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  return ConnectionNumber(info.info.x11.display);
}

// Whether the X server that DISPLAY names is known not to answer.
bool XServerSilent() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return true;
  XCloseDisplay(display);
  return false;
}
#else
void HandleLostDisplay() {}
int XConnectionFd(SDL_Window*) {
  return -1;
}
bool XServerSilent() {
  return false;  // cannot tell
}
#endif

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether WAYLAND_DISPLAY names a socket that is there; if not, why not.
bool WaylandSocketExists(std::string* why_not) {
  const std::string name = std::getenv("WAYLAND_DISPLAY");
  std::string path = name;
  if (name.front() != '/') {
    if (!IsSet("XDG_RUNTIME_DIR")) {
      *why_not = "WAYLAND_DISPLAY is set but XDG_RUNTIME_DIR (where its socket would be) is not";
      return false;
    }
    path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
  }
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) return true;
  *why_not = "WAYLAND_DISPLAY names no Wayland socket";
  return false;
}

// Tells SDL which video driver can reach a display, so that it tries none
// that cannot (libwayland writes to stderr when it fails). False, with the
// reason, when none can; a SDL_VIDEODRIVER of the user's stands as it is.
bool ChooseVideoDriver(std::string* why_not) {
  if (IsSet("SDL_VIDEODRIVER")) return true;
  const bool x11 = IsSet("DISPLAY");
  std::string wayland_problem;
  const bool wayland = IsSet("WAYLAND_DISPLAY") && WaylandSocketExists(&wayland_problem);
  if (wayland && x11) return true;  // SDL's own preference
  if (wayland || x11) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland ? "wayland" : "x11");
    return true;
  }
  *why_not = wayland_problem.empty()
                 ? "cannot open a window: no graphical display (DISPLAY and WAYLAND_DISPLAY are "
                   "unset)"
                 : "cannot open a window: " + wayland_problem + ", and DISPLAY is unset";
  return false;
}

// Why SDL could not start its video, in the user's terms where we can tell.
std::string VideoFailure() {
  std::string why = std::string("cannot open a window: ") + SDL_GetError();
  const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (driver != nullptr && std::string(driver) == "x11" && !IsSet("SDL_VIDEODRIVER") &&
      XServerSilent()) {
    why = "cannot open a window: no X server answers at DISPLAY";
    std::string wayland_problem;
    if (IsSet("WAYLAND_DISPLAY") && !WaylandSocketExists(&wayland_problem))
      why += ", and " + wayland_problem;
  }
  return why;
}

// Until SDL has events or the program has a new screen. On X, poll() on the
// connection and the program's pipe together: a wake through SDL's own queue
// is a round trip through the X server, 70 times a second.
void WaitForEvents(int x_fd, EventPipe& wake) {
  if (x_fd < 0) {
    SDL_WaitEventTimeout(nullptr, 250);
    return;
  }
  SDL_PumpEvents();  // what Xlib has read already would not wake poll()
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0) {
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake.read_fd(), POLLIN, 0}};
    poll(fds, 2, 250);
  }
  wake.Drain();
}

}  // namespace

std::optional<int> RunWindowDisplay(std::string* why_not) {
  if (!ChooseVideoDriver(why_not)) return std::nullopt;
  // How the program's thread wakes the loop: on X the pipe, elsewhere an
  // event of our own, registered once the window is open.
  EventPipe wake;
  Uint32 new_screen_event = 0;
  LiveRun run([&] {
    if (new_screen_event == 0) {
      wake.Send('s');
    } else {
      SDL_Event event{};
      event.type = new_screen_event;
      SDL_PushEvent(&event);
    }
  });
  // The program's output is written once: by the event loop at the end, or by
  // the deadline when the loop is stuck.
  std::atomic<bool> output_taken{false}, break_requested{false};
  Deadline deadline;
  // Watched from before SDL starts: connecting to a frozen X server blocks too.
  SignalWatcher watcher({SIGINT, SIGTERM, SIGHUP}, [&](int) {
    break_requested = true;
    run.CtrlBreak();
    deadline.Start([&] {
      // The program has ended by now, unless its thread is stuck too.
      int status = run.ended() ? run.exit_code() : 255;
      if (run.ended() && !output_taken.exchange(true) && !WriteProgramOutput(run)) status = 1;
      _exit(status);
    });
  });
  // A break that came while the window was still opening ends it so.
  auto cannot_open = [&]() -> std::optional<int> {
    if (break_requested) return 255;
    return std::nullopt;
  };
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  HandleLostDisplay();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *why_not = VideoFailure();
    return cannot_open();
  }
  // A window nobody can see is no display.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (driver == "offscreen" || driver == "dummy") {
    SDL_Quit();
    *why_not = "cannot open a window: SDL found only its " + driver + " video driver";
    return cannot_open();
  }
  {
    PictureWindow window;
    if (!window.Open(why_not)) {
      SDL_Quit();
      return cannot_open();
    }
    const int x_fd = XConnectionFd(window.sdl_window());
    if (x_fd < 0) new_screen_event = SDL_RegisterEvents(1);
    run.Start();
    uint64_t generation = 0;
    ScreenState screen;  // kept, so that only what changed is copied
    window.Show(run.LatestScreen(), true);
    while (!run.ended()) {
      WaitForEvents(x_fd, wake);
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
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
          window.Show(run.LatestScreen(), true);
        }
      }
      if (run.NewScreen(&generation, &screen) &&
          !window.minimized()) {  // nobody sees a minimized one
        window.Show(screen, false);
        run.CountPresent();
      }
    }
  }
  run.Finish("the window closed");
  int status = run.exit_code();
  if (!output_taken.exchange(true) && !WriteProgramOutput(run)) status = 1;
  SDL_Quit();
  return status;
}

}  // namespace morvik
