// The SDL2 host: a window that shows the screen at the display's refresh, the
// speaker through the sound card (the card's pace is the game's clock), and
// the keyboard through the PC keyboard of platform/keyboard.h.
//
// With a GPU the picture goes through an SDL renderer, which scales it. Without
// one it is drawn straight into the window's own pixels (hosts/frame_blit.h):
// a software scaler redoing the whole window at every change would cost a
// couple of milliseconds a frame, where redrawing only the rows that changed
// costs next to nothing.
//
// The game runs on the main thread and calls in here whenever it waits or
// looks for a key; nothing here runs the game's routines.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/frame_blit.h"
#include "hosts/options.h"
#include "hosts/sdl/gamepad.h"
#include "hosts/sdl/identity.h"
#include "hosts/sdl/keymap.h"
#include "hosts/sdl/pause.h"
#include "hosts/sdl/x11_watch.h"
#include "hosts/session.h"
#include "hosts/settings.h"
#include "hosts/stats.h"
#include "platform/errors.h"
#include "platform/runtime.h"

namespace vx {
namespace {

constexpr int kSampleRate = 48000;
constexpr int kLogicalWidth = 640, kLogicalHeight = 480;  // mode 0's 400 rows are stretched to 4:3

// Sound libraries print their own complaints on stderr while SDL probes for a
// device; what failed is in SDL's error and said in one line of ours instead.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    const int devNull = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && devNull >= 0) dup2(devNull, 2);
    if (devNull >= 0) close(devNull);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, 2);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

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

class SdlHost final : public SessionHost {
 public:
  explicit SdlHost(const Options& options)
      : options_(options), typematic_(options.repeatDelayMs, options.repeatPerSecond) {}
  ~SdlHost() override { Close(); }

  int SampleRate() const override { return kSampleRate; }
  // The window, its renderer and the texture. False with `error` set when
  // there is no display to open one on.
  bool Open(std::string& error) override;
  // Starts the clock: the audio device, or a silent timer thread.
  void Attach(Session& session) override {
    session_ = &session;
    rt_ = &session.runtime();
  }
  void Start() override;
  void StartLiveClock();
  void StartPacedClock();
  // A replay: `samples` of the queue, at their time on the wall clock.
  void AdvancePaced(Runtime& rt, int64_t samples);
  void GoLiveIfReplayed();
  // Stops the clock and the sound (idempotent); the runtime may go after it.
  void Stop() noexcept override;
  bool EchoesGoodbyeLine() const override { return true; }
  RunFigures Figures(const Runtime& rt) const override;
  void Close();

  void TakeInput(Runtime& rt) override;
  void ShowForLook(Runtime& rt) override;
  void WaitForSound(Runtime& rt, int atMost) override;
  void Idle(Runtime& rt) override;
  void HoldPicture(Runtime& rt) override;
  void AdvanceTo(Runtime& rt, int64_t clock) override;

 private:
  static void AudioCallback(void* user, Uint8* stream, int len);
  void SilentClock();

  // The pacing clock, finer than SDL's millisecond ticks: a present is due
  // to the fraction of a millisecond.
  static double NowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Event timestamps and the typematic are in SDL's ticks.
  static double TicksMs() { return static_cast<double>(SDL_GetTicks64()); }
  void CheckEnd();
  void Pump(Runtime& rt);
  void HandleKeyDown(Runtime& rt, const SDL_KeyboardEvent& e);
  void HandleText(const char* utf8);
  void Type(const std::string& keystroke) { session_->TypeLiveKeystroke(keystroke); }
  bool Live() const { return !session_->ScriptTyping(); }
  void ToggleFullscreen();
  // The PC's Pause key (hosts/sdl/pause.h): the clock halts until a key.
  void Pause(Runtime& rt);
  // A resize to another whole scale is saved in the settings.
  void SaveScale();
  // Presents if the screen changed and a refresh has passed since the last.
  // With `keysFirst` (the game is about to read a key) a waiting key holds
  // the present back a moment, so the frame shows what the game makes of it
  // instead of spending the refresh on the picture before it.
  void MaybePresent(Runtime& rt, bool keysFirst);
  void Present(Runtime& rt, RowSpan rows, uint64_t revision);
  void PresentToSurface(const Screen& screen, RowSpan rows);
  void PresentWithRenderer(const Screen& screen, RowSpan rows);
  // The earliest moment of the next present.
  double NextPresentMs() const { return lastPresentMs_ + periodMs_ - (vsync_ ? 1.0 : 0.0); }
  // When a wait should end: the next present if one is pending, else the next
  // refresh (a polling loop runs a pass per refresh), or a key's repeat.
  double WakeMs() const;
  // Sleeps until `untilMs` or an event, whichever comes first.
  void WaitForEventUntil(double untilMs);

