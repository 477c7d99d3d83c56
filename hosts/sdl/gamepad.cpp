/*
 * Keeps the buttons and left stick of each open controller and, when an event changes them, hands
 * the combined bits to pads_, which types through the caller's callback. Controllers are looked up
 * by SDL's instance id, and events for one that is not open are consumed without effect.
 * Connections and removals update open_ first and then pads_, whose answer is announced.
 */
#include "hosts/sdl/gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <iostream>

namespace vx {

namespace {

// An unmapped button gives 0, which leaves the mask in Handle as it was on both press and release.
uint32_t ButtonBit(Uint8 button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return pad::kLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return pad::kRight;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return pad::kUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return pad::kDown;
    case SDL_CONTROLLER_BUTTON_A:
      return pad::kSouth;
    case SDL_CONTROLLER_BUTTON_B:
      return pad::kEast;
    case SDL_CONTROLLER_BUTTON_START:
      return pad::kStart;
    case SDL_CONTROLLER_BUTTON_BACK:
      return pad::kBack;
    default:
      return 0;
  }
}

}  // namespace

SdlGamepads::SdlGamepads() : announce([](const std::string& text) { std::cerr << text; }) {}

// The two sources are joined with OR, so a direction held on the D-pad stays set whatever the
// stick does. SDL's axes run from -32768 to 32767, which the division brings to -1 up to just
// under 1.
uint32_t SdlGamepads::Controller::Bits() const {
  // Past half the travel: |axis| > 16384 of 32768.
  return buttons | StickBits(x / 32768.0, y / 32768.0);
}

// SDL counts subsystem starts, so up_ keeps them to one, matched by the single quit in Close.
bool SdlGamepads::Open(std::string& error) {
  if (up_) return true;
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    error = SDL_GetError();
    return false;
  }
  up_ = true;
  return true;
}

void SdlGamepads::Close() {
  // The controllers must be closed while their subsystem is still up.
  for (Controller& c : open_) SDL_GameControllerClose(c.controller);
  open_.clear();
  if (up_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  up_ = false;
}

void SdlGamepads::Tell(const std::string& text) {
  if (!text.empty() && announce) announce(text);
}

// The pointer leads into open_, so adding or removing a controller can invalidate it; use it
// within one event only.
SdlGamepads::Controller* SdlGamepads::Find(SDL_JoystickID id) {
  for (Controller& c : open_)
    if (c.id == id) return &c;
  return nullptr;
}

void SdlGamepads::Added(int deviceIndex) {
  // Controllers present at start may be announced twice by SDL.
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  // The device index is just a position in SDL's current list, while the later events carry the
  // instance id. A negative id means that SDL could not find the device.
  if (id < 0 || Find(id)) return;
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (!controller) return;
  open_.push_back({id, controller});
  const char* name = SDL_GameControllerName(controller);
  // SDL may have no name for a controller, and a std::string must not be built from null.
  Tell(pads_.Connect(id, name ? name : ""));
}

void SdlGamepads::Removed(SDL_JoystickID id, Typematic& typematic) {
  auto it =
      std::find_if(open_.begin(), open_.end(), [id](const Controller& c) { return c.id == id; });
  if (it == open_.end()) return;
  SDL_GameControllerClose(it->controller);
  open_.erase(it);
  Tell(pads_.Disconnect(id, typematic));
}

bool SdlGamepads::Handle(const SDL_Event& e, Typematic& typematic, const TypeFn& type) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      Added(e.cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      Removed(e.cdevice.which, typematic);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      Controller* c = Find(e.cbutton.which);
      if (!c) return true;
      const uint32_t bit = ButtonBit(e.cbutton.button);
      c->buttons = e.cbutton.state == SDL_PRESSED ? c->buttons | bit : c->buttons & ~bit;
      pads_.Update(c->id, c->Bits(), e.cbutton.timestamp, typematic, type);
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      Controller* c = Find(e.caxis.which);
      if (!c) return true;
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        c->x = e.caxis.value;
      } else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        c->y = e.caxis.value;
      } else {
        return true;  // the other stick and the triggers type nothing
      }
      pads_.Update(c->id, c->Bits(), e.caxis.timestamp, typematic, type);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vx
