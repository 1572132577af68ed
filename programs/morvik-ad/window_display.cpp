// The advertisement in a window: the video driver that can reach a display,
// the event loop over the window's pieces (window_events.h turns SDL's events
// into actions, window_picture.h presents, window_pacing.h keeps the screens
// to the monitor's refreshes, program_output.h writes what the program
// wrote), and Xlib for what happens when the X server goes away.
#include <SDL.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "programs/morvik-ad/displays.h"
#include "programs/morvik-ad/event_pipe.h"
#include "programs/morvik-ad/live_run.h"
#include "programs/morvik-ad/program_output.h"
#include "programs/morvik-ad/window_events.h"
#include "programs/morvik-ad/window_pacing.h"
#include "programs/morvik-ad/window_picture.h"

#if MORVIK_WINDOW_X11
// Last: Xlib's macros (Bool, Status, None) would reach the rest.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace morvik {
namespace {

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

// After the window's surface could not be had: a window on a deep-colour X
// screen (30 bits), whose pixels SDL has no format for, can still be drawn
// in a visual of 24 bits or in the 32-bit one that Composite adds beside it.
// True when SDL is now asked for that visual; false, with the reason when the
// screen has none, when trying again would not help.
bool AskForVisualSdlCanDraw(SDL_Window* window, std::string* why_not) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  Display* display = info.info.x11.display;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, info.info.x11.window, &attributes) || attributes.depth <= 24 ||
      attributes.depth >= 32)
    return false;
  const int screen = XScreenNumberOfScreen(attributes.screen);
  XVisualInfo visual;
  if (!XMatchVisualInfo(display, screen, 24, TrueColor, &visual) &&
      !XMatchVisualInfo(display, screen, 32, TrueColor, &visual)) {
    *why_not = "cannot open a window: the X screen is " + std::to_string(attributes.depth) +
               " bits deep, which SDL cannot draw, and offers no 24- or 32-bit visual";
    return false;
  }
  // A visual the user asked for stands.
  return SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(visual.visualid).c_str());
}

// Whether the X server that DISPLAY names is known not to answer.
bool XServerSilent() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return true;
  XCloseDisplay(display);
  return false;
}
#else
bool AskForVisualSdlCanDraw(SDL_Window*, std::string*) {
  return false;
}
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

// Opens the window, on a deep-colour X screen in a visual SDL can draw;
// false, with the reason, when none opens.
bool OpenWindow(std::optional<PictureWindow>& window, std::string* why_not) {
  window.emplace();
  if (window->Open(why_not)) return true;
  if (!AskForVisualSdlCanDraw(window->sdl_window(), why_not)) return false;
  window.emplace();  // closes the first
  return window->Open(why_not);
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

// Until SDL has events or the program has a new screen, then every event as
// its action.
void HandleEvents(LiveRun& run, PictureWindow& window, WindowEvents& events, int x_fd,
                  EventPipe& wake) {
  WaitForEvents(x_fd, wake);
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    const WindowAction action = events.ActionForEvent(event);
    switch (action.kind) {
      case WindowAction::Kind::kType:
        run.PostKeystroke(action.keystroke);
        break;
      case WindowAction::Kind::kCtrlBreak:
        run.PostCtrlBreak();
        break;
      case WindowAction::Kind::kToggleFullscreen:
        window.ToggleFullscreen();
        break;
      case WindowAction::Kind::kRedraw:
        window.Show(run.screen(), true);
        break;
      case WindowAction::Kind::kNone:
        break;
    }
  }
}

// Opens the window and shows the run in it until the program ends; false,
// with the reason, when no window opens.
bool ShowInWindow(LiveRun& run, EventPipe& wake, std::atomic<Uint32>& new_screen_event,
                  ScreenPacer& pacer, const WindowRate& rate, std::string* why_not) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *why_not = VideoFailure();
    return false;
  }
  // A window nobody can see is no display.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (driver == "offscreen" || driver == "dummy") {
    *why_not = "cannot open a window: SDL found only its " + driver + " video driver";
    return false;
  }
  std::optional<PictureWindow> window;
  if (!OpenWindow(window, why_not)) return false;
  const int x_fd = XConnectionFd(window->sdl_window());
  if (x_fd < 0) new_screen_event = SDL_RegisterEvents(1);
  WindowEvents events;
  run.Start();
  window->Show(run.screen(), true);
  std::optional<int> monitor;  // the one the pacing is for
  while (!run.ended()) {
    HandleEvents(run, *window, events, x_fd, wake);
    // The window may move to a monitor of another rate.
    if (window->monitor() != monitor) {
      monitor = window->monitor();
      pacer.SetInterval(ScreenInterval(rate, window->monitor_hz()));
    }
    if (run.TakeNewScreen() && !window->minimized()) {
      window->Show(run.screen(), false);
      run.CountPresent();
    }
  }
  return true;
}

}  // namespace

std::optional<int> RunWindowDisplay(std::string* why_not) {
  if (!ChooseVideoDriver(why_not)) return std::nullopt;
  const char* rate_setting = std::getenv("MORVIK_WINDOW_RATE");
  std::optional<WindowRate> rate = ParseWindowRate(rate_setting ? rate_setting : "");
  if (!rate) {
    std::fprintf(stderr,
                 "morvik-ad: MORVIK_WINDOW_RATE must be display, vga or the monitor's refresh "
                 "rate in Hz (such as 60); the monitor's own is used\n");
    rate = WindowRate{};
  }
  // The program's thread waits in it after each screen.
  ScreenPacer pacer;
  // How the program's thread wakes the loop: on X the pipe, elsewhere an
  // event of our own, registered once the window is open.
  EventPipe wake;
  std::atomic<Uint32> new_screen_event{0};
  ProgramOutput output;
  std::atomic<bool> break_requested{false};
  LiveRun::Display display;
  display.on_change = [&] {
    if (new_screen_event == 0) {
      wake.Send('s');
    } else {
      SDL_Event event{};
      event.type = new_screen_event;
      SDL_PushEvent(&event);
    }
    pacer.Hold();
  };
  display.on_signal = [&](int) { break_requested = true; };
  display.on_stuck = [&](const LiveRunResult* result) {
    _exit(result != nullptr ? output.Write(*result) : 255);
  };
  // Watching from before SDL starts: connecting to a frozen X server blocks too.
  LiveRun run(std::move(display));
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  HandleLostDisplay();
  const bool shown = ShowInWindow(run, wake, new_screen_event, pacer, *rate, why_not);
  std::optional<int> status;
  if (shown) {
    status = output.Write(run.Finish("the window closed"));
  } else if (break_requested) {
    status = 255;  // a break while the window was still opening ends it so
  }
  SDL_Quit();
  return status;
}

}  // namespace morvik