  Options options_;
  Session* session_ = nullptr;
  Typematic typematic_;
  SdlGamepads pads_;  // controllers type into the same keyboard and repeat

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool vsync_ = false;  // the renderer's present waits for the vertical blank
  // No renderer: the picture is drawn into the window's surface. Its
  // address and size tell when SDL made a new one (resized, fullscreen).
  SDL_Surface* surface_ = nullptr;
  int surfaceWidth_ = 0, surfaceHeight_ = 0;
  bool videoUp_ = false;
  double periodMs_ = 1000.0 / 60;
  double lastPresentMs_ = -1e9;
  uint64_t presentedRevision_ = ~uint64_t{0};
  const uint8_t* picture_ = nullptr;  // what MaybePresent found to show
  std::vector<uint8_t> presented_ = std::vector<uint8_t>(Screen::kWidth * Screen::kMaxHeight);
  int presentedHeight_ = 0;
  bool redraw_ = true;  // the window's contents were lost (exposed, resized)
  // The rows that differ from what is on display, found at revision
  // changedRevision_; pending_ while they wait for their present.
  uint64_t changedRevision_ = ~uint64_t{0};
  RowSpan changed_;
  bool pending_ = false;
  double pendingSinceMs_ = 0;
  std::vector<uint32_t> band_;  // rows converted for the renderer's texture
  uint64_t frames_ = 0;

  // The clock side.
  Runtime* rt_ = nullptr;
  SDL_AudioDeviceID audio_ = 0;
  std::thread clock_;
  std::atomic<bool> clockStop_{false};
  // A replay's clock (see StartPacedClock).
  static constexpr double kPacedLeadMs = 40;
  bool paced_ = false;
  double pacedStartMs_ = 0;
  int64_t pacedStartClock_ = 0;
  std::vector<int16_t> scratch_;

  // Text events belong to the key event just before them.
  bool swallowText_ = false;
  std::optional<SDL_Scancode> textKey_;
  double textKeyMs_ = 0;

  bool quit_ = false;
  bool focused_ = true;
  int scale_ = 0;  // the picture's whole scale in the window, as last saved or opened

