#include "hosts/sdl/video.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "hosts/common/badge.h"
#include "hosts/common/session.h"
#include "hosts/common/settings.h"
#include "hosts/sdl/identity.h"
#include "hosts/sdl/x11_watch.h"
#include "platform/runtime.h"
#include "platform/screen.h"

namespace vx {
namespace {

constexpr int kLogicalWidth = 640, kLogicalHeight = 480;  // mode 0's 400 rows are stretched to 4:3

// Without a graphics card, OpenGL is Mesa's software rasteriser, which maps
// some 60 MB of LLVM and takes a tenth of a second to start; SDL's own
// software renderer shows a 640x480 picture for a fraction of that. On Linux
// a card shows up as a DRM device node (or NVIDIA's own). Settings made by
// the player's environment win.
void PreferSoftwareRendererWithoutGpu() {
#ifdef __linux__
  if (access("/dev/dri", F_OK) == 0 || access("/dev/nvidia0", F_OK) == 0) return;
  if (!SDL_getenv("SDL_RENDER_DRIVER")) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  if (!SDL_getenv("SDL_FRAMEBUFFER_ACCELERATION"))
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
#endif
}

}  // namespace

bool SdlVideo::Open(std::string& error) {
  // Ctrl+C and SIGTERM are ours: SDL would only turn them into a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SetApplicationHints();
  PreferSoftwareRendererWithoutGpu();
  const bool noDisplayNamed = !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY");
#ifdef __linux__
  // Without a session, probing Wayland only adds a confusing line of its own.
  if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("WAYLAND_DISPLAY") &&
      !SDL_getenv("XDG_RUNTIME_DIR"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
#endif
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = SDL_GetError();
    if (noDisplayNamed) {
      error = "cannot open a window: no display (" + error + ")";
    } else if (const char* named = SDL_getenv("WAYLAND_DISPLAY") ? SDL_getenv("WAYLAND_DISPLAY")
                                                                 : SDL_getenv("DISPLAY")) {
      error = "cannot open a window: cannot reach the display " + std::string(named) + " (" +
              error + ")";
    }
    return false;
  }
  videoUp_ = true;
  // With no display SDL falls back to drivers that show nothing; only take
  // one of those when it was asked for by name.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") &&
      !(wanted && driver == wanted)) {
    error = "cannot open a window: no display (SDL found only its " + driver + " driver)";
    return false;
  }

  SDL_Rect usable{0, 0, 1280, 1024};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  // The largest whole factor that fits, leaving room for the title bar.
  const int fits =
      std::max(1, std::min(usable.w / kLogicalWidth, (usable.h - 32) / kLogicalHeight));
  int scale = options_.scale > 0 ? options_.scale : fits;
  if (scale > fits && !options_.fullscreen) {
    PrintError((options_.given.scale ? "--scale " : "the settings' scale ") +
               std::to_string(scale) + " does not fit the desktop (" + std::to_string(usable.w) +
               "x" + std::to_string(usable.h) + "); using " + std::to_string(fits));
    scale = fits;
  }
  scale_ = scale;
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
    pacer_.SetPeriod(1000.0 / mode.refresh_rate);

  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  {
    const X11MapWaitBreaker breaker;
    window_ = SDL_CreateWindow("Vexaroon", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kLogicalWidth * scale, kLogicalHeight * scale, flags);
  }
  if (!window_) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kLogicalWidth, kLogicalHeight);
  SetWindowIcon(window_);

  // SDL's software renderer would only scale the whole window on every
  // present; the window's surface does better without it.
  const char* renderDriver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (!renderDriver || SDL_strcasecmp(renderDriver, "software") != 0) {
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    SDL_RendererInfo info{};
    if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 &&
        (info.flags & SDL_RENDERER_SOFTWARE) != 0) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    }
    vsync_ = renderer_ && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  }
  // A present that waits for the vertical blank starts a little before it.
  if (vsync_) pacer_.SetPeriod(pacer_.Period(), 1.0);
  if (renderer_) {
    SDL_RenderSetLogicalSize(renderer_, kLogicalWidth, kLogicalHeight);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 Screen::kWidth, Screen::kMaxHeight);
    if (!texture_) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
  } else {
    // Without vsync the pacing of MaybePresent stands in for it (a present
    // at most once per refresh period).
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(window_);
  }
  return true;
}

