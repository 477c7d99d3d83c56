/*
 * Compiles the text of a key script into packed 32-bit steps and plays them into the keyboard as
 * the game looks for keys. ParseKeyScript checks the whole text before it hands out a script, so
 * the feeder meets only known kinds and balanced bursts. Code and KeyCode pack what
 * KeyScript::operator[] unpacks, so their bit layouts must change together. ScriptFeeder keeps its
 * place between looks in at_ alone, which is what a snapshot saves.
 */
#include "platform/keyscript.h"

#include <map>

#include "platform/numbers.h"
#include "platform/png.h"
#include "platform/runtime.h"

namespace vx {
namespace {

// Names match exactly, in lower case. The transparent std::less<> lets the parser search with a
// string_view without building a string. <space> and <lt> stand for characters, so the parser
// handles them itself.
const std::map<std::string, PcKey, std::less<>>& NamedKeys() {
  static const std::map<std::string, PcKey, std::less<>> keys = {
      {"esc", PcKey::kEsc},   {"enter", PcKey::kEnter}, {"bs", PcKey::kBackspace},
      {"tab", PcKey::kTab},   {"up", PcKey::kUp},       {"down", PcKey::kDown},
      {"left", PcKey::kLeft}, {"right", PcKey::kRight}, {"home", PcKey::kHome},
      {"end", PcKey::kEnd},   {"pgup", PcKey::kPgUp},   {"pgdn", PcKey::kPgDn},
      {"ins", PcKey::kIns},   {"del", PcKey::kDel},     {"f1", PcKey::kF1},
      {"f2", PcKey::kF2},     {"f3", PcKey::kF3},       {"f4", PcKey::kF4},
      {"f5", PcKey::kF5},     {"f6", PcKey::kF6},       {"f7", PcKey::kF7},
      {"f8", PcKey::kF8},     {"f9", PcKey::kF9},       {"f10", PcKey::kF10},
      {"kp0", PcKey::kKp0},   {"kp1", PcKey::kKp1},     {"kp2", PcKey::kKp2},
      {"kp3", PcKey::kKp3},   {"kp4", PcKey::kKp4},     {"kp5", PcKey::kKp5},
      {"kp6", PcKey::kKp6},   {"kp7", PcKey::kKp7},     {"kp8", PcKey::kKp8},
      {"kp9", PcKey::kKp9},   {"kp.", PcKey::kKpDot},   {"numlock", PcKey::kNumLock},
  };
  return keys;
}

// A step packed into 32 bits: the kind in the low 3, then for a key its
// PcKey (8), its character (8) and Shift (1); for a wait its milliseconds
// (86,400,000 < 2^27); for a screenshot the offset of its name in the block.
using Kind = ScriptItem::Kind;
constexpr int kKindBits = 3;
constexpr uint32_t kKindMask = (1u << kKindBits) - 1;
constexpr int kMaxWaitMs = 86400000;
// The 29 bits left beside the kind count up to 536,870,911, more than the longest wait and more
// than any offset in a 16 MiB script.
static_assert(kMaxWaitMs < (1 << (32 - kKindBits)));
static_assert(kMaxKeyScriptBytes < (size_t{1} << (32 - kKindBits)), "a name's offset fits");

// The argument must fit in 29 bits; higher ones would be shifted out without notice.
uint32_t Code(Kind kind, uint32_t arg = 0) {
  return static_cast<uint32_t>(kind) | arg << kKindBits;
}

// The cast to uint8_t keeps a negative char from spreading its sign over the Shift bit and beyond.
uint32_t KeyCode(PcKey key, char ch = 0, bool shift = false) {
  return Code(Kind::kKey, static_cast<uint32_t>(key) | static_cast<uint32_t>(uint8_t(ch)) << 8 |
                              uint32_t{shift} << 16);
}

// A capital is stored as its small letter with Shift, as a player would type it; other characters,
// such as "!", are stored as they are, without Shift.
uint32_t CharCode(char c) {
  if (c >= 'A' && c <= 'Z') return KeyCode(PcKey::kChar, static_cast<char>(c - 'A' + 'a'), true);
  return KeyCode(PcKey::kChar, c);
}

// Positions are shown from 1 and count every byte of the text, newlines included.
Failure Fail(const std::string& what, size_t pos) {
  return {"key script: " + what + " at position " + std::to_string(pos + 1)};
}

}  // namespace

// The index must be below size(): nothing is checked here, and a default script has no steps to
// point to.
ScriptItem KeyScript::operator[](size_t i) const {
  const uint32_t code = steps_->codes[i];
  const uint32_t arg = code >> kKindBits;
  ScriptItem item;
  item.kind = static_cast<Kind>(code & kKindMask);
  switch (item.kind) {
    case Kind::kKey:
      item.key = static_cast<PcKey>(arg & 0xFF);
      item.ch = static_cast<char>((arg >> 8) & 0xFF);
      item.shift = (arg >> 16) & 1;
      break;
    case Kind::kWait:
      item.waitMs = static_cast<int>(arg);
      break;
    case Kind::kShot:
      // The view is measured up to the NUL the parser put after each name, so it covers one name
      // and points into the shared block.
      item.path = steps_->paths.c_str() + arg;
      break;
    case Kind::kBurstBegin:
    case Kind::kBurstEnd:
      break;
  }
  return item;
}

// Counts capacity rather than size, so the room reserved for steps and never used is included.
size_t KeyScript::Bytes() const {
  if (!steps_) return 0;
  return sizeof(Steps) + steps_->codes.capacity() * sizeof(uint32_t) + steps_->paths.capacity();
}

Parsed<KeyScript> ParseKeyScript(std::string_view text) {
  if (text.size() > kMaxKeyScriptBytes)
    return Failure{"key script: longer than " + std::to_string(kMaxKeyScriptBytes >> 20) + " MiB"};
  // Filled while still mutable and handed over as const at the end; an error on the way simply
  // drops it.
  auto steps = std::make_shared<KeyScript::Steps>();
  std::vector<uint32_t>& codes = steps->codes;
  // Every step takes at least one character, so this is never outgrown
  // (growing would copy, and for a moment hold the steps twice). Pages
  // reserved and never written take no memory; nor does the vector shrink
  // for that reason.
  codes.reserve(text.size());
  bool inBurst = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r') continue;
    if (c != '<') {
      // Bytes from 0x80 up fail one test or the other, whether char is signed or not.
      if (c < 32 || c > 126) return Fail("a character that is not printable ASCII", i);
      codes.push_back(CharCode(c));
      continue;
    }
    // The first ">" closes the name, so a screenshot's file name cannot contain one.
    size_t close = text.find('>', i);
    if (close == std::string_view::npos)
      return Fail("a \"<\" without its \">\" (use <lt> for \"<\")", i);
    std::string_view name = text.substr(i + 1, close - i - 1);
    // A name is printable too: a newline in it would break the error line,
    // a NUL the screenshot's file name.
    for (size_t j = 0; j < name.size(); ++j)
      if (name[j] < 32 || name[j] > 126)
        return Fail("a character that is not printable ASCII", i + 1 + j);
    if (auto it = NamedKeys().find(name); it != NamedKeys().end()) {
      codes.push_back(KeyCode(it->second));
    } else if (name == "space") {
      codes.push_back(CharCode(' '));
    } else if (name == "lt") {
      codes.push_back(CharCode('<'));
    } else if (name == "burst") {
      if (inBurst) return Fail("<burst> inside a burst", i);
      inBurst = true;
      codes.push_back(Code(Kind::kBurstBegin));
    } else if (name == "/burst") {
      if (!inBurst) return Fail("</burst> without <burst>", i);
      inBurst = false;
      codes.push_back(Code(Kind::kBurstEnd));
    } else if (name.starts_with("wait ")) {
      std::string_view ms = name.substr(5);
      const std::optional<int> value = WholeNumber(ms, 0, kMaxWaitMs);
      if (!value) return Fail("malformed <wait MS> (MS is 0 to 86400000 milliseconds)", i);
      // The feeder forgets that it is in a burst when a look ends, so keys after a pause would
      // come one a look.
      if (inBurst) return Fail("<wait> inside a burst", i);
      codes.push_back(Code(Kind::kWait, static_cast<uint32_t>(*value)));
    } else if (name.starts_with("shot ") && name.size() > 5) {
      // The offset is taken before the name is added: after "a.png" and its NUL, the next name
      // starts at 6.
      codes.push_back(Code(Kind::kShot, static_cast<uint32_t>(steps->paths.size())));
      steps->paths.append(name.substr(5));
      steps->paths.push_back('\0');
    } else {
      return Fail("unknown key name <" + std::string(name) + ">", i);
    }
    // Leaves i on the ">", which the loop's own ++i then passes.
    i = close;
  }
  if (inBurst) return Fail("<burst> without </burst>", text.size());
  KeyScript script;
  script.steps_ = std::move(steps);
  return script;
}