  // --stats.
  KeyLatency latency_;
  UnderrunCounter underruns_;
  bool audioOpened_ = false;
  double firstFrameMs_ = -1;
};

RunFigures SdlHost::Figures(const Runtime& rt) const {
  RunFigures f;
  f.frames = frames_;
  f.keysRead = rt.keysRead();
  f.latency = &latency_;
  f.firstFrameMs = firstFrameMs_;
  if (audioOpened_) f.underruns = underruns_.Count();
  return f;
}

bool SdlHost::Open(std::string& error) {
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
    periodMs_ = 1000.0 / mode.refresh_rate;

  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("Vexaroon", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kLogicalWidth * scale, kLogicalHeight * scale, flags);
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
  SDL_StartTextInput();
  WatchX11Window(window_, [this](const std::string& message) {
    if (session_) session_->EndNow(message);
  });
  // Without controller support the keyboard still plays.
  if (std::string padError; !pads_.Open(padError)) SDL_ClearError();
  return true;
}

void SdlHost::Close() {
  Stop();
  pads_.Close();
  if (X11WindowGone()) {
    // Taking down a window another program destroyed would only send the
    // X server requests about it, and SDL's shutdown puts Xlib's own
    // handler back first, which exits on the errors. The process ends now;
    // its connections go with it.
    window_ = nullptr;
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

// --- the clock ---

void SdlHost::AudioCallback(void* user, Uint8* stream, int len) {
  auto* host = static_cast<SdlHost*>(user);
  auto* out = reinterpret_cast<int16_t*>(stream);
  const int frames = len / static_cast<int>(sizeof(int16_t));
  host->underruns_.Callback(frames, kSampleRate, StatsNowMs());
  host->rt_->queue().Advance(frames, out);
  // The recording gets the speaker at its full level; the volume is the
  // sound device's alone.
  host->session_->Record(out, frames);
  if (const int volume = host->options_.volume; volume < 100) {
    for (int i = 0; i < frames; ++i) out[i] = static_cast<int16_t>(out[i] * volume / 100);
  }
}

void SdlHost::Start() {
  if (session_->Replaying()) {
    StartPacedClock();
    return;
  }
  StartLiveClock();
}

void SdlHost::StartPacedClock() {
  // A replay's clock is the recording's: the game thread moves the queue on
  // to each recorded moment when the wall clock gets there, and queues the
  // samples for the device to play (SDL's queued audio: no callback).
  paced_ = true;
  pacedStartMs_ = NowMs() + kPacedLeadMs;
  pacedStartClock_ = rt_->queue().Now();
  scratch_.resize(kSampleRate / 100);
  if (options_.mute) return;
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  SDL_AudioSpec want{}, have{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audio_ != 0) SDL_PauseAudioDevice(audio_, 0);
}

void SdlHost::AdvancePaced(Runtime& rt, int64_t samples) {
  while (samples > 0) {
    const int n = static_cast<int>(std::min<int64_t>(samples, scratch_.size()));
    // Not before its time: the samples are queued a little ahead of it.
    const double dueMs =
        pacedStartMs_ - kPacedLeadMs +
        static_cast<double>(rt.queue().Now() - pacedStartClock_) * 1000.0 / kSampleRate;
    while (NowMs() < dueMs) {
      Pump(rt);
      MaybePresent(rt, false);
      WaitForEventUntil(std::min(dueMs, WakeMs()));
    }
    rt.queue().Advance(n, scratch_.data());
    session_->Record(scratch_.data(), n);
    if (audio_ != 0) {
      if (const int volume = options_.volume; volume < 100) {
        for (int i = 0; i < n; ++i) scratch_[i] = static_cast<int16_t>(scratch_[i] * volume / 100);
      }
      SDL_QueueAudio(audio_, scratch_.data(), static_cast<Uint32>(n * sizeof(int16_t)));
    }
    samples -= n;
  }
}

void SdlHost::GoLiveIfReplayed() {
  // The replay is over: the keyboard and the sound device's clock take over.
  if (!paced_ || session_->Replaying()) return;
  Stop();
  paced_ = false;
  StartLiveClock();
}

void SdlHost::StartLiveClock() {
  if (!options_.mute) {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      SDL_AudioSpec want{}, have{};
      want.freq = kSampleRate;
      want.format = AUDIO_S16SYS;
      want.channels = 1;
      want.samples = 512;  // about 11 ms: the clock's grain
      want.callback = &SdlHost::AudioCallback;
      want.userdata = this;
      audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
  }
  if (audio_ != 0) {
    audioOpened_ = true;
    SDL_PauseAudioDevice(audio_, 0);
    return;
  }
  if (!options_.mute)
    std::cerr << "vexaroon: no audio device (" << SDL_GetError() << "); playing silently"
              << std::endl;
  // No sound heard: the same pace from the steady clock. The WAV file still
  // gets the sound, rendered into a scratch buffer.
  if (session_->Recording()) scratch_.resize(kSampleRate / 100);
  clockStop_ = false;
  clock_ = std::thread([this] { SilentClock(); });
}

void SdlHost::SilentClock() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int64_t done = 0;
  while (!clockStop_.load()) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    const int64_t target = elapsed.count() * kSampleRate / 1000000;
    while (done < target) {
      const int n = static_cast<int>(std::min<int64_t>(target - done, kSampleRate / 100));
      if (!scratch_.empty()) {
        rt_->queue().Advance(n, scratch_.data());
        session_->Record(scratch_.data(), n);
      } else {
        rt_->queue().Advance(n, nullptr);
      }
      done += n;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void SdlHost::Stop() noexcept {
  if (audio_) {
    SDL_CloseAudioDevice(audio_);  // waits for a running callback
    audio_ = 0;
  }
  if (clock_.joinable()) {
    clockStop_ = true;
    clock_.join();
  }
}

// --- input ---

void SdlHost::CheckEnd() {
  session_->CheckEnd();
  if (X11WindowGone())
    throw ProgramExit{EndReason::kWindowClosed, "the window was destroyed by another program"};
  if (quit_) throw ProgramExit{EndReason::kWindowClosed, ""};
}

void SdlHost::HandleKeyDown(Runtime& rt, const SDL_KeyboardEvent& e) {
  swallowText_ = true;
  textKey_.reset();
  // The keyboard's own repeat is made here, the same in every host.
  if (e.repeat) return;
  const double atMs = e.timestamp;
  if (e.keysym.scancode == SDL_SCANCODE_PAUSE && !paced_ && !session_->Replaying()) {
    Pause(rt);
    return;
  }
  // A key the settings moved a game key to types that key.
  if (const GameKey* moved = options_.keyMap.Find(SdlKeyName(e.keysym.scancode, e.keysym.sym))) {
    std::string keystroke = Keystroke(moved->key, moved->ch, rt.ShiftState());
    Type(keystroke);
    typematic_.Press(e.keysym.scancode, std::move(keystroke), atMs);
    return;
  }
  // Caps Lock follows the host's, so its light tells the truth; Num Lock is
  // the game's alone and only its key changes it.
  session_->LiveLock(shift::kCapsLock, (e.keysym.mod & KMOD_CAPS) != 0);

  const SdlKeyAction action = TranslateSdlKey(e.keysym.scancode, e.keysym.sym,
                                              WithoutMovedModifiers(e.keysym.mod, options_.keyMap));
  switch (action.kind) {
    case SdlKeyAction::Kind::kFullscreen:
      ToggleFullscreen();
      return;
    case SdlKeyAction::Kind::kText:
      // The character arrives with the text event; until then this key is
      // the one held last, so the earlier one stops repeating.
      swallowText_ = false;
      textKey_ = e.keysym.scancode;
      textKeyMs_ = atMs;
      typematic_.Press(e.keysym.scancode, "", atMs);
      return;
    case SdlKeyAction::Kind::kNone:
      typematic_.Press(e.keysym.scancode, "", atMs);
      return;
    case SdlKeyAction::Kind::kKey:
      break;
  }
  if (action.key == PcKey::kCapsLock) {
    typematic_.Press(e.keysym.scancode, "", atMs);
    return;
  }
  if (action.key == PcKey::kNumLock) {
    // SDL's modifiers in the event are the keyboard's after this press.
    session_->LiveLock(shift::kNumLock, (e.keysym.mod & KMOD_NUM) != 0);
    typematic_.Press(e.keysym.scancode, "", atMs);
    return;
  }
  const uint8_t state =
      static_cast<uint8_t>(rt.ShiftState() | (action.shifted ? shift::kLeftShift : 0));
  std::string keystroke = Keystroke(action.key, action.ch, state);
  Type(keystroke);
  typematic_.Press(e.keysym.scancode, std::move(keystroke), atMs);
}

void SdlHost::HandleText(const char* utf8) {
  if (swallowText_) {
    swallowText_ = false;
    return;
  }
  const std::string text = Utf8ToCp437(utf8);
  for (char ch : text) Type(std::string(1, ch));
  // A key that gives one character repeats it while held.
  if (textKey_ && text.size() == 1) typematic_.Press(*textKey_, text, textKeyMs_);
  textKey_.reset();
}

void SdlHost::Pump(Runtime& rt) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type != SDL_KEYDOWN && e.type != SDL_TEXTINPUT && e.type != SDL_TEXTEDITING &&
        !SdlGamepads::IsPadEvent(e)) {
      swallowText_ = false;
      textKey_.reset();
    }
    switch (e.type) {
      case SDL_QUIT:
        quit_ = true;
        break;
      case SDL_SYSWMEVENT:
        X11WindowDestroyed(e);
        break;
      case SDL_KEYDOWN:
        HandleKeyDown(rt, e.key);
        break;
      case SDL_KEYUP:
        typematic_.Release(e.key.keysym.scancode);
        break;
      case SDL_TEXTINPUT:
        HandleText(e.text.text);
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_LOST:
            // Nothing may repeat or stick after Alt+Tab.
            typematic_.ReleaseAll();
            focused_ = false;
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            focused_ = true;
            break;
          case SDL_WINDOWEVENT_CLOSE:
            quit_ = true;
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            SaveScale();
            redraw_ = true;
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_RESTORED:
            redraw_ = true;
            break;
          default:
            break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        redraw_ = true;
        break;
      default:
        pads_.Handle(e, typematic_, [&](const std::string& keystroke) { Type(keystroke); });
        break;
    }
  }
  typematic_.Poll(TicksMs(), [&](const std::string& keystroke) { Type(keystroke); });
  latency_.Arrived(rt, StatsNowMs());
  CheckEnd();
}

void SdlHost::ToggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redraw_ = true;
  SaveSetting(options_.settingsFile, "window", "fullscreen", full ? "no" : "yes");
}

