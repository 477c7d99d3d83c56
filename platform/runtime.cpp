#include "platform/runtime.h"

#include <vector>

#include "platform/errors.h"
#include "platform/random.h"

namespace vx {

Runtime::Runtime(RuntimeDriver& driver, std::string commandTail, int sampleRate)
    : driver_(driver), tail_(std::move(commandTail)), queue_(sampleRate) {
  // The game sees the command tail with its leading blanks removed.
  size_t first = tail_.find_first_not_of(' ');
  tail_.erase(0, first == std::string::npos ? tail_.size() : first);
}

bool Runtime::PushSound(const SoundEntry& entry) {
  driver_.BeforeQueue(*this);
  int64_t now = 0;
  const bool pushed = queue_.TryPush(entry, &now);
  driver_.AfterQueue(*this, now);
  return pushed;
}

int Runtime::QueueSize() {
  driver_.BeforeQueue(*this);
  int64_t now = 0;
  const int size = queue_.Size(&now);
  driver_.AfterQueue(*this, now);
  return size;
}

void Runtime::WaitUntilQueueAtMost(int n) {
  // Re-entered from a snapshot, the wait the snapshot was taken in goes on.
  if (resuming_ || QueueSize() > n) {
    resuming_ = false;
    driver_.WaitForSound(*this, n);
  }
}

void Runtime::QueuePending() {
  while (nextPending_ < pending_.size()) {
    if (!resuming_ && PushSound(pending_[nextPending_])) {
      ++nextPending_;
      continue;
    }
    WaitUntilQueueAtMost(SoundQueue::kCapacity - 1);
  }
  pending_.clear();
  nextPending_ = 0;
}

void Runtime::PlayMusic(std::string_view commands) {
  const PlaceScope place(*this);
  if (!resuming_) {
    // A call to the sound services is what paces a loop; a polling loop that
    // makes one between two empty key reads is not idle (see ReadKey).
    lastReadEmpty_ = false;
    pending_.clear();
    nextPending_ = 0;
    music_.Parse(commands, pending_);
  }
  QueuePending();
  if (music_.Foreground()) WaitUntilQueueAtMost(0);
}

void Runtime::Tone(double frequency, double ticks) {
  const PlaceScope place(*this);
  if (!resuming_) {
    lastReadEmpty_ = false;
    if (!(frequency >= 37 && frequency <= kSilentHz))
      throw RuntimeError("Illegal function call: tone of " + std::to_string(frequency) +
                         " Hz (37 to 32767 Hz)");
    if (!(ticks >= 0 && ticks <= 65535))
      throw RuntimeError("Illegal function call: tone of " + std::to_string(ticks) +
                         " ticks (0 to 65535)");
    SoundEntry entry;
    entry.frequency = frequency >= kSilentHz ? 0 : frequency;
    entry.subticks = TicksToSubticks(ticks);
    pending_.assign(1, entry);
    nextPending_ = 0;
  }
  QueuePending();
}

std::string Runtime::ReadKey() {
  const PlaceScope place(*this);
  if (!resuming_) ++keyLooks_;
  resuming_ = false;
  driver_.LookForKey(*this);
  lookRevision_ = screen_.Revision();
  std::string key = keys_.Pop();
  if (!key.empty()) {
    ++keysRead_;
    lastReadEmpty_ = false;
    return key;
  }
  // A loop that polls the keyboard with nothing else to pace it would keep a
  // core busy: the second empty read in a row lets time pass until the next
  // refresh or key. Loops paced by sound never get here twice in a row.
  if (lastReadEmpty_) driver_.Idle(*this);
  lastReadEmpty_ = true;
  return key;
}

void Runtime::DiscardWaitingKeys() {
  ++keyLooks_;
  driver_.LookToEmpty(*this);
  keys_.Clear();
  // As after the empty read that ends a loop of reads: a polling loop that
  // reads nothing next is idle.
  lastReadEmpty_ = true;
}

void Runtime::ShowPicture() {
  // A pass that only walked drew nothing since its look: it is not slowed.
  if (screen_.Revision() == lookRevision_) return;
  lastReadEmpty_ = false;  // time passes here, as in a sound wait
  driver_.HoldPicture(*this);
  lookRevision_ = screen_.Revision();
}

void Runtime::WaitKeys(int n) {
  const PlaceScope place(*this);
  if (!resuming_) keysLeft_ = n;
  for (; keysLeft_ > 0; --keysLeft_) {
    while (ReadKey().empty()) {
    }
  }
}

std::string Runtime::ReadLine(std::string_view prompt) {
  constexpr size_t kMaxLine = 255;
  const PlaceScope place(*this);
  if (!resuming_) {
    screen_.PrintText(prompt);
    screen_.SetLineCursor(true);
    line_.clear();
  }
  // Takes back the last character typed, on the screen too.
  auto eraseLast = [&] {
    line_.pop_back();
    // Step back over the last echoed character, also across a wrap.
    int row = screen_.CursorRow(), column = screen_.CursorColumn();
    if (column > 1) {
      --column;
    } else if (row > 1) {
      --row;
      column = Screen::kColumns;
    }
    screen_.Locate(row, column);
    screen_.PrintText(" ");
    screen_.Locate(row, column);
  };
  for (;;) {
    std::string key;
    while ((key = ReadKey()).empty()) {
    }
    if (key.size() != 1) continue;  // extended keys have no meaning here
    unsigned char ch = static_cast<unsigned char>(key[0]);
    if (ch == '\r') {
      screen_.SetLineCursor(false);
      screen_.NewLine();
      std::string line = std::move(line_);
      line_.clear();
      return line;
    }
    if (ch == '\b') {
      if (!line_.empty()) eraseLast();
      continue;
    }
    if (ch == 27) {
      // Esc takes back the whole line, as the PC's line input did.
      while (!line_.empty()) eraseLast();
      continue;
    }
    if (ch < 32 || ch == 127) continue;  // Tab and other controls are not text
    if (line_.size() >= kMaxLine) continue;
    line_.push_back(static_cast<char>(ch));
    screen_.PrintText(key);
  }
}

void Runtime::Save(MachineData& out) const {
  out.runtime = *this;
  out.screen = screen_.Data();
  queue_.Save(out.queue);
}

void Runtime::Restore(const MachineData& in, bool reenter) {
  static_cast<RuntimeData&>(*this) = in.runtime;
  screen_.Restore(in.screen);
  queue_.Restore(in.queue);
  resuming_ = reenter;
  if (reenter) place_ = armed_ = false;
}

void Runtime::EndProgram() {
  throw ProgramExit{};
}

double Runtime::Random() {
  return Lcg::Draw(rngState_);
}

void Runtime::TypeKey(PcKey key, char ch, bool shifted) {
  switch (key) {
    case PcKey::kNumLock:
      SetShiftStateFromHost(shiftState_ ^ shift::kNumLock);
      return;
    case PcKey::kCapsLock:
      SetShiftStateFromHost(shiftState_ ^ shift::kCapsLock);
      return;
    default:
      break;
  }
  uint8_t state = shiftState_ | (shifted ? shift::kLeftShift : 0);
  std::string keystroke = Keystroke(key, ch, state);
  TypeKeystroke(keystroke);
}

void Runtime::TypeKeystroke(const std::string& keystroke) {
  if (keystroke.empty()) return;
  keys_.Push(keystroke);
  driver_.Typed(*this, keystroke);
}

void Runtime::SetShiftStateFromHost(uint8_t value) {
  shiftState_ = value;
  driver_.ShiftSet(*this, value);
}

}  // namespace vx
