// The sound and keyboard services the game calls: the speaker's queue with
// its music strings and tones, keystrokes, line input, the command tail, the
// random numbers and the BIOS keyboard data. `Runtime` implements them; tests
// can substitute a fake or a recorder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// Bits of the BIOS shift-state byte (0040h:0017h).
namespace shift {
constexpr uint8_t kRightShift = 1, kLeftShift = 2, kCtrl = 4, kAlt = 8, kScrollLock = 16,
                  kNumLock = 32, kCapsLock = 64, kInsert = 128;
}

class IoServices {
 public:
  virtual ~IoServices() = default;

  // Queues a music string; in foreground mode returns when the queue has
  // drained, in background mode as soon as the notes are queued.
  virtual void PlayMusic(std::string_view commands) = 0;
  // 37-32767 Hz for `ticks` clock ticks; waits only while the queue is full.
  virtual void Tone(double frequency, double ticks) = 0;
  // A waiting keystroke, or "" without waiting.
  virtual std::string ReadKey() = 0;
  // Waits for `n` keystrokes and drops them.
  virtual void WaitKeys(int n) = 0;
  // Prints the prompt, reads an echoed line up to Enter.
  virtual std::string ReadLine(std::string_view prompt) = 0;
  // The command line after the program name, leading blanks removed.
  virtual std::string CommandTail() = 0;
  // Silences the speaker and ends the program (throws ProgramExit).
  [[noreturn]] virtual void EndProgram() = 0;
  // The game's generator (Lcg in platform/random.h): a value in [0, 1).
  virtual double Random() = 0;
  // The BIOS shift-state byte at 0040h:0017h (see shift:: above).
  virtual uint8_t ShiftState() = 0;
  virtual void SetShiftState(uint8_t value) = 0;
  // Copies the buffer's tail pointer into its head: discards waiting keys.
  virtual void ClearKeyBuffer() = 0;
  // Reads keystrokes until none is left and drops them: the game's way of
  // emptying the keyboard by reading it, as `while ReadKey() <> ""`. Typed
  // input that is not a player's (a key script, a replay) is never typed
  // into it: it is meant for the next real look.
  virtual void DiscardWaitingKeys() = 0;
  // The game is about to paint over a picture it has just finished without
  // waiting in between (the end of a fight-loop pass that drew a blow): if
  // the screen changed since the game last looked for a key, the picture is
  // shown and stays on the display for one refresh before the game goes on.
  // On the PC it stood there for as long as the next redraw took to start.
  virtual void ShowPicture() = 0;
  // The next wait (ReadKey, WaitKeys, ReadLine, PlayMusic or Tone) is at a
  // place a snapshot of the machine can hold (Game::At): while it waits,
  // the machine can be saved, and a restore re-enters it there.
  virtual void AtPlace() {}
};

}  // namespace vx