void SdlHost::SaveScale() {
  if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MAXIMIZED)) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  const int scale = std::max(1, std::min(w / kLogicalWidth, h / kLogicalHeight));
  if (scale == scale_) return;
  scale_ = scale;
  SaveSetting(options_.settingsFile, "window", "scale", std::to_string(scale));
}

void SdlHost::Pause(Runtime& rt) {
  typematic_.ReleaseAll();
  // The clock halts where it stands: the device's callback, or the silent timer.
  const bool silentClock = clock_.joinable();
  if (audio_) SDL_PauseAudioDevice(audio_, 1);
  if (silentClock) {
    clockStop_ = true;
    clock_.join();
  }
  PauseHooks hooks;
  hooks.silence = [this](int n) { session_->RecordSilence(n); };
  hooks.redraw = [&] {
    redraw_ = true;
    MaybePresent(rt, false);
  };
  hooks.other = [this](const SDL_Event& e) {
    pads_.Handle(e, typematic_, [](const std::string&) {});
  };
  const int64_t silence = PauseUntilKey(window_, kSampleRate, hooks, quit_);
  session_->Paused(rt, silence);
  typematic_.ReleaseAll();
  swallowText_ = true;  // the text of the key that ended the pause
  textKey_.reset();
  if (audio_) SDL_PauseAudioDevice(audio_, 0);
  if (silentClock) {
    clockStop_ = false;
    clock_ = std::thread([this] { SilentClock(); });
  }
}

