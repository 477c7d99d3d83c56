/*
 * Turns the argument words into an Options value in one pass from left to right, stopping at the
 * first word it cannot accept. Options are matched by name and may consume the word after them,
 * while the other words are collected and joined once the pass is over. The check of --replay
 * against the rest also waits until then, because the words may come in any order. The key script
 * is parsed last, only to find bad text; what is handed on is the text itself.
 */
#include "hosts/options.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/keyscript.h"

namespace vx {
namespace {

// The defaults quoted here repeat the initializers in Options and the names repeat the chain in
// ParseOptions. Nothing ties them together, so a change to one needs the other.
constexpr const char* kHelp =
    "Usage: vexaroon [/skip] [options]\n"
    "A two-player, one-keyboard stick-figure fighting game.\n"
    "\n"
    "  /skip                 skip the logo splash and the title screen\n"
    "  --headless            no window and no sound device; time is virtual\n"
    "  --keys SCRIPT         type a key script, then hand over to the keyboard\n"
    "  --keys-file FILE      the same, read from FILE (newlines are ignored)\n"
    "  --screenshot FILE.png write the screen at the end (headless: when the script is used up)\n"
    "  --wav FILE.wav        record the speaker (48 kHz 16-bit mono)\n"
    "  --fullscreen          start in fullscreen (Alt+Enter or F11 toggles)\n"
    "  --scale N             window scale factor (default: largest that fits, 2 where it fits)\n"
    "  --mute                no sound from the device; the game keeps its pace\n"
    "  --volume N            the device's level 0..100 (default 100, peaks near -12 dBFS);\n"
    "                        --wav always records the speaker at its full level\n"
    "  --repeat MS,RATE      key repeat delay and rate (default 500,10.9)\n"
    "  --stats               print frame and timing figures on stderr at the end\n"
    "  --record FILE.vxr     record the run: every key and when the game received it\n"
    "  --replay FILE.vxr     play a recorded run back (headless: as fast as it goes)\n"
    "  --help, --version\n"
    "\n"
    "Key scripts: a printable character types that key (\"A\" is Shift+a; digits\n"
    "and \".\" are the main keyboard's); named keys <esc> <enter> <bs> <tab>\n"
    "<space> <up> <down> <left> <right> <home> <end> <pgup> <pgdn> <ins> <del>\n"
    "<f1>..<f10> <kp0>..<kp9> <kp.> <numlock> <lt> (a literal \"<\"); keys between\n"
    "<burst> and </burst> are typed at one instant; <wait MS> delays the next key\n"
    "by MS ms of game time; <shot FILE.png> writes a screenshot when the next key\n"
    "would be typed. A key is typed when the game next looks for one (never\n"
    "into the game's emptying of the keyboard after a fight), so a whole game\n"
    "can be scripted key by key; headless, the run ends at the first look after\n"
    "the script is used up.\n";

// The end check refuses trailing text, so "5x" fails, as does an empty word. `out` is written
// before the range is checked: "20" against 1 to 16 returns false with 20 already stored, so a
// caller must give up its result on false.
bool ParseInt(const std::string& text, int lo, int hi, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= lo && out <= hi;
}

// std::stod reports bad or overflowing text by throwing, which becomes false here. It also stops
// quietly at the first character it cannot use, hence `used`: "500ms" uses 3 of 5 characters and
// fails. A NaN fails the range comparisons.
bool ParseNumber(const std::string& text, double lo, double hi, double& out) {
  try {
    size_t used = 0;
    out = std::stod(text, &used);
    return used == text.size() && out >= lo && out <= hi;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error,
                                    std::string& exitText) {
  Options o;
  std::vector<std::string> tail;
  bool scriptGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("--")) {
      tail.push_back(a);
      continue;
    }
    // Moves the loop's own index on, so the value is not read again as an option. The next word is
    // taken whatever it looks like: "--wav --mute" records to a file named "--mute". `a` stays
    // bound to the option's name.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help") {
      exitText = kHelp;
      return std::nullopt;
    } else if (a == "--version") {
      exitText = std::string("vexaroon ") + VX_VERSION + "\n";
      return std::nullopt;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--mute") {
      o.mute = true;
    } else if (a == "--stats") {
      o.stats = true;
    } else if (a == "--keys" || a == "--keys-file") {
      if (!value(v)) return std::nullopt;
      // A flag rather than a test of o.keys, so that an empty script counts as given too. It also
      // refuses the same option twice, and does so before a file is opened.
      if (scriptGiven) {
        error = "only one of --keys and --keys-file may be given";
        return std::nullopt;
      }
      scriptGiven = true;
      if (a == "--keys") {
        o.keys = v;
      } else {
        std::ifstream in(v, std::ios::binary);
        if (!in) {
          error = "cannot read key script " + v;
          return std::nullopt;
        }
        std::ostringstream text;
        text << in.rdbuf();
        o.keys = text.str();
      }
    } else if (a == "--screenshot") {
      if (!value(o.screenshot)) return std::nullopt;
    } else if (a == "--wav") {
      if (!value(o.wav)) return std::nullopt;
    } else if (a == "--record") {
      if (!value(o.record)) return std::nullopt;
    } else if (a == "--replay") {
      if (!value(o.replay)) return std::nullopt;
    } else if (a == "--scale") {
      if (!value(v)) return std::nullopt;
      // 0 is out of range here because Options uses it for the automatic scale, which is had by
      // leaving the option out.
      if (!ParseInt(v, 1, 16, o.scale)) {
        error = "--scale needs a whole number from 1 to 16, not \"" + v + "\"";
        return std::nullopt;
      }
    } else if (a == "--volume") {
      if (!value(v)) return std::nullopt;
      if (!ParseInt(v, 0, 100, o.volume)) {
        error = "--volume needs a whole number from 0 to 100, not \"" + v + "\"";
        return std::nullopt;
      }
    } else if (a == "--repeat") {
      if (!value(v)) return std::nullopt;
      size_t comma = v.find(',');
      // The order matters: without a comma, npos + 1 would wrap to 0 and the second half would be
      // the whole text. "500,10.9" has its comma at 3 and splits into "500" and "10.9". The delay
      // may be 0, but the rate must be at least 0.1.
      if (comma == std::string::npos ||
          !ParseNumber(v.substr(0, comma), 0, 10000, o.repeatDelayMs) ||
          !ParseNumber(v.substr(comma + 1), 0.1, 1000, o.repeatPerSecond)) {
        error = "--repeat needs DELAY_MS,PER_SECOND (such as 500,10.9), not \"" + v + "\"";
        return std::nullopt;
      }
    } else {
      error = "unknown option " + a + " (see --help)";
      return std::nullopt;
    }
  }
  for (size_t i = 0; i < tail.size(); ++i) {
    if (i) o.commandTail += ' ';
    o.commandTail += tail[i];
  }
  if (!o.replay.empty() && (scriptGiven || !tail.empty() || !o.record.empty())) {
    error = "--replay plays a recorded run with its own command tail and keys: it takes no "
            "key script, command tail or --record";
    return std::nullopt;
  }
  try {
    ParseKeyScript(o.keys);
  } catch (const UsageError& e) {
    error = e.what();
    return std::nullopt;
  }
  return o;
}

}  // namespace vx