void SdlVideo::Close(bool gone) {
  if (gone) {
    // Taking down a window another program destroyed would only send the
    // X server requests about it, and SDL's shutdown puts Xlib's own
    // handler back first, which exits on the errors. The process ends now;
    // its connections go with it.
    window_ = nullptr;
    videoUp_ = false;
    return;
  }
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (videoUp_) SDL_Quit();
  videoUp_ = false;
}

bool SdlVideo::Fullscreen() const {
  return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void SdlVideo::ToggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (full) {
    SDL_GetWindowSize(window_, &fullWidth_, &fullHeight_);
    restoring_ = true;
  }
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redraw_ = true;
  SaveSetting(options_.settingsFile, "window", "fullscreen", full ? "no" : "yes");
}

void SdlVideo::Resized() {
  redraw_ = true;
  // A resize to another whole scale is kept in the settings.
  if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MAXIMIZED)) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (restoring_) {
    restoring_ = w == fullWidth_ && h == fullHeight_;
    return;
  }
  const int scale = std::max(1, std::min(w / kLogicalWidth, h / kLogicalHeight));
  if (scale == scale_) return;
  scale_ = scale;
  SaveSetting(options_.settingsFile, "window", "scale", std::to_string(scale));
}

double SdlVideo::WakeMs() const {
  return pacer_.Pending() ? pacer_.NextDue() : pacer_.NextRefresh(NowMs());
}

void SdlVideo::MaybePresent(Runtime& rt, bool keysFirst) {
  const Screen& screen = rt.screen();
  // What the display is to show: the screen, with the line cursor in the
  // phase of its blink.
  const bool blinkOn = !focused_ || Screen::CursorBlinkOn(NowMs());
  const uint64_t revision = DisplayTracker::Revision(screen, blinkOn);
  if (!redraw_ && pacer_.Shows(revision)) {
    pacer_.Settled();
    pacer_.latency.Shown(rt, StatsNowMs());  // what is on display is the screen
    return;
  }
  if (redraw_) display_.Lost();
  picture_ = screen.DisplayPixels(blinkOn);
  // Rows the game did not draw since the last look are as presented.
  const RowSpan drawn = DisplayTracker::DrawnRows(rt.screen(), presentedCursor_);
  const RowSpan changed = display_.Changed(picture_, screen.Height(), revision, drawn);
  if (changed.Empty()) {
    pacer_.Unchanged(revision);
    pacer_.latency.Shown(rt, StatsNowMs());
    return;
  }
  const double now = NowMs();
  pacer_.Waiting(now);
  // At most once per refresh.
  if (!pacer_.Due(now)) return;
  // The key is read right after this; never for longer than a refresh, so a
  // flood of keys cannot hold the picture back.
  if (keysFirst && rt.keys().Size() > 0 && pacer_.WaitedAt(now) < pacer_.Period()) return;
  Present(rt, changed, revision);
}

void SdlVideo::ShowBadge(Runtime& rt, std::string text) {
  badge_ = std::move(text);
  redraw_ = true;
  const Screen& screen = rt.screen();
  const bool blinkOn = !focused_ || Screen::CursorBlinkOn(NowMs());
  picture_ = screen.DisplayPixels(blinkOn);
  Present(rt, {0, screen.Height()},
          screen.Revision() * 2 + (screen.LineCursor() && !blinkOn ? 1 : 0));
}

SDL_Rect SdlVideo::DrawBadge(int width, int height) {
  const BadgePlace place =
      PlaceBadge(width, height, PlacePicture(width, height), static_cast<int>(badge_.size()));
  std::vector<uint32_t> pixels = BadgePixels(badge_, place);
  const SDL_Rect box{place.x, place.y, place.width, place.height};
  if (renderer_) {
    SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STATIC, box.w, box.h);
    if (!texture) return box;
    SDL_UpdateTexture(texture, nullptr, pixels.data(), box.w * 4);
    // In the window's own pixels, outside the picture's logical size.
    SDL_RenderSetLogicalSize(renderer_, 0, 0);
    SDL_RenderSetViewport(renderer_, nullptr);
    SDL_RenderSetScale(renderer_, 1, 1);
    SDL_RenderCopy(renderer_, texture, nullptr, &box);
    SDL_RenderSetLogicalSize(renderer_, kLogicalWidth, kLogicalHeight);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    SDL_DestroyTexture(texture);
    return box;
  }
  SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), box.w, box.h, 32, box.w * 4,
                                                         SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (from && surface) {
    SDL_Rect to = box;
    SDL_BlitSurface(from, nullptr, surface, &to);
  }
  SDL_FreeSurface(from);
  return box;
}

