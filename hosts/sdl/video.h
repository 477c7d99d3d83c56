// The window's picture: the window itself, its scaling (a renderer on a GPU,
// or the window's own pixels without one, hosts/common/frame_blit.h) and the pacing
// of its presents (hosts/common/present_pacer.h).
//
// With a GPU the picture goes through an SDL renderer, which scales it.
// Without one it is drawn straight into the window's own pixels: a software
// scaler redoing the whole window at every change would cost a couple of
// milliseconds a frame, where redrawing only the rows that changed costs next
// to nothing.
#pragma once

#include <SDL_render.h>
#include <SDL_video.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/display_tracker.h"
#include "hosts/common/frame_blit.h"
#include "hosts/common/options.h"
#include "hosts/common/present_pacer.h"

namespace vx {

class Runtime;
class Screen;

class SdlVideo {
 public:
  explicit SdlVideo(const Options& options) : options_(options) {}
  ~SdlVideo() { Close(); }
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;

  // The pacing clock, finer than SDL's millisecond ticks: a present is due
  // to the fraction of a millisecond.
  static double NowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // SDL's video, the window, its renderer and texture. False with `error`
  // set when there is no display to open one on.
  bool Open(std::string& error);
  // Takes the window down. `gone`: another program destroyed it already.
  void Close(bool gone = false);
  SDL_Window* window() const { return window_; }

  void ToggleFullscreen();
  // The window's contents were lost (exposed, resized): all of it again.
  void Lost() { redraw_ = true; }
  // A word beside the picture (hosts/common/badge.h), "" for none; the
  // window is drawn again with it now.
  void ShowBadge(Runtime& rt, std::string text);
  // The window's size changed: drawn afresh, and a new whole scale saved.
  void Resized();
  // Without the focus the line cursor stands still, as a window's text
  // cursor does.
  void Focused(bool focused) { focused_ = focused; }
  bool Fullscreen() const;

  // Presents if the screen changed and a refresh has passed since the last.
  // With `keysFirst` (the game is about to read a key) a waiting key holds
  // the present back a moment, so the frame shows what the game makes of it
  // instead of spending the refresh on the picture before it.
  void MaybePresent(Runtime& rt, bool keysFirst);
  // When a wait should end: the next present if one is pending, else the
  // next refresh (a polling loop runs a pass per refresh).
  double WakeMs() const;
  // Whether a changed picture waits for its present.
  bool Pending() const { return pacer_.Pending(); }
  double NextPresentMs() const { return pacer_.NextDue(); }
  double ShownUntilMs() const { return pacer_.ShownUntil(); }

  PresentPacer& pacer() { return pacer_; }
  const PresentPacer& pacer() const { return pacer_; }
  double FirstFrameMs() const { return firstFrameMs_; }

 private:
  void Present(Runtime& rt, RowSpan rows, uint64_t revision);
  void PresentToSurface(const Screen& screen, RowSpan rows);
  void PresentWithRenderer(const Screen& screen, RowSpan rows);
  // The badge over what a present drew: its box in the window's pixels.
  SDL_Rect DrawBadge(int width, int height);

  Options options_;
  bool videoUp_ = false;
  SDL_Window* window_ = nullptr;
  int scale_ = 0;  // the picture's whole scale in the window, as last saved or opened
  // Leaving fullscreen, the window manager can report the fullscreen size
  // once more after SDL has cleared the flag: those sizes, and the restore
  // to the windowed size, are not the player's resize.
  bool restoring_ = false;
  int fullWidth_ = 0, fullHeight_ = 0;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool vsync_ = false;  // the renderer's present waits for the vertical blank
  // No renderer: the picture is drawn into the window's surface. Its
  // address and size tell when SDL made a new one (resized, fullscreen).
  SDL_Surface* surface_ = nullptr;
  int surfaceWidth_ = 0, surfaceHeight_ = 0;

  PresentPacer pacer_{1000.0 / 60};
  const uint8_t* picture_ = nullptr;  // what MaybePresent found to show
  DisplayTracker display_;            // what the display shows
  bool presentedCursor_ = false;      // the line cursor was on when it was presented
  bool redraw_ = true;
  bool focused_ = true;
  std::vector<uint32_t> band_;  // rows converted for the renderer's texture
  std::string badge_;
  double firstFrameMs_ = -1;
};

}  // namespace vx
