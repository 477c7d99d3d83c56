#include "platform/keyscript.h"

#include <charconv>
#include <map>

#include "platform/png.h"
#include "platform/runtime.h"

namespace vx {
namespace {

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

[[noreturn]] void Fail(const std::string& what, size_t pos) {
  throw UsageError("key script: " + what + " at position " + std::to_string(pos + 1));
}

ScriptItem CharKey(char c, bool shift = false) {
  ScriptItem item;
  item.key = PcKey::kChar;
  item.ch = c;
  item.shift = shift;
  return item;
}

}  // namespace

std::vector<ScriptItem> ParseKeyScript(std::string_view text) {
  std::vector<ScriptItem> items;
  bool inBurst = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r') continue;
    if (c != '<') {
      if (c < 32 || c > 126) Fail("a character that is not printable ASCII", i);
      if (c >= 'A' && c <= 'Z') {
        items.push_back(CharKey(static_cast<char>(c - 'A' + 'a'), true));
      } else {
        items.push_back(CharKey(c));
      }
      continue;
    }
    size_t close = text.find('>', i);
    if (close == std::string_view::npos) Fail("a \"<\" without its \">\" (use <lt> for \"<\")", i);
    std::string_view name = text.substr(i + 1, close - i - 1);
    ScriptItem item;
    if (auto it = NamedKeys().find(name); it != NamedKeys().end()) {
      item.key = it->second;
    } else if (name == "space") {
      item = CharKey(' ');
    } else if (name == "lt") {
      item = CharKey('<');
    } else if (name == "burst") {
      if (inBurst) Fail("<burst> inside a burst", i);
      inBurst = true;
      item.kind = ScriptItem::Kind::kBurstBegin;
    } else if (name == "/burst") {
      if (!inBurst) Fail("</burst> without <burst>", i);
      inBurst = false;
      item.kind = ScriptItem::Kind::kBurstEnd;
    } else if (name.starts_with("wait ")) {
      std::string_view ms = name.substr(5);
      int value = -1;
      auto [end, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), value);
      if (ms.empty() || ec != std::errc() || end != ms.data() + ms.size() || value < 0 ||
          value > 86400000)
        Fail("malformed <wait MS> (MS is 0 to 86400000 milliseconds)", i);
      if (inBurst) Fail("<wait> inside a burst", i);
      item.kind = ScriptItem::Kind::kWait;
      item.waitMs = value;
    } else if (name.starts_with("shot ") && name.size() > 5) {
      item.kind = ScriptItem::Kind::kShot;
      item.path = std::string(name.substr(5));
    } else {
      Fail("unknown key name <" + std::string(name) + ">", i);
    }
    items.push_back(std::move(item));
    i = close;
  }
  if (inBurst) Fail("<burst> without </burst>", text.size());
  return items;
}

void ScriptFeeder::OnLook(Runtime& rt, int64_t now) {
  // The next key comes only once the game has read the one before it.
  if (rt.keys().Size() > 0) return;
  if (pendingDue_) {
    if (now < *pendingDue_) return;
    pendingDue_.reset();
  }
  bool inBurst = false;
  while (next_ < items_.size()) {
    const ScriptItem& item = items_[next_++];
    switch (item.kind) {
      case ScriptItem::Kind::kWait: {
        int64_t due = now + static_cast<int64_t>(item.waitMs) * rt.queue().SampleRate() / 1000;
        if (due > now) {
          pendingDue_ = due;
          return;
        }
        break;
      }
      case ScriptItem::Kind::kShot:
        WritePng(rt.screen(), item.path);
        break;
      case ScriptItem::Kind::kBurstBegin:
        inBurst = true;
        break;
      case ScriptItem::Kind::kBurstEnd:
        return;
      case ScriptItem::Kind::kKey:
        rt.TypeKey(item.key, item.ch, item.shift);
        if (!inBurst) return;
        break;
    }
  }
}

}  // namespace vx
