// Game controllers in the window, through SDL's GameController API (every
// controller SDL knows appears in the same standard layout). The events are
// turned into the inputs of hosts/common/gamepad.h, which types each fighter's keys.
#pragma once

#include <SDL_events.h>
#include <SDL_gamecontroller.h>

#include <functional>
#include <string>
#include <vector>

#include "hosts/common/gamepad.h"
#include "platform/keyboard.h"

namespace vx {

class SdlGamepads {
 public:
  using TypeFn = std::function<void(const std::string&)>;

  SdlGamepads();
  ~SdlGamepads() { Close(); }
  SdlGamepads(const SdlGamepads&) = delete;
  SdlGamepads& operator=(const SdlGamepads&) = delete;

  // Starts SDL's controller subsystem. False (SDL's error in `error`) when it
  // cannot start: the keyboard plays on alone. Controllers already plugged in
  // arrive as events.
  bool Open(std::string& error);
  // Lets go of every controller and of the subsystem (idempotent).
  void Close();

  // Takes a controller event (connection, removal, button, axis): true if
  // `e` was one. Pressed inputs type through `type`.
  bool Handle(const SDL_Event& e, Typematic& typematic, const TypeFn& type);

  // Joystick and controller events: a stick's jitter sends a stream of them,
  // and none of them comes between a key and the text it types.
  static bool IsPadEvent(const SDL_Event& e) {
    return e.type >= SDL_JOYAXISMOTION && e.type < SDL_FINGERDOWN;
  }

  // Whether a controller is open (SDL then reads the devices while it waits).
  bool Connected() const { return !open_.empty(); }
  // Where the connections and disconnections are told (stderr by default).
  std::function<void(const std::string&)> announce;

 private:
  struct Controller {
    SDL_JoystickID id;
    SDL_GameController* controller;
    uint32_t buttons = 0;  // pad bits from the buttons and the D-pad
    int x = 0, y = 0;      // the left stick
    uint32_t Bits() const;
  };
  Controller* Find(SDL_JoystickID id);
  void Added(int deviceIndex);
  void Removed(SDL_JoystickID id, Typematic& typematic);
  void Tell(const std::string& text);

  Gamepads pads_;
  std::vector<Controller> open_;
  bool up_ = false;
};

}  // namespace vx
