// Controllers as typists: the mapping of inputs to each fighter's keys, the
// stick's half-travel threshold, the repeat shared with the keyboard, and (with
// SDL) virtual controllers plugged in and out under the dummy video driver.
#include "hosts/common/gamepad.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

// The length is given because the text starts with a zero byte; without it the strings would be
// empty.
const std::string kUp("\0H", 2), kDown("\0P", 2);

TEST(GamepadMappingTest, EachInputTypesItsFightersKey) {
  struct Case {
    uint32_t input;
    std::string left, right;
  };
  // Only the four inputs for left, right, south and east differ between the slots; up, down, start
  // and back type the same for both fighters.
  const Case cases[] = {
      {pad::kLeft, "a", "4"},    {pad::kRight, "d", "6"},      {pad::kSouth, "x", "."},
      {pad::kEast, "z", "0"},    {pad::kUp, kUp, kUp},         {pad::kDown, kDown, kDown},
      {pad::kStart, "\r", "\r"}, {pad::kBack, "\x1b", "\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(PadKeystroke(PadSlot::kLeft, c.input), c.left);
    EXPECT_EQ(PadKeystroke(PadSlot::kRight, c.input), c.right);
  }
}

// Pads and keyboard share one Typematic, which tells held keys apart by id. Two inputs with one id
// would let the release of one stop the repeat of the other.
TEST(GamepadMappingTest, KeyIdsAreDistinctAndNeverTheKeyboards) {
  std::vector<int> ids;
  for (int s = 0; s < kPadSlots; ++s)
    for (int i = 0; i < pad::kInputs; ++i) {
      const int id = PadKeyId(static_cast<PadSlot>(s), 1u << i);
      EXPECT_LT(id, 0);  // scan codes and key hashes are never negative
      for (int other : ids) EXPECT_NE(id, other);
      ids.push_back(id);
    }
}

TEST(GamepadMappingTest, StickCountsPastHalfItsTravel) {
  struct Case {
    double x, y;
    uint32_t bits;
  };
  // Exactly half does not count in either direction. Positive y is down, and a diagonal sets a bit
  // for each axis.
  const Case cases[] = {{0.5, 0, 0},
                        {0.5001, 0, pad::kRight},
                        {-0.5, 0, 0},
                        {-0.5001, 0, pad::kLeft},
                        {0, -1, pad::kUp},
                        {0, 1, pad::kDown},
                        {-1, 1, pad::kLeft | pad::kDown},
                        {0.3, -0.4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(StickBits(c.x, c.y), c.bits);
  }
}

TEST(GamepadMappingTest, StandardGamepadLayout) {
  struct Case {
    int button;
    uint32_t bits;
  };
  // 0 south, 1 east, 8 back/select, 9 start, 12-15 the D-pad; the rest
  // (shoulders, triggers, sticks' clicks, home) type nothing.
  const Case cases[] = {{0, pad::kSouth},
                        {1, pad::kEast},
                        {2, 0},
                        {3, 0},
                        {4, 0},
                        {7, 0},
                        {8, pad::kBack},
                        {9, pad::kStart},
                        {10, 0},
                        {12, pad::kUp},
                        {13, pad::kDown},
                        {14, pad::kLeft},
                        {15, pad::kRight},
                        {16, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Button n is bit n of the first argument, and the stick is held at rest so that only the
    // button can set a bit.
    EXPECT_EQ(StandardGamepadBits(1u << c.button, 0, 0), c.bits);
  }
  // The D-pad and the stick are joined, not weighed against each other: button 14 gives left, 0.9
  // gives right, and both bits stay set.
  EXPECT_EQ(StandardGamepadBits(1u << 14, 0.9, 0), pad::kLeft | pad::kRight);
}

// The slots and the edges, without any controller library.
class GamepadsTest : public ::testing::Test {
 protected:
  // Passes the complete set of inputs held at that moment, not a change; Update finds the presses
  // by comparing it with the previous set. An input left out of bits counts as released.
  void Set(int id, uint32_t bits, double atMs = 0) {
    pads.Update(id, bits, atMs, typematic, [this](const std::string& k) { typed.push_back(k); });
  }
  Gamepads pads;
  Typematic typematic;
  std::vector<std::string> typed;
};

// Right gives d, adding south gives x, and letting go gives nothing. Left and east arriving in one
// update give both a and z, in that order.
TEST_F(GamepadsTest, PressEdgesOnlyAndAllInputsOfAChange) {
  pads.Connect(7, "Pad");
  Set(7, pad::kRight);
  Set(7, pad::kRight);  // still held: nothing new
  Set(7, pad::kRight | pad::kSouth);
  Set(7, pad::kSouth);
  Set(7, 0);
  Set(7, pad::kLeft | pad::kEast);
  EXPECT_EQ(typed, (std::vector<std::string>{"d", "x", "a", "z"}));
}

TEST_F(GamepadsTest, SlotsStayWhenTheFirstLeaves) {
  EXPECT_EQ(pads.Connect(1, "One"), "vexaroon: controller 'One' plays the left fighter\n");
  EXPECT_EQ(pads.Connect(2, "Two"), "vexaroon: controller 'Two' plays the right fighter\n");
  EXPECT_EQ(pads.Connect(3, ""),
            "vexaroon: controller 'unnamed' waits: both fighters have a controller\n");
  // A waiting controller types nothing, but what it holds is still remembered, which matters once
  // it gets a slot below.
  Set(3, pad::kSouth);
  EXPECT_TRUE(typed.empty());
  EXPECT_EQ(pads.Disconnect(1, typematic),
            "vexaroon: controller 'One' disconnected (it played the left fighter)\n"
            "vexaroon: controller 'unnamed' plays the left fighter\n");
  EXPECT_EQ(pads.SlotOf(2), PadSlot::kRight);
  // Held while it waited: types only once pressed anew.
  Set(3, pad::kSouth);
  EXPECT_TRUE(typed.empty());
  // The release has to be seen first; with south still in the remembered set, the same bits again
  // are no new press.
  Set(3, 0);
  Set(3, pad::kSouth);
  EXPECT_EQ(typed, (std::vector<std::string>{"x"}));
  // An id that was never connected is ignored and yields an empty message.
  EXPECT_EQ(pads.Disconnect(99, typematic), "");
}

TEST_F(GamepadsTest, LeavingWhileHeldStopsTheRepeat) {
  pads.Connect(1, "One");
  Set(1, pad::kRight, 1000);
  ASSERT_TRUE(typematic.NextDue());
  // No further update will come from this controller to release its input, so Disconnect itself
  // has to end the repeat.
  pads.Disconnect(1, typematic);
  EXPECT_FALSE(typematic.NextDue());
}

}  // namespace
}  // namespace vx

#ifdef VX_HAVE_SDL

#include <SDL.h>
#include <stdlib.h>

#include <optional>

#include "hosts/sdl/gamepad.h"
#include "tests/support/game_harness.h"

namespace vx {
namespace {

// Virtual controllers in SDL's standard layout, under the dummy video driver.
class SdlGamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only for this test: other tests look for a real display.
    if (const char* was = SDL_getenv("SDL_VIDEODRIVER")) savedDriver = was;
    // Set before SDL starts, since SDL reads the variable when it picks a driver. The old value is
    // saved first, so TearDown can restore it even if a later step here fails.
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    std::string error;
    ASSERT_TRUE(pads.Open(error)) << error;
    pads.announce = [this](const std::string& text) { said += text; };
    Pump();
  }
  // Controllers go first, while pads can still handle their removal events, then pads closes, and
  // SDL shuts down last. Entries already unplugged are null and Detach skips them.
  void TearDown() override {
    for (SDL_Joystick* j : joysticks) Detach(j);
    pads.Close();
    SDL_Quit();
    if (savedDriver) {
      SDL_setenv("SDL_VIDEODRIVER", savedDriver->c_str(), 1);
    } else {
      // The variable is removed rather than set to an empty text, because a variable that is set
      // but empty is not the same as one that is absent.
      unsetenv("SDL_VIDEODRIVER");
    }
  }

  // Plugs in a controller; its events arrive with the next Pump.
  SDL_Joystick* Attach(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    // SDL refuses a description without the matching version; the braces above leave the fields
    // not set here zero.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // One axis and one button for each value of SDL's controller enums, so Button and Axis can
    // pass those values straight on as indices.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    // The index only names a place in the current device list and can shift when a device leaves,
    // so the joystick is opened at once and known by its pointer from then on.
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr) << SDL_GetError();
    joysticks.push_back(j);
    Pump();
    return j;
  }
  // Detaching needs a device index, but only the instance id stays fixed, so the id is read before
  // the close and then looked up in the list. The reference lets the caller's pointer be cleared,
  // which makes a second call harmless. The final Pump delivers the removal to pads.
  void Detach(SDL_Joystick*& j) {
    if (!j) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(j);
    SDL_JoystickClose(j);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    j = nullptr;
    Pump();
  }
  // Goes through the stored pointer by reference so that Detach clears it and TearDown does not
  // close it again. The test's own copy is not cleared and must not be used afterwards.
  void Unplug(SDL_Joystick* j) {
    for (SDL_Joystick*& held : joysticks)
      if (held == j) Detach(held);
  }

  void Button(SDL_Joystick* j, SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(j, b, down ? 1 : 0);
    Pump();
  }
  // Each half pumps on its own. Setting the button down and up before a single pump would leave
  // only the final state to be seen, and the press would be lost.
  void Tap(SDL_Joystick* j, SDL_GameControllerButton b) {
    Button(j, b, true);
    Button(j, b, false);
  }
  // The value must lie within -32768 to 32767 to survive the cast.
  void Axis(SDL_Joystick* j, SDL_GameControllerAxis a, int value) {
    SDL_JoystickSetVirtualAxis(j, a, static_cast<Sint16>(value));
    Pump();
  }
  // Hands every waiting event to pads, so keystrokes, slot changes and announcements are complete
  // when it returns. Keystrokes collect in typed until Take.
  void Pump() {
    SDL_Event e;
    SDL_PumpEvents();
    while (SDL_PollEvent(&e))
      pads.Handle(e, typematic, [this](const std::string& k) { typed.push_back(k); });
  }
  // Empties the list as it returns it, so each check sees only the keys typed since the previous
  // one.
  std::vector<std::string> Take() { return std::exchange(typed, {}); }

  SdlGamepads pads;
  Typematic typematic;
  std::vector<std::string> typed;
  std::string said;
  std::vector<SDL_Joystick*> joysticks;
  // Empty when the variable was not set before the test.
  std::optional<std::string> savedDriver;
};

