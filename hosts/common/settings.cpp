#include "hosts/common/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "hosts/common/process.h"
#include "hosts/common/session.h"
#include "hosts/net/by_code.h"
#include "platform/files.h"
#include "platform/numbers.h"

namespace vx {
namespace {

// A settings file is a few hundred bytes; anything far beyond is not one.
constexpr size_t kLargestSettings = 1 << 20;
// The warnings one file gets before the rest are counted.
constexpr size_t kMostWarnings = 10;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// One line of the file as the reader and the writer see it.
struct Line {
  enum class Kind { kBlank, kSection, kSetting, kMalformed } kind = Kind::kBlank;
  std::string section;  // the section it is in (lower case)
  std::string key;      // kSetting: the key (lower case)
  std::string_view value;
  std::string_view comment;  // kSetting: a comment after the value, with the space before it
};

bool Space(char c) {
  return c == ' ' || c == '\t';
}

// Where a comment after a line's text starts: `#` or `;` after a space or a
// tab, as INI readers take them (npos: none). Never at `from`, the first
// character of the text, so that a key bound to `;` or `#` still reads.
size_t TrailingComment(std::string_view t, size_t from) {
  for (size_t i = from + 1; i < t.size(); ++i)
    if ((t[i] == '#' || t[i] == ';') && Space(t[i - 1])) return i;
  return std::string_view::npos;
}

std::vector<Line> ReadLines(std::string_view text, std::vector<std::string_view>& raw) {
  std::vector<Line> lines;
  std::string section;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    raw.push_back(text.substr(pos, eol - pos));
    pos = eol + 1;
    const std::string_view t = Trim(raw.back());
    Line line;
    if (t.empty() || t[0] == '#' || t[0] == ';') {
      line.kind = Line::Kind::kBlank;
    } else if (t[0] == '[') {
      const std::string_view heading = Trim(t.substr(0, TrailingComment(t, 0)));
      if (heading.back() != ']') {
        line.kind = Line::Kind::kMalformed;
      } else {
        section = Lower(Trim(heading.substr(1, heading.size() - 2)));
        line.kind = Line::Kind::kSection;
      }
    } else if (size_t eq = t.find('='); eq != std::string_view::npos && eq > 0) {
      line.kind = Line::Kind::kSetting;
      line.key = Lower(Trim(t.substr(0, eq)));
      size_t start = eq + 1;
      while (start < t.size() && Space(t[start])) ++start;
      const size_t cut = std::min(TrailingComment(t, start), t.size());
      size_t end = cut;
      while (end > start && Space(t[end - 1])) --end;
      line.value = t.substr(start, end - start);
      if (cut < t.size()) line.comment = t.substr(end);
    } else {
      line.kind = Line::Kind::kMalformed;
    }
    line.section = section;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<bool> Bool(std::string_view v) {
  const std::string l = Lower(v);
  if (l == "yes" || l == "true" || l == "on" || l == "1") return true;
  if (l == "no" || l == "false" || l == "off" || l == "0") return false;
  return std::nullopt;
}

std::optional<int> Int(std::string_view v, int lo, int hi) {
  return WholeNumber(v, lo, hi);
}

// A setting of the file: its section and key, what its value must be (for
// the warning), and how a value goes into the options unless the command
// line gave the same option; false where the value cannot be read.
struct Setting {
  const char* section;
  const char* key;
  const char* wants;
  bool (*apply)(Options& o, const std::string& v);
};

// A yes or no, into `field` unless the command line gave `given`.
template <bool Options::*field, bool Options::Given::*given>
bool YesNo(Options& o, const std::string& v) {
  const std::optional<bool> b = Bool(v);
  if (b && !(o.given.*given)) o.*field = *b;
  return b.has_value();
}

// A whole number from `lo` to `hi` (or, with `autoValue`, "auto" for it).
template <int Options::*field, bool Options::Given::*given, int lo, int hi, int autoValue = -1>
bool Whole(Options& o, const std::string& v) {
  const std::optional<int> n = autoValue >= 0 && Lower(v) == "auto" ? autoValue : Int(v, lo, hi);
  if (n && !(o.given.*given)) o.*field = *n;
  return n.has_value();
}

constexpr Setting kSettings[] = {
    {"window", "scale", "a whole number from 1 to 16 or \"auto\"",
     Whole<&Options::scale, &Options::Given::scale, 1, 16, 0>},
    {"window", "fullscreen", "yes or no", YesNo<&Options::fullscreen, &Options::Given::fullscreen>},
    {"sound", "volume", "a whole number from 0 to 100",
     Whole<&Options::volume, &Options::Given::volume, 0, 100>},
    {"sound", "mute", "yes or no", YesNo<&Options::mute, &Options::Given::mute>},
    {"keyboard", "repeat", "DELAY_MS,PER_SECOND (such as 500,10.9)",
     [](Options& o, const std::string& v) {
       const size_t comma = v.find(',');
       if (comma == std::string::npos) return false;
       const std::optional<double> delay =
           DecimalNumber(std::string_view(v).substr(0, comma), 0, 10000);
       const std::optional<double> rate =
           DecimalNumber(std::string_view(v).substr(comma + 1), 0.1, 1000);
       if (!delay || !rate) return false;
       if (!o.given.repeat) {
         o.repeatDelayMs = *delay;
         o.repeatPerSecond = *rate;
       }
       return true;
     }},
    // As --cpu and --cpu-level take them; a replay's seats are its own.
    {"computer", "side", "left, right, both or none",
     [](Options& o, const std::string& v) {
       const Parsed<CpuConfig> cpu = ParseCpuOption("--cpu", v, o.cpu);
       if (cpu && !o.given.cpu && o.replay.empty()) o.cpu = *cpu;
       return bool(cpu);
     }},
    {"computer", "level", "a level from 1 to 5, or LEFT,RIGHT (such as 5,1)",
     [](Options& o, const std::string& v) {
       const Parsed<CpuConfig> cpu = ParseCpuOption("--cpu-level", v, o.cpu);
       if (cpu && !o.given.cpuLevel && o.replay.empty()) o.cpu = *cpu;
       return bool(cpu);
     }},
    // As --relay takes it (which wins).
    {"online", "relay", "HOST[:PORT], a relay's address",
     [](Options& o, const std::string& v) {
       const Parsed<Endpoint> at = ParseRelayEndpoint(v);
       if (at && !o.relay) o.relay = *at;
       return bool(at);
     }},
};

// The sections: those of kSettings, and [keys], the game keys' host keys.
bool KnownSection(const std::string& section) {
  return section == "keys" ||
         std::any_of(std::begin(kSettings), std::end(kSettings),
                     [&](const Setting& setting) { return section == setting.section; });
}

// A binding of the [keys] section, in the order of the file.
struct Binding {
  size_t gameKey;
  std::string hostKey;
  size_t lineNo;
};

}  // namespace

std::string DefaultSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is to be ignored.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/vexaroon/vexaroon.conf";
  const char* home = std::getenv("HOME");
  if (home && home[0]) return std::string(home) + "/.config/vexaroon/vexaroon.conf";
  return "";
}

void ApplySettingsText(Options& o, const std::string& path, std::string_view text) {
  std::vector<std::string_view> raw;
  const std::vector<Line> lines = ReadLines(text, raw);
  // Told in the order of the file, once everything is known.
  std::vector<std::pair<size_t, std::string>> warnings;
  auto warn = [&](size_t lineNo, const std::string& what) {
    // The file's own bytes are shown escaped, never sent to the terminal.
    warnings.emplace_back(
        lineNo, EscapeBytes(path) + ", line " + std::to_string(lineNo) + ": " + EscapeBytes(what));
  };
  std::vector<Binding> bindings;
  std::string unknownSection;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    const size_t lineNo = i + 1;
    const std::string v(line.value);
    auto bad = [&](const std::string& wants) {
      warn(lineNo, line.key + " needs " + wants + ", not \"" + v + "\"; the line is left out");
    };
    switch (line.kind) {
      case Line::Kind::kBlank:
        continue;
      case Line::Kind::kMalformed:
        warn(lineNo, "expected \"[SECTION]\" or \"KEY = VALUE\"; the line is left out");
        continue;
      case Line::Kind::kSection:
        if (!KnownSection(line.section))
          warn(lineNo, "unknown section [" + line.section + "]; its lines are left out");
        continue;
      case Line::Kind::kSetting:
        break;
    }
    const std::string& s = line.section;
    const std::string& k = line.key;
    if (s.empty()) {
      warn(lineNo, k + " is outside a section; the line is left out");
    } else if (!KnownSection(s)) {
      // Told once, at the section's heading.
    } else if (s == "keys") {
      const auto keys = GameKeys();
      auto it =
          std::find_if(keys.begin(), keys.end(), [&](const GameKey& g) { return g.name == k; });
      const std::optional<std::string> host = HostKeyName(v);
      if (it == keys.end()) {
        warn(lineNo, "unknown game key \"" + k + "\"; the line is left out");
      } else if (host == "Pause") {
        warn(lineNo, "Pause is the key that pauses the machine; the line is left out");
      } else if (!host) {
        warn(lineNo, "\"" + v +
                         "\" is not a key name as SDL names keys (such as F, Right Ctrl, "
                         "Keypad 4); the line is left out");
      } else {
        // A later line for the same game key replaces an earlier one.
        const size_t index = static_cast<size_t>(it - keys.begin());
        std::erase_if(bindings, [&](const Binding& b) { return b.gameKey == index; });
        bindings.push_back({index, *host, lineNo});
      }
    } else if (const Setting* setting =
                   std::find_if(std::begin(kSettings), std::end(kSettings),
                                [&](const Setting& t) { return s == t.section && k == t.key; });
               setting != std::end(kSettings)) {
      if (!setting->apply(o, v)) bad(setting->wants);
    } else {
      warn(lineNo, "unknown setting \"" + k + "\" in [" + s + "]; the line is left out");
    }
  }