void SdlVideo::Present(Runtime& rt, RowSpan rows, uint64_t revision) {
  const Screen& screen = rt.screen();
  const double startMs = NowMs();
  if (renderer_) {
    PresentWithRenderer(screen, rows);
  } else {
    PresentToSurface(screen, rows);
  }
  presentedCursor_ = screen.LineCursor();
  display_.Took(picture_, screen.Height(), rows, revision);
  // A present that waited for the vertical blank marks it; otherwise the
  // refreshes are counted from the start of the last present.
  pacer_.Presented(revision, vsync_ ? NowMs() : startMs);
  pacer_.latency.Shown(rt, StatsNowMs());
  if (firstFrameMs_ < 0) firstFrameMs_ = StatsNowMs();
}

void SdlVideo::PresentWithRenderer(const Screen& screen, RowSpan rows) {
  // Only the changed rows go to the texture; the GPU scales the whole
  // picture, as a back buffer keeps nothing from one present to the next.
  uint32_t argb[16];
  for (int i = 0; i < 16; ++i) argb[i] = 0xFF000000u | Screen::kPalette[i];
  band_.resize(static_cast<size_t>(Screen::kWidth) * (rows.end - rows.begin));
  const uint8_t* src = picture_ + static_cast<size_t>(rows.begin) * Screen::kWidth;
  for (uint32_t& pixel : band_) pixel = argb[*src++ & 15];
  const SDL_Rect band{0, rows.begin, Screen::kWidth, rows.end - rows.begin};
  SDL_UpdateTexture(texture_, &band, band_.data(), Screen::kWidth * 4);
  redraw_ = false;
  SDL_RenderClear(renderer_);
  // Mode 0's 640x400 fills the same 4:3 picture as mode 12's 640x480.
  const SDL_Rect source{0, 0, Screen::kWidth, screen.Height()};
  SDL_RenderCopy(renderer_, texture_, &source, nullptr);
  if (!badge_.empty()) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    DrawBadge(w, h);
  }
  SDL_RenderPresent(renderer_);
}

void SdlVideo::PresentToSurface(const Screen& screen, RowSpan rows) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) {
    redraw_ = true;  // nothing to draw into: all of it next time
    return;
  }
  const bool whole =
      redraw_ || surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_;
  if (whole) rows = {0, screen.Height()};
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
    redraw_ = true;
    return;
  }
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) {
    const uint32_t rgb = Screen::kPalette[i];
    colours[i] = SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16),
                            static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
  }
  const PixelTarget target{static_cast<uint8_t*>(surface->pixels), surface->pitch, surface->w,
                           surface->h, surface->format->BytesPerPixel};
  const Placement placement = PlacePicture(surface->w, surface->h);
  if (whole) FillTarget(target, SDL_MapRGB(surface->format, 0, 0, 0));  // the bars
  const RowSpan drawn = DrawRows(picture_, screen.Height(), rows, colours, placement, target);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (!badge_.empty()) {
    const SDL_Rect box = DrawBadge(surface->w, surface->h);
    if (!whole) SDL_UpdateWindowSurfaceRects(window_, &box, 1);
  }
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (!drawn.Empty()) {
    const int x0 = std::max(0, placement.x);
    const int x1 = std::min(surface->w, placement.x + kLogicalWidth * placement.scale);
    const SDL_Rect band{x0, drawn.begin, x1 - x0, drawn.end - drawn.begin};
    SDL_UpdateWindowSurfaceRects(window_, &band, 1);
  }
  surface_ = surface;
  surfaceWidth_ = surface->w;
  surfaceHeight_ = surface->h;
  redraw_ = false;
}

}  // namespace vx