TEST_F(SdlGamepadTest, ButtonsAndDpadOfEachController) {
  SDL_Joystick* first = Attach("First");
  SDL_Joystick* second = Attach("Second");
  EXPECT_EQ(said,
            "vexaroon: controller 'First' plays the left fighter\n"
            "vexaroon: controller 'Second' plays the right fighter\n");
  struct Case {
    SDL_GameControllerButton button;
    std::string left, right;
  };
  const Case cases[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "a", "4"}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "d", "6"},
      {SDL_CONTROLLER_BUTTON_A, "x", "."},         {SDL_CONTROLLER_BUTTON_B, "z", "0"},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, kUp, kUp},   {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kDown, kDown},
      {SDL_CONTROLLER_BUTTON_START, "\r", "\r"},   {SDL_CONTROLLER_BUTTON_BACK, "\x1b", "\x1b"},
      {SDL_CONTROLLER_BUTTON_X, "", ""},           {SDL_CONTROLLER_BUTTON_GUIDE, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GameControllerGetStringForButton(c.button));
    Tap(first, c.button);
    // An empty text in the table means that no keystroke arrives at all, not that an empty one
    // does.
    EXPECT_EQ(Take(), c.left.empty() ? std::vector<std::string>{} : std::vector{c.left});
    Tap(second, c.button);
    EXPECT_EQ(Take(), c.right.empty() ? std::vector<std::string>{} : std::vector{c.right});
  }
}