// --- the picture ---

double SdlHost::WakeMs() const {
  const double now = NowMs();
  double wake;
  if (pending_) {
    wake = NextPresentMs();
  } else {
    wake = lastPresentMs_ + periodMs_;
    if (wake <= now) wake = now + periodMs_ - std::fmod(now - lastPresentMs_, periodMs_);
  }
  if (auto due = typematic_.NextDue()) wake = std::min(wake, now + (*due - TicksMs()));
  return wake;
}

void SdlHost::WaitForEventUntil(double untilMs) {
  double left = untilMs - NowMs();
  if (left <= 0) return;
  // SDL waits in whole milliseconds: the rest is slept off, to the
  // fraction, so that a present that is due is not a millisecond late.
  if (left >= 1.0 && SDL_WaitEventTimeout(nullptr, static_cast<int>(left)) != 0) return;
  left = untilMs - NowMs();
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left));
}

void SdlHost::MaybePresent(Runtime& rt, bool keysFirst) {
  const Screen& screen = rt.screen();
  // What the display is to show: the screen, with the line cursor in the
  // phase of its blink. The phase counts as a change of its own.
  // Without the focus the cursor stands still, as a window's text cursor does.
  const bool blinkOn = !focused_ || Screen::CursorBlinkOn(NowMs());
  const uint64_t revision = screen.Revision() * 2 + (screen.LineCursor() && !blinkOn ? 1 : 0);
  picture_ = screen.DisplayPixels(blinkOn);
  if (!redraw_ && revision == presentedRevision_) {
    pending_ = false;
    latency_.Shown(rt, StatsNowMs());  // what is on display is the screen
    return;
  }
  const bool whole = redraw_ || screen.Height() != presentedHeight_;
  if (whole) {
    changed_ = {0, screen.Height()};
  } else if (revision != changedRevision_) {
    // Menus repaint the same picture on every pass; showing it again would
    // only cost the display's time.
    changed_ = ChangedRows(picture_, presented_.data(), Screen::kWidth, screen.Height());
    changedRevision_ = revision;
  }
  if (changed_.Empty()) {
    presentedRevision_ = revision;
    pending_ = false;
    latency_.Shown(rt, StatsNowMs());
    return;
  }
  const double now = NowMs();
  if (!pending_) {
    pending_ = true;
    pendingSinceMs_ = now;
  }
  // At most once per refresh.
  if (now < NextPresentMs()) return;
  // The key is read right after this; never for longer than a refresh, so a
  // flood of keys cannot hold the picture back.
  if (keysFirst && rt.keys().Size() > 0 && now - pendingSinceMs_ < periodMs_) return;
  Present(rt, changed_, revision);
}

