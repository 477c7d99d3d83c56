#include "hosts/sdl/input.h"

#include <SDL.h>

#include <string>

#include "hosts/common/session.h"
#include "hosts/sdl/keymap.h"
#include "hosts/sdl/video.h"
#include "hosts/sdl/x11_watch.h"

namespace vx {
namespace {

std::optional<ReplayKey> ReplayKeyOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_SPACE:
      return ReplayKey::kPause;
    case SDLK_LEFT:
      return ReplayKey::kBack;
    case SDLK_RIGHT:
      return ReplayKey::kForward;
    case SDLK_PERIOD:
    case SDLK_KP_PERIOD:
      return ReplayKey::kStep;
    case SDLK_PLUS:
    case SDLK_EQUALS:  // "+" with Shift on most layouts
    case SDLK_KP_PLUS:
      return ReplayKey::kFaster;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return ReplayKey::kSlower;
    case SDLK_HOME:
      return ReplayKey::kHome;
    case SDLK_END:
      return ReplayKey::kEnd;
    case SDLK_t:
      return ReplayKey::kTakeOver;
    default:
      return std::nullopt;
  }
}

}  // namespace

void SdlInput::Attach(Session& session) {
  session_ = &session;
  keys_.typematic() = Typematic(session.options().repeatDelayMs, session.options().repeatPerSecond);
  keys_.Attach(session);
}

void SdlInput::Open() {
  SDL_StartTextInput();
  if (std::string padError; !pads_.Open(padError)) SDL_ClearError();
}

void SdlInput::DisplaySentSomething() {
  lastEventMs_ = SdlVideo::NowMs();
}

bool SdlInput::Settled() const {
  return SdlVideo::NowMs() - lastEventMs_ >= kSettleMs;
}

void SdlInput::EventsTakenByWait() {
  lastPumpMs_ = SdlVideo::NowMs();
}

std::optional<double> SdlInput::NextRepeatMs() const {
  const std::optional<double> due = keys_.NextDue();
  if (!due) return std::nullopt;
  return SdlVideo::NowMs() + (*due - TicksMs());
}

void SdlInput::KeyDown(SdlVideo& video, const SDL_KeyboardEvent& e) {
  // The keyboard's own repeat is made by KeyInput, the same in every host.
  if (e.repeat) {
    keys_.Ignore();
    return;
  }
  if (e.keysym.scancode == SDL_SCANCODE_PAUSE) {
    keys_.Ignore();
    pause_ = true;
    return;
  }
  // F12 shows the fighters' keys, or no more (a key the game has not).
  if (e.keysym.sym == SDLK_F12 && session_) {
    keys_.Ignore();
    session_->ShowKeys(!session_->KeysShown());
    return;
  }
  if (session_ && session_->Replaying()) {
    if (const std::optional<ReplayKey> key = ReplayKeyOf(e.keysym.sym)) {
      keys_.Ignore();
      replayKeys_.push_back(*key);
      return;
    }
  }
  KeyPress press;
  press.id = e.keysym.scancode;
  press.atMs = e.timestamp;
  // A key the settings moved a game key to types that key.
  if (const GameKey* moved = keyMap_.Find(SdlKeyName(e.keysym.scancode, e.keysym.sym))) {
    press.key = moved->key;
    press.ch = moved->ch;
    press.capsLock = (e.keysym.mod & KMOD_CAPS) != 0;
    keys_.Press(press);
    return;
  }
  const SdlKeyAction action = TranslateSdlKey(e.keysym.scancode, e.keysym.sym,
                                              WithoutMovedModifiers(e.keysym.mod, keyMap_));
  if (action.kind == SdlKeyAction::Kind::kFullscreen) {
    keys_.Ignore();
    video.ToggleFullscreen();
    return;
  }
  press.key = action.kind == SdlKeyAction::Kind::kKey ? action.key : PcKey::kNone;
  press.ch = action.ch;
  press.shifted = action.shifted;
  press.textFollows = action.kind == SdlKeyAction::Kind::kText;
  // SDL's modifiers in the event are the keyboard's after this press. Caps
  // Lock follows the keyboard's; Num Lock only at a press of its key, so
  // the game's is its own until the player touches it.
  press.capsLock = (e.keysym.mod & KMOD_CAPS) != 0;
  if (action.key == PcKey::kNumLock) press.numLock = (e.keysym.mod & KMOD_NUM) != 0;
  keys_.Press(press);
}

void SdlInput::Pump(SdlVideo& video) {
  // Asking the display and the devices for their events costs some twenty
  // system calls; the game may look for a key many times in a row with no
  // time between, and a key can only have come in since the last asking if
  // some time went by.
  const double now = SdlVideo::NowMs();
  // SDL holds some events back a while after what caused them (a focus
  // lost waits 200 ms in case it comes back), and gives them only when asked
  // then: for a while after the last event, and while a key is held (it must
  // not repeat on after the focus went), SDL is asked at every wake-up.
  const bool quiet = quiet_ && !pads_.Connected() && now - lastRoundMs_ < kRoundEveryMs &&
                     now - lastEventMs_ >= kSettleMs && !keys_.NextDue();
  quiet_ = false;
  if (quiet) {
    lastPumpMs_ = now;  // as good as asked: nothing came
  } else if (now - lastPumpMs_ >= kPumpEveryMs) {
    SDL_PumpEvents();
    asked_ = true;
    lastPumpMs_ = now;
    lastRoundMs_ = now;
  }
  SDL_Event e;
  // SDL_PollEvent would ask again for every event it hands over.
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    lastEventMs_ = now;
    // Text events belong to the key event just before them.
    if (e.type != SDL_KEYDOWN && e.type != SDL_TEXTINPUT && e.type != SDL_TEXTEDITING &&
        !SdlGamepads::IsPadEvent(e))
      keys_.Interrupt();
    switch (e.type) {
      case SDL_QUIT:
        quit_ = true;
        break;
      case SDL_SYSWMEVENT:
        X11WindowDestroyed(e);
        break;
      case SDL_KEYDOWN:
        KeyDown(video, e.key);
        break;
      case SDL_KEYUP:
        keys_.Release(e.key.keysym.scancode);
        break;
      case SDL_TEXTINPUT:
        keys_.Text(e.text.text);
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_LOST:
            // Nothing may repeat or stick after Alt+Tab.
            keys_.FocusLost();
            video.Focused(false);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            video.Focused(true);
            break;
          case SDL_WINDOWEVENT_CLOSE:
            quit_ = true;
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            video.Resized();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_RESTORED:
            video.Lost();
            break;
          default:
            break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        video.Lost();
        break;
      default:
        pads_.Handle(e, keys_.typematic(),
                     [&](const std::string& keystroke) { keys_.Type(keystroke); });
        break;
    }
  }
  keys_.Poll(TicksMs());
}

}  // namespace vx