TEST_F(SdlGamepadTest, StickPastHalfTravelWithEdges) {
  Attach("First");
  SDL_Joystick* second = Attach("Second");
  // 16384 is exactly half of 32768 and so not yet a press; 16385 is the first value that counts.
  Axis(second, SDL_CONTROLLER_AXIS_LEFTX, 16384);
  EXPECT_TRUE(Take().empty());
  Axis(second, SDL_CONTROLLER_AXIS_LEFTX, 16385);
  Axis(second, SDL_CONTROLLER_AXIS_LEFTX, 32767);  // further: still the same press
  EXPECT_EQ(Take(), std::vector<std::string>{"6"});
  // Falling back to exactly half is already a release: the same threshold serves both ways.
  Axis(second, SDL_CONTROLLER_AXIS_LEFTX, 16384);
  EXPECT_FALSE(typematic.NextDue());  // released: no repeat
  // Left is pressed once, the full deflection adds nothing, and zero releases it. The vertical
  // axis then jumps from up to down without a stop at the centre, and still each direction types
  // its key.
  Axis(second, SDL_CONTROLLER_AXIS_LEFTX, -16385);
  Axis(second, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  Axis(second, SDL_CONTROLLER_AXIS_LEFTX, 0);
  Axis(second, SDL_CONTROLLER_AXIS_LEFTY, -20000);
  Axis(second, SDL_CONTROLLER_AXIS_LEFTY, 20000);
  // The right stick moves nothing.
  Axis(second, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
  EXPECT_EQ(Take(), (std::vector<std::string>{"4", kUp, kDown}));
}

// Stick and D-pad are one direction: holding both is one press, and the
// repeat runs until both are let go.
TEST_F(SdlGamepadTest, StickAndDpadTogetherAreOneDirection) {
  SDL_Joystick* first = Attach("First");
  Button(first, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  Axis(first, SDL_CONTROLLER_AXIS_LEFTX, 30000);
  // The stick still holds right, so the joined direction has not changed: no release and no second
  // d.
  Button(first, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  EXPECT_EQ(Take(), std::vector<std::string>{"d"});
  EXPECT_TRUE(typematic.NextDue());
  Axis(first, SDL_CONTROLLER_AXIS_LEFTX, 0);
  EXPECT_FALSE(typematic.NextDue());
}

TEST_F(SdlGamepadTest, HeldDirectionRepeatsAsAHeldKey) {
  SDL_Joystick* first = Attach("First");
  Button(first, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  ASSERT_EQ(Take(), std::vector<std::string>{"d"});
  ASSERT_TRUE(typematic.NextDue());
  // The controller's press took its time from the clock, so it is worked back from the first
  // repeat, due 500 ms after the press.
  const double pressedMs = *typematic.NextDue() - 500;
  // The same key held on the keyboard, pressed at the same moment.
  Typematic keyboard;
  keyboard.Press(32, "d", pressedMs);
  int repeats = 0;
  // Polling just before and at the first due time tests the delay; the long gaps test that one
  // Poll delivers all the repeats that fell due since the last.
  for (double after : {499, 500, 1500, 3000}) {
    SCOPED_TRACE(after);
    std::vector<std::string> fromPad, fromKey;
    typematic.Poll(pressedMs + after, [&](const std::string& k) { fromPad.push_back(k); });
    keyboard.Poll(pressedMs + after, [&](const std::string& k) { fromKey.push_back(k); });
    EXPECT_EQ(fromPad, fromKey);
    repeats += static_cast<int>(fromPad.size());
    // 10.9 a second after the half-second delay.
    if (after == 1500) {
      // The first repeat comes at 500 ms, and the remaining 1000 ms at 10.9 a second hold ten
      // more.
      EXPECT_EQ(repeats, 11);
    }
  }

  // A punch pressed meanwhile takes over the repeat; letting go of the walk
  // does not stop it.
  Button(first, SDL_CONTROLLER_BUTTON_A, true);
  Button(first, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  EXPECT_EQ(Take(), std::vector<std::string>{"x"});
  std::vector<std::string> repeated;
  // Polling exactly at the due time gives one repeat, which shows whose key now holds the repeat.
  typematic.Poll(*typematic.NextDue(), [&](const std::string& k) { repeated.push_back(k); });
  EXPECT_EQ(repeated, std::vector<std::string>{"x"});
  // And a key pressed on the keyboard takes it over from the controller.
  typematic.Press(4, "q", 0);
  // The repeat now belongs to key 4, so releasing the controller's button, which has another id,
  // must leave it running.
  Button(first, SDL_CONTROLLER_BUTTON_A, false);
  ASSERT_TRUE(typematic.NextDue());
  // The keyboard press was made at time 0, so its first repeat is due after the plain 500 ms
  // delay.
  EXPECT_EQ(*typematic.NextDue(), 500);
}

TEST_F(SdlGamepadTest, BoltPunchTypedOnTheController) {
  SDL_Joystick* first = Attach("First");
  for (auto b : {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                 SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_A})
    Tap(first, b);
  std::vector<std::string> keys = Take();
  // The taps are checked as plain keystrokes before any game runs, so a wrong mapping fails here
  // and not as a puzzling health value below.
  ASSERT_EQ(keys, (std::vector<std::string>{"a", "d", "z", "x", "x"}));
  GameHarness h;
  h.Place(301, 321);
  // The same keystroke that the Back button types, added by hand after the five of the move.
  keys.push_back("\x1b");
  h.Feed(keys);
  h.game.FightLoop();
  EXPECT_EQ(h.game.state.rightHealth, 79);  // a kick, a punch, then the bolt
  EXPECT_EQ(h.Count(h.io.log, "PlayMusic(MBO0L32EFGEFDCO3)"), 1);
}

TEST_F(SdlGamepadTest, HotPlugKeepsSlotsAndAThirdWaits) {
  SDL_Joystick* one = Attach("One");
  SDL_Joystick* two = Attach("Two");
  SDL_Joystick* three = Attach("Three");
  Tap(three, SDL_CONTROLLER_BUTTON_A);
  EXPECT_TRUE(Take().empty());
  EXPECT_NE(said.find("'Three' waits"), std::string::npos) << said;

  // The left one leaves: the right stays right, the waiting one goes left.
  said.clear();
  Button(one, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  // Drops the d typed by that press, so the later check sees only the two taps.
  Take();
  Unplug(one);
  EXPECT_FALSE(typematic.NextDue());  // its held direction stopped with it
  EXPECT_EQ(said,
            "vexaroon: controller 'One' disconnected (it played the left fighter)\n"
            "vexaroon: controller 'Three' plays the left fighter\n");
  Tap(two, SDL_CONTROLLER_BUTTON_A);
  Tap(three, SDL_CONTROLLER_BUTTON_A);
  // The full stop shows that the second controller kept the right fighter, and the x that the
  // third now plays the left one. Its earlier tap, made while it waited, is not typed late.
  EXPECT_EQ(Take(), (std::vector<std::string>{".", "x"}));

  // Both leave; the next one connected takes the lowest free slot.
  Unplug(two);
  Unplug(three);
  // Clears the messages of the two departures, so that only the new connection is compared.
  said.clear();
  SDL_Joystick* four = Attach("Four");
  EXPECT_EQ(said, "vexaroon: controller 'Four' plays the left fighter\n");
  Tap(four, SDL_CONTROLLER_BUTTON_B);
  EXPECT_EQ(Take(), std::vector<std::string>{"z"});
}

}  // namespace
}  // namespace vx

#endif  // VX_HAVE_SDL
