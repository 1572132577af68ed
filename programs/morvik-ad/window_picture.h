// The window that presents the picture: 320x200 at 4:3, scaled sharply
// (nearest to a whole multiple, then linear to fit) by the processor into the
// window's own surface; with software GL (as under Xvfb) a GL renderer costs
// many times more.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

#include "programs/morvik-ad/live_run.h"
#include "programs/morvik-ad/window_scaler.h"

namespace morvik {

class PictureWindow {
 public:
  PictureWindow() = default;
  ~PictureWindow();
  PictureWindow(const PictureWindow&) = delete;
  PictureWindow& operator=(const PictureWindow&) = delete;

  // False, with the reason, when SDL cannot open it. Call once, after SDL_Init.
  bool Open(std::string* why_not);

  SDL_Window* sdl_window() const { return window_; }
  // Nobody sees a minimized or hidden window.
  bool minimized() const;
  // The monitor the window is on, and its refresh rate in Hz (0 when SDL
  // cannot tell).
  int monitor() const;
  int monitor_hz() const;
  void ToggleFullscreen();

  // The picture (black in a text mode), and with whole_window the black bars
  // beside it too: after a resize or an expose. The bars stay in the surface
  // between frames.
  void Show(const LiveScreen& screen, bool whole_window);

 private:
  SDL_Surface* Canvas(SDL_Surface* surface);

  SDL_Window* window_ = nullptr;
  SDL_Surface* canvas_ = nullptr;
  // The surface last drawn, to tell a new one that needs its bars.
  SDL_Surface* shown_surface_ = nullptr;
  int shown_width_ = 0, shown_height_ = 0;
  std::optional<PictureScaler> scaler_;
};

}  // namespace morvik