  // Every game key on one host key: the file's bindings, each game key's own
  // key for the rest. Where two would share one, the later line is refused
  // and its game key keeps its own key, until no two share.
  const auto keys = GameKeys();
  auto hostOf = [&](size_t g) -> std::string {
    for (const Binding& b : bindings)
      if (b.gameKey == g) return Lower(b.hostKey);
    return Lower(keys[g].hostKey);
  };
  for (;;) {
    const Binding* refuse = nullptr;
    std::string other;
    for (const Binding& b : bindings) {
      for (size_t g = 0; g < keys.size(); ++g) {
        if (g == b.gameKey || hostOf(g) != Lower(b.hostKey)) continue;
        // Of the two, the one from the later line; a game key on its own
        // key was there first.
        const Binding* mine = &b;
        for (const Binding& c : bindings)
          if (c.gameKey == g && c.lineNo > b.lineNo) mine = &c;
        if (!refuse || mine->lineNo > refuse->lineNo) {
          refuse = mine;
          other = keys[mine == &b ? g : b.gameKey].name;
        }
      }
    }
    if (!refuse) break;
    warn(refuse->lineNo, refuse->hostKey + " is already the key of " + other + "; " +
                             keys[refuse->gameKey].name + " keeps " +
                             keys[refuse->gameKey].hostKey);
    const size_t gone = refuse->gameKey;
    std::erase_if(bindings, [&](const Binding& b) { return b.gameKey == gone; });
  }
  for (const Binding& b : bindings)
    if (Lower(b.hostKey) != Lower(keys[b.gameKey].hostKey)) o.keyMap.Bind(b.hostKey, b.gameKey);
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // A file of garbage costs a few lines, not one for each of its lines.
  for (size_t i = 0; i < warnings.size() && i < kMostWarnings; ++i) PrintError(warnings[i].second);
  if (warnings.size() > kMostWarnings)
    PrintError(EscapeBytes(path) + ": and " + std::to_string(warnings.size() - kMostWarnings) +
               " more warnings");
}