// Typing at kKey looks only keeps script keys out of a kEmptying look, which would read and drop
// them.
void ScriptFeeder::Type(Runtime& rt, uint64_t step, Look look) {
  (void)step;
  if (look == Look::kKey) OnLook(rt, rt.queue().Now());
}

void ScriptFeeder::OnLook(Runtime& rt, int64_t now) {
  // The next key comes only once the game has read the one before it.
  if (rt.keys().Size() > 0) return;
  if (at_.pendingDue) {
    // The wait step itself is already passed, so until it falls due only this time holds the
    // script back.
    if (now < *at_.pendingDue) return;
    at_.pendingDue.reset();
  }
  bool inBurst = false;
  // Screenshots, burst marks and waits of no length are worked through in the same look, until a
  // key, the end of a burst or a real wait ends it.
  while (at_.next < script_.size()) {
    const ScriptItem item = script_[at_.next++];
    switch (item.kind) {
      case ScriptItem::Kind::kWait: {
        // Widened before multiplying, since a day of milliseconds times the sample rate overflows
        // 32 bits. At 44,100 samples a second, 250 ms is 11,025 samples from this look, not from
        // when the last key was typed.
        int64_t due = now + static_cast<int64_t>(item.waitMs) * rt.queue().SampleRate() / 1000;
        if (due > now) {
          at_.pendingDue = due;
          return;
        }
        break;
      }
      case ScriptItem::Kind::kShot:
        // A shot after a single key is taken at a later look, once that key has been read; inside
        // a burst it is taken with the burst's earlier keys still waiting.
        WritePng(rt.screen(), std::string(item.path));
        break;
      case ScriptItem::Kind::kBurstBegin:
        inBurst = true;
        break;
      case ScriptItem::Kind::kBurstEnd:
        // Ends the look even if the burst was empty.
        return;
      case ScriptItem::Kind::kKey:
        if (typist_) {
          typist_(rt, item.key, item.ch, item.shift);
        } else {
          rt.TypeKey(item.key, item.ch, item.shift);
        }
        // Outside a burst one key ends the look, and the size check at the top holds the next back
        // while this one waits.
        if (!inBurst) return;
        break;
    }
  }
}

}  // namespace vx