void SdlHost::Present(Runtime& rt, RowSpan rows, uint64_t revision) {
  const Screen& screen = rt.screen();
  const double startMs = NowMs();
  if (renderer_) {
    PresentWithRenderer(screen, rows);
  } else {
    PresentToSurface(screen, rows);
  }
  presentedRevision_ = revision;
  presentedHeight_ = screen.Height();
  const size_t first = static_cast<size_t>(rows.begin) * Screen::kWidth;
  const size_t last = static_cast<size_t>(rows.end) * Screen::kWidth;
  std::copy(picture_ + first, picture_ + last, presented_.begin() + first);
  changed_ = {};
  changedRevision_ = revision;
  pending_ = false;
  // A present that waited for the vertical blank marks it; otherwise the
  // refreshes are counted from the start of the last present.
  lastPresentMs_ = vsync_ ? NowMs() : startMs;
  ++frames_;
  latency_.Shown(rt, StatsNowMs());
  if (firstFrameMs_ < 0) firstFrameMs_ = StatsNowMs();
}

void SdlHost::PresentWithRenderer(const Screen& screen, RowSpan rows) {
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
  SDL_RenderPresent(renderer_);
}

void SdlHost::PresentToSurface(const Screen& screen, RowSpan rows) {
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

// --- the waits ---

void SdlHost::TakeInput(Runtime& rt) {
  latency_.Sync(rt);
  CheckEnd();
  GoLiveIfReplayed();
  Pump(rt);
}

void SdlHost::ShowForLook(Runtime& rt) {
  latency_.Arrived(rt, StatsNowMs());
  MaybePresent(rt, true);
}

void SdlHost::WaitForSound(Runtime& rt, int atMost) {
  latency_.Sync(rt);
  GoLiveIfReplayed();
  if (paced_) {
    AdvancePaced(rt, rt.queue().SamplesUntilAtMost(atMost));
    CheckEnd();
    return;
  }
  while (rt.queue().Size() > atMost) {
    Pump(rt);
    MaybePresent(rt, false);  // the game reads no key while its sound plays
    const double ms = std::max(0.05, WakeMs() - NowMs());
    rt.queue().WaitForAdvance(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double, std::milli>(ms)));
  }
  CheckEnd();
}

void SdlHost::AdvanceTo(Runtime& rt, int64_t clock) {
  if (paced_) {
    AdvancePaced(rt, clock - rt.queue().Now());
    return;
  }
  // The sound device's clock runs by itself: wait for it to get there.
  while (rt.queue().Now() < clock) {
    Pump(rt);
    MaybePresent(rt, false);
    rt.queue().WaitForAdvance(std::chrono::milliseconds(5));
  }
}

void SdlHost::HoldPicture(Runtime& rt) {
  latency_.Sync(rt);
  GoLiveIfReplayed();
  if (paced_) {
    // The recording's clock holds the picture as long as it was held.
    MaybePresent(rt, false);
    return;
  }
  for (;;) {
    Pump(rt);
    MaybePresent(rt, false);
    // Shown, and on the display for a whole refresh.
    const double shownUntil = lastPresentMs_ + periodMs_;
    if (!pending_ && NowMs() >= shownUntil) return;
    WaitForEventUntil(pending_ ? NextPresentMs() : shownUntil);
  }
}

void SdlHost::Idle(Runtime& rt) {
  latency_.Sync(rt);
  CheckEnd();
  GoLiveIfReplayed();
  if (paced_) {
    // Time passes at the recording's next moment, not here.
    Pump(rt);
    MaybePresent(rt, true);
    return;
  }
  MaybePresent(rt, true);
  WaitForEventUntil(WakeMs());
  Pump(rt);
  // A key that woke the wait is read before the next present.
  MaybePresent(rt, true);
}

}  // namespace

int RunWindow(const Options& options) {
  if (!CheckOutputs(options)) return 1;
  SdlHost host(options);
  int code = 1;
  {
    Session session(options, host);
    code = session.Run();
  }
  // Taking the window down may find the display gone too: the run's code.
  StopWatchingX11(code);
  return code;
}

}  // namespace vx