void ApplySettings(Options& o) {
  if (o.noConfig) return;
  std::string path = o.config;
  if (path.empty()) {
    // Scripted runs stay the same on every machine.
    if (o.headless) return;
    path = DefaultSettingsPath();
    if (path.empty()) return;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
    o.settingsFile = path;  // nothing yet: the first change makes it
    return;
  }
  Parsed<std::string> text =
      ReadInputFile(path, kLargestSettings, "settings", [] { return EndSignal() != 0; });
  if (!text && EndSignal() != 0) {
    o.endNow = true;  // a signal while a FIFO kept the program waiting: the run ends unbegun
    return;
  }
  if (!text) {
    // What cannot be read is never written over.
    PrintError(text.Error() + "; the settings are not used or saved");
    return;
  }
  o.settingsFile = path;
  ApplySettingsText(o, path, *text);
}

std::string WithSetting(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
  std::vector<std::string_view> raw;
  const std::vector<Line> lines = ReadLines(text, raw);
  const std::string s = Lower(section), k = Lower(key);
  const std::string setting = std::string(key) + " = " + std::string(value);
  std::optional<size_t> replace, after;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].section != s) continue;
    if (lines[i].kind == Line::Kind::kSetting && lines[i].key == k) replace = i;
    if (lines[i].kind != Line::Kind::kBlank) after = i;
  }
  std::string out;
  auto add = [&](std::string_view line) {
    out.append(line);
    out += '\n';
  };
  for (size_t i = 0; i < raw.size(); ++i) {
    if (replace && i == *replace) {
      add(setting + std::string(lines[i].comment));  // its comment stays
      continue;
    }
    add(raw[i]);
    if (!replace && after && i == *after) add(setting);
  }
  if (!replace && !after) {
    if (!out.empty() && Trim(raw.back()) != "") out += '\n';
    add("[" + std::string(section) + "]");
    add(setting);
  }
  return out;
}

void SaveSetting(const std::string& given, std::string_view section, std::string_view key,
                 std::string_view value) {
  if (given.empty()) return;
  namespace fs = std::filesystem;
  std::error_code error;
  // A settings file kept elsewhere and linked here is written where it is.
  std::string path = given;
  if (fs::is_symlink(path, error)) path = fs::canonical(path, error).string();
  if (error) path = given;
  std::string text;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 || errno != ENOENT) {
    Parsed<std::string> read =
        ReadInputFile(path, kLargestSettings, "settings", [] { return EndSignal() != 0; });
    if (!read) {
      PrintError(read.Error() + "; the change is not saved");
      return;
    }
    text = std::move(*read);
  } else {
    text =
        "# Vexaroon's settings, written when they change in the window. Options on the\n"
        "# command line win for one run and are not saved here.\n";
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) fs::create_directories(folder, error);
  }
  const std::string out = WithSetting(text, section, key, value);
  try {
    OutputFile file(path, "settings ");
    file.KeepModeOf(path);
    if (std::fwrite(out.data(), 1, out.size(), file.stream()) != out.size())
      file.Fail(std::strerror(errno));
    file.Commit();
  } catch (const std::exception& e) {
    PrintError(std::string(e.what()) + "; the change is not saved");
  }
}

}  // namespace vx
