/*
 * Turns the program's command-line words into one Options value, or into a Failure whose text
 * tells the user what was wrong. ParseOptions first walks the words once, taking each option's
 * value and checking its own range, while words that are no options gather into the game's command
 * tail. Rules between options wait until the walk is done, so the order in which they were typed
 * does not matter. Then the output paths are checked against each other and the inputs, and last
 * the key script is read and parsed, since reading it may block. The first problem met ends the
 * parse.
 */
#include "hosts/common/options.h"

#include <optional>

#include "hosts/common/process.h"
#include "hosts/common/video.h"
#include "hosts/net/by_code.h"
#include "hosts/net/protocol.h"
#include "platform/numbers.h"

namespace vx {
namespace {

// The bounds and defaults here are typed by hand, while the parser below takes some of them from
// constants such as kMaxRollback and VideoWriter::kMaxScale. A changed limit needs its line here
// changed too.
constexpr const char* kHelp =
    "Usage: vexaroon [/skip] [options]\n"
    "A two-player, one-keyboard stick-figure fighting game.\n"
    "\n"
    "  /skip                 skip the logo splash and the title screen\n"
    "  --headless            no window and no sound device; time is virtual\n"
    "  --keys SCRIPT         type a key script, then hand over to the keyboard\n"
    "  --keys-file FILE      the same, read from FILE (up to 16 MiB; a pipe or FIFO works)\n"
    "  --screenshot FILE.png write the screen at the end (headless: when the script is used up)\n"
    "  --wav FILE.wav        record the speaker (48 kHz 16-bit mono; stops at the 4 GB\n"
    "                        a WAV header can state, some 12 hours)\n"
    "  --video FILE          headless with a key script or --replay: the run as a video\n"
    "                        at 60 frames a second; .mp4 (H.264+AAC), .webm (VP9+Opus)\n"
    "                        or .gif (no sound)\n"
    "  --fullscreen          start in fullscreen (Alt+Enter or F11 toggles)\n"
    "  --scale N             window scale factor 1 to 16 (default: largest that fits, 2\n"
    "                        where it fits); for --video 1 to 6 (default 2: 1280x960)\n"
    "  --mute                no sound from the device; the game keeps its pace\n"
    "  --volume N            the device's level 0..100 (default 100, peaks near -12 dBFS);\n"
    "                        --wav always records the speaker at its full level\n"
    "  --repeat MS,RATE      key repeat delay 0 to 10000 ms and rate 0.1 to 1000 a second\n"
    "                        (default 500,10.9)\n"
    "  --stats               print frame and timing figures on stderr at the end\n"
    "  --show-keys           show the fighters' keys as they reach the game, in the window's\n"
    "                        title or fullscreen beside the picture (F12 turns it on and off)\n"
    "  --record FILE.vxr     record the run: every key and when the game received it\n"
    "  --replay FILE.vxr     play a recorded run back (headless: as fast as it goes); in\n"
    "                        the window Space pauses, Left and Right jump 5 s, \".\" steps\n"
    "                        a refresh, + and - change the speed, Home and End go to the\n"
    "                        start and the end (where the replay holds), T takes over:\n"
    "                        the keyboard plays on, the computer on the seats --cpu names\n"
    "  --from S, --to S      headless --replay: --screenshot, --wav and --video of the\n"
    "                        stretch from S to S seconds of game time only (either may go),\n"
    "                        0 to 10000000; in the window the replay starts, paused, at\n"
    "                        --from\n"
    "  --take left|right|both\n"
    "                        headless --replay: at --from the key script takes over and\n"
    "                        plays on from there, the computer on the other side (both:\n"
    "                        none); the outputs and --record hold the whole run\n"
    "  --cpu left|right|both|none\n"
    "                        the computer plays that side (both: a demo, until a key;\n"
    "                        none: nobody, the default)\n"
    "  --cpu-level N|L,R     the computer's level, 1 (slow) to 5 (fast); default 3\n"
    "  --cpu-seed N          the computer's own generator's seed, 0 to 18446744073709551615\n"
    "                        (default: a fresh one)\n"
    "  --matches N           end the run once N (1 to 1000000) matches have ended by a\n"
    "                        knockout\n"
    "  --max-game-time S     headless: end with code 1 once a fight has gone S (1 to\n"
    "                        1000000) seconds of game time without a knockout (default 3600),\n"
    "                        or an online script has waited as long for the other side\n"
    "  --host [[ADDRESS:]PORT]\n"
    "                        host a game online on PORT (1 to 65535, default 48978); you\n"
    "                        play the left fighter\n"
    "  --join HOST[:PORT]|CODE\n"
    "                        join the game hosted at HOST (PORT 48978 if not given), or\n"
    "                        the one of a game code (K7QX-2P) through --relay; you play\n"
    "                        the right fighter\n"
    "  --watch HOST[:PORT]|CODE\n"
    "                        watch the game hosted at HOST, or the one of a game code\n"
    "  --relay HOST[:PORT]   meet through the relay (vexaroon-relay) at HOST (PORT 48979 if\n"
    "                        not given; default: the settings' relay, else none): --host\n"
    "                        opens a game there and says its code, which --join and\n"
    "                        --watch take\n"
    "  --viewers N           how many may watch a game you host, 0 to 64 (default 8)\n"
    "  --rollback N          online fights: act on your keys at once, correcting up to N\n"
    "                        looks when the other player's keys arrive (default 8,\n"
    "                        headless 0; 0 to 30; 0 waits for them, as the menus do)\n"
    "  --input-delay N|auto  the looks your keys are held back in an online fight, 0 to 2\n"
    "                        (default auto: what the round trip calls for beyond --rollback;\n"
    "                        a headless host fixes every delay unless given auto)\n"
    "  --sync-test N         headless with a key script, --cpu or --replay: at every place\n"
    "                        the game can be saved, run N looks (1 to 600) on, go back and\n"
    "                        run them again; the first field that differs ends the run\n"
    "                        (code 1)\n"
    "  --patience S          online: how long a silent connection is waited for, the game\n"
    "                        standing, before the other side is gone (1 to 600 s, default 10)\n"
    "  --config FILE         the settings file (default $XDG_CONFIG_HOME/vexaroon/vexaroon.conf;\n"
    "                        headless runs read one only when it is given)\n"
    "  --no-config           read and write no settings file\n"
    "  -h, --help            this text\n"
    "  -V, --version         the program's version\n"
    "A value may also follow its option after \"=\" (--scale=3). Words after \"--\" are\n"
    "the game's command tail even if they begin with \"-\". Output files appear\n"
    "complete at the end of the run, or not at all; no two may be the same file.\n"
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

// The number of the whole text within its bounds into `out`, or false.
bool ParseInt(const std::string& text, int lo, int hi, int& out) {
  // On failure `out` keeps what it held, so a caller's default is not disturbed by a bad text.
  const std::optional<int> n = WholeNumber(text, lo, hi);
  if (n) out = *n;
  return n.has_value();
}

// The same contract as ParseInt for numbers with a fraction: both bounds are handed on to
// DecimalNumber, and `out` is written on success alone.
bool ParseNumber(const std::string& text, double lo, double hi, double& out) {
  const std::optional<double> n = DecimalNumber(text, lo, hi);
  if (n) out = *n;
  return n.has_value();
}

}  // namespace

// Pairs each output path with the option that named it, so that a clash can be reported in the
// user's words. An empty path means the option was not given and is left out. Screenshots asked
// for inside a key script are not listed here; ParseOptions checks those itself.
std::vector<OutputPath> Options::Outputs() const {
  std::vector<OutputPath> outputs;
  if (!screenshot.empty()) outputs.push_back({"--screenshot", screenshot});
  if (!wav.empty()) outputs.push_back({"--wav", wav});
  if (!record.empty()) outputs.push_back({"--record", record});
  if (!video.empty()) outputs.push_back({"--video", video});
  return outputs;
}

// Returns early with endNow set for --help, --version and a signal that arrives while the script
// file is read; the rules between options have not been checked after the first two. Otherwise the
// result has passed every check below.
Parsed<Options> ParseOptions(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> tail;
  // Optional rather than empty strings, so that an empty script (--keys "") still counts as one
  // that was given.
  std::optional<std::string> keys, keysFile;
  // This flag and the two like it record that an option was typed, which its value cannot tell:
  // --patience 10 gives the same number as the default, yet it is refused without an online game.
  bool rollbackGiven = false;
  bool patienceGiven = false;
  bool onlyTail = false;  // after "--"
  bool maxGameTimeGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // A copy, because the short forms are rewritten to the long ones and an attached value is cut
    // off below, while args stays as it was.
    std::string name = args[i];
    std::optional<std::string> attached;  // --name=value
    // Values are consumed together with their option, so a word that arrives here without a
    // leading "-" belongs to the game, such as /skip. After "--" this branch takes everything, a
    // second "--" included.
    if (onlyTail || !name.starts_with("-")) {
      tail.push_back(name);
      continue;
    } else if (name == "--") {
      onlyTail = true;
      continue;
    } else if (name == "-h") {
      name = "--help";
    } else if (name == "-V") {
      name = "--version";
    } else if (!name.starts_with("--")) {
      // A mistyped option rather than the game's word.
      return Failure{"unknown option " + name + " (see --help)"};
    } else if (size_t eq = name.find('='); eq != std::string::npos) {
      // Splits at the first "=", so --wav=a=b.wav names the file a=b.wav. The value has to be
      // copied out before the resize cuts it off the name.
      attached = name.substr(eq + 1);
      name.resize(eq);
    }
    // The option's value: after "=", or the next word.
    std::string v;
    // Moving i forward keeps the loop from reading the value again as a word of its own. Call it
    // at most once per option: a second call would swallow the following word. The next word is
    // taken even if it begins with "-", so --volume -5 fails on its range and not as an unknown
    // option.
    auto value = [&]() -> bool {
      if (attached) {
        v = *attached;
      } else if (i + 1 < args.size()) {
        v = args[++i];
      } else {
        return false;
      }
      return true;
    };
    auto needsValue = [&] { return Failure{name + " needs a value"}; };
    auto fileName = [&](std::string& out) -> bool {
      // An empty name (--wav=) is refused because an empty path stands for "not given" in the rest
      // of the code; accepted, it would quietly drop the output.
      if (!value() || v.empty()) return false;
      out = v;
      return true;
    };
    const bool flag = name == "--help" || name == "--version" || name == "--headless" ||
                      name == "--fullscreen" || name == "--mute" || name == "--stats" ||
                      name == "--no-config" || name == "--show-keys";
    // Tested before any flag is acted on, so --mute=0 is an error and does not mute.
    if (flag && attached) return Failure{name + " takes no value"};
    if (name == "--help") {
      // Returns on the spot, so words after --help are not looked at, but a mistake before it is
      // still reported in its place.
      o.endNow = true;
      o.exitText = kHelp;
      return o;
    } else if (name == "--version") {
      o.endNow = true;
      o.exitText = std::string("vexaroon ") + VX_VERSION + "\n";
      return o;
    } else if (name == "--headless") {
      o.headless = true;
    } else if (name == "--fullscreen") {
      // The `given` fields set here and below mark a value as coming from the command line, which
      // the value itself cannot show when it equals the default.
      o.fullscreen = o.given.fullscreen = true;
    } else if (name == "--mute") {
      o.mute = o.given.mute = true;
    } else if (name == "--no-config") {
      o.noConfig = true;
    } else if (name == "--config") {
      if (!fileName(o.config)) return Failure{name + " needs a file name"};
    } else if (name == "--stats") {
      o.stats = true;
    } else if (name == "--show-keys") {
      o.showKeys = true;
    } else if (name == "--keys" || name == "--keys-file") {
      if (!value()) return needsValue();
      // Refuses a second --keys as well as a mix of the two. Options without such a test, like
      // --scale, may be repeated, and the last one counts.
      if (keys || keysFile) return Failure{"only one of --keys and --keys-file may be given"};
      (name == "--keys" ? keys : keysFile) = v;
    } else if (name == "--screenshot" || name == "--wav") {
      if (!fileName(name == "--wav" ? o.wav : o.screenshot))
        return Failure{name + " needs a file name"};
    } else if (name == "--record" || name == "--replay") {
      if (!fileName(name == "--record" ? o.record : o.replay))
        return Failure{name + " needs a file name"};
    } else if (name == "--video") {
      if (!fileName(o.video)) return Failure{name + " needs a file name"};
      // VideoPathProblem answers with the message itself; an empty one means the path will do.
      if (std::string problem = VideoPathProblem(o.video); !problem.empty())
        return Failure{problem};
    } else if (name == "--scale") {
      if (!value()) return needsValue();
      // The wide range of the window's scale is accepted here even for a video, because --video
      // may still follow; the tighter limit is applied after the loop.
      if (!ParseInt(v, 1, 16, o.scale))
        return Failure{"--scale needs a whole number from 1 to 16, not \"" + v + "\""};
      o.given.scale = true;
    } else if (name == "--volume") {
      if (!value()) return needsValue();
      if (!ParseInt(v, 0, 100, o.volume))
        return Failure{"--volume needs a whole number from 0 to 100, not \"" + v + "\""};
      o.given.volume = true;
    } else if (name == "--repeat") {
      if (!value()) return needsValue();
      // Splits at the first comma, so "500,10.9" gives a delay of 500 ms and a rate of 10.9 a
      // second. With a second comma the remainder "10,9" goes whole to ParseNumber as the rate.
      size_t comma = v.find(',');
      if (comma == std::string::npos ||
          !ParseNumber(v.substr(0, comma), 0, 10000, o.repeatDelayMs) ||
          !ParseNumber(v.substr(comma + 1), 0.1, 1000, o.repeatPerSecond))
        return Failure{"--repeat needs DELAY_MS,PER_SECOND (such as 500,10.9), not \"" + v + "\""};
      o.given.repeat = true;
    } else if (name == "--from" || name == "--to") {
      if (!value()) return needsValue();
      // Parsed into a local first, so from and to become set only by a good number. Being set is
      // what the later checks test, so --from 0 counts as given.
      double seconds = 0;
      if (!ParseNumber(v, 0, 1e7, seconds))
        return Failure{name + " needs seconds of game time (such as 42.5), not \"" + v + "\""};
      (name == "--from" ? o.from : o.to) = seconds;
    } else if (name == "--take") {
      if (!value()) return needsValue();
      if (v == "left") {
        o.take = Options::Take::kLeft;
      } else if (v == "right") {
        o.take = Options::Take::kRight;
      } else if (v == "both") {
        o.take = Options::Take::kBoth;
      } else {
        return Failure{"--take needs left, right or both, not \"" + v + "\""};
      }
    } else if (name == "--max-game-time") {
      if (!value()) return needsValue();
      if (!ParseInt(v, 1, 1000000, o.maxGameSeconds))
        return Failure{"--max-game-time needs a whole number of seconds from 1 to 1000000, not \"" +
                       v + "\""};
      maxGameTimeGiven = true;
    } else if (name == "--host" || name == "--join" || name == "--watch") {
      // --host alone (the next word another option, the command tail or
      // nothing) hosts on the default port: an address begins with neither.
      const bool bare =
          name == "--host" && !attached &&
          (i + 1 == args.size() || args[i + 1].starts_with('-') || args[i + 1].starts_with('/'));
      // A bare --host must not call value(), which would eat the next option or the /skip meant
      // for the game. With "=" it is never bare, so --host= goes on to ParseEndpoint with an empty
      // text.
      if (!bare && !value()) return needsValue();
      // A role already taken refuses the same option twice as well as two different ones.
      if (o.netRole != NetRole::kNone)
        return Failure{"only one of --host, --join and --watch may be given"};
      // A text that CodeOf accepts is taken as a game code and not tried as an address. For --host
      // no code is looked for, since a host is given its code by the relay. A bare --host leaves
      // netAt at its default.
      o.netCode = name == "--host" ? std::nullopt : CodeOf(v);
      if (!bare && !o.netCode) {
        Parsed<Endpoint> at = ParseEndpoint(v, name == "--host");
        if (!at) return Failure{name + ": " + at.Error()};
        o.netAt = *at;
      }
      o.netRole = name == "--host"   ? NetRole::kHost
                  : name == "--join" ? NetRole::kJoin
                                     : NetRole::kWatch;
    } else if (name == "--relay") {
      if (!value()) return needsValue();
      Parsed<Endpoint> at = ParseRelayEndpoint(v);
      if (!at) return Failure{name + ": " + at.Error()};
      o.relay = *at;
    } else if (name == "--viewers") {
      if (!value()) return needsValue();
      if (!ParseInt(v, 0, 64, o.viewers))
        return Failure{"--viewers needs a whole number from 0 to 64, not \"" + v + "\""};
    } else if (name == "--rollback") {
      if (!value()) return needsValue();
      // Noted so that a number typed by the user survives the headless default of 0 set after the
      // loop.
      rollbackGiven = true;
      if (!ParseInt(v, 0, kMaxRollback, o.rollback))
        return Failure{"--rollback needs a whole number of looks from 0 to " +
                       std::to_string(kMaxRollback) + ", not \"" + v + "\""};
    } else if (name == "--input-delay") {
      if (!value()) return needsValue();
      int delay = 0;
      if (v == "auto") {
        o.measuredDelay = true;
      } else if (!ParseInt(v, 0, kMaxRollbackDelay, delay)) {
        return Failure{"--input-delay needs a whole number of looks from 0 to " +
                       std::to_string(kMaxRollbackDelay) + " or auto, not \"" + v + "\""};
      } else {
        o.inputDelay = delay;
      }
    } else if (name == "--sync-test") {
      if (!value()) return needsValue();
      // The lowest value is 1, which leaves 0 free to mean that no test was asked for; the checks
      // below rely on it.
      if (!ParseInt(v, 1, Options::kMaxSyncLooks, o.syncTest))
        return Failure{"--sync-test needs a whole number of looks from 1 to " +
                       std::to_string(Options::kMaxSyncLooks) + ", not \"" + v + "\""};
    } else if (name == "--patience") {
      if (!value()) return needsValue();
      int seconds = 0;
      if (!ParseInt(v, 1, kMaxPatienceSeconds, seconds))
        return Failure{"--patience needs a whole number of seconds from 1 to " +
                       std::to_string(kMaxPatienceSeconds) + ", not \"" + v + "\""};
      // Kept in milliseconds from here on: --patience 10 becomes 10000.
      o.patienceMs = seconds * 1000;
      patienceGiven = true;
    } else if (IsCpuOption(name)) {
      if (!value()) return needsValue();
      // The settings so far go in and the new ones come back, so --cpu, --cpu-level and --cpu-seed
      // can be given in any order and add up. On failure o.cpu is not touched.
      Parsed<CpuConfig> cpu = ParseCpuOption(name, v, o.cpu);
      if (!cpu) return Failure{cpu.Error()};
      o.cpu = *cpu;
      // Set for --cpu none too, which the seats in o.cpu could not tell from no --cpu at all. The
      // check against --take needs to know.
      if (name == "--cpu") o.given.cpu = true;
      if (name == "--cpu-level") o.given.cpuLevel = true;
    } else {
      return Failure{"unknown option " + name + " (see --help)"};
    }
  }
  // Joined with single spaces: the words /skip and x become "/skip x", whatever spacing was typed
  // between them.
  for (size_t i = 0; i < tail.size(); ++i) {
    if (i) o.commandTail += ' ';
    o.commandTail += tail[i];
  }
  const bool taking = o.take != Options::Take::kNone;
  // Tests the list of words and not the joined text, so even one empty word counts as a command
  // tail.
  if (!o.replay.empty() && (!tail.empty() || ((keys || keysFile) && !taking)))
    return Failure{
        "--replay plays a recorded run with its own command tail and keys: it takes no "
        "command tail, and a key script only with --take"};
  if (taking && (!o.headless || o.replay.empty() || !o.from))
    return Failure{
        "--take hands a headless replay to the key script at --from: add --headless, "
        "--replay and --from"};
  // Has to come before the seats are filled in from --take below. --cpu-level and --cpu-seed stay
  // allowed, since they do not choose a seat.
  if (taking && o.given.cpu) return Failure{"--take names the computer's seat: it takes no --cpu"};
  // In the window --cpu names the computer's seats once the player takes over.
  if (!o.replay.empty() && o.headless && !taking && (o.cpu.left || o.cpu.right))
    return Failure{
        "a headless replay's keys are the recording's: --take gives the computer a seat"};
  // The computer gets the side the script does not play: --take left seats it on the right, --take
  // right on the left, and --take both leaves both seats to the script. Done after the check on a
  // headless replay's seats, which looks at what --cpu asked for.
  if (taking) {
    o.cpu.left = o.take == Options::Take::kRight;
    o.cpu.right = o.take == Options::Take::kLeft;
  }
  if (maxGameTimeGiven && !o.headless)
    return Failure{"--max-game-time bounds a headless run: add --headless"};
  if (o.relay && o.netRole == NetRole::kNone)
    return Failure{
        "--relay meets two players by a game code: it goes with --host, --join or "
        "--watch"};
  if (o.netRole != NetRole::kNone && !o.replay.empty())
    return Failure{"--replay plays a recorded run alone: it takes no --host, --join or --watch"};
  // Stops a joiner or viewer from typing a tail that would then not be the one the game runs with.
  if ((o.netRole == NetRole::kJoin || o.netRole == NetRole::kWatch) && !tail.empty())
    return Failure{"the host's command tail is the game's: --join and --watch take none"};
  // The joiner adopts the host's tail from the welcome, which carries a PC's
  // longest: refused here, a longer one would reach the joiner as a bad message.
  if (o.netRole == NetRole::kHost && o.commandTail.size() > kMaxTail)
    return Failure{"a command tail played online holds at most " + std::to_string(kMaxTail) +
                   " characters, this one " + std::to_string(o.commandTail.size())};
  if ((o.inputDelay || o.measuredDelay) && o.netRole != NetRole::kHost &&
      o.netRole != NetRole::kJoin)
    return Failure{
        "--input-delay holds a player's keys back online: it goes with --host or --join"};
  if (patienceGiven && o.netRole == NetRole::kNone)
    return Failure{
        "--patience waits for a silent connection: it goes with --host, --join or --watch"};
  // A headless run is the same every time: where a script's key lands in a
  // fight with rollback would follow which looks were guesses (the script
  // types once the keyboard is empty, and a guess lacks the other's keys).
  if (o.headless && !rollbackGiven) o.rollback = 0;
  // Looks at the seats and not at given.cpu, so --watch with --cpu none passes: it asks for nobody
  // to play.
  if (o.netRole == NetRole::kWatch && (keys || keysFile || o.cpu.left || o.cpu.right))
    return Failure{"a viewer types nothing into the game: --watch takes no key script or --cpu"};
  // A script or a recording is required because either one gives the run an end. --cpu alone does
  // not satisfy this, although it does for --sync-test below.
  if (!o.video.empty() && (!o.headless || (!keys && !keysFile && o.replay.empty())))
    return Failure{
        "--video records a headless run of a key script or a recording: add "
        "--headless and --keys, --keys-file or --replay"};
  if (o.syncTest > 0 &&
      (!o.headless || (!keys && !keysFile && o.replay.empty() && !o.cpu.left && !o.cpu.right)))
    return Failure{
        "--sync-test runs a headless run again from its places: add --headless and --keys, "
        "--keys-file, --cpu or --replay"};
  // Stretches played twice would reach a recording, a sound file or the other player twice as
  // well. --screenshot is not among the refused outputs.
  if (o.syncTest > 0 && (!o.record.empty() || !o.wav.empty() || !o.video.empty() ||
                         o.netRole != NetRole::kNone || o.from || o.to))
    return Failure{
        "--sync-test plays stretches twice: it takes no --record, --wav, --video, --from, --to "
        "or online play"};
  // Comes before the two checks below, which can therefore take for granted that a replay is there
  // whenever from or to is set.
  if ((o.from || o.to) && o.replay.empty())
    return Failure{
        "--from and --to pick a stretch of a replay (headless: its outputs'): add --replay"};
  if (o.to && !o.headless)
    return Failure{"--to ends a headless replay: add --headless (a window's starts at --from)"};
  // Equal times are refused too, since a stretch from 42.5 to 42.5 holds nothing. Either one alone
  // is fine.
  if (o.from && o.to && *o.to <= *o.from) return Failure{"--to must come after --from"};
  // The place where the video's own limit applies: --scale 8 passed the loop and is good for a
  // window, but not together with --video.
  if (!o.video.empty() && o.scale > VideoWriter::kMaxScale)
    return Failure{"--scale for a video goes up to " + std::to_string(VideoWriter::kMaxScale)};
  if (o.noConfig && !o.config.empty())
    return Failure{"--config and --no-config cannot both be given"};
  // Both entries are listed even when their option was not given, with an empty path, so
  // CheckOutputPaths must be able to meet an empty input. The list is used again for the script's
  // screenshots further down.
  std::vector<OutputPath> inputs = {{"--replay", o.replay}, {"--config", o.config}};
  if (keysFile) inputs.push_back({"--keys-file", *keysFile});
  // Made before the script file is opened, so that an output naming an input is refused while
  // nothing has been read.
  if (Parsed<> outputs = CheckOutputPaths(o.Outputs(), inputs); !outputs)
    return Failure{outputs.Error()};
  // The script is read last, once every word is known to be good: a FIFO
  // may keep the program waiting for its writer.
  if (keysFile) {
    // The function at the end lets a signal break off the wait for a pipe's writer; without it
    // Ctrl+C could not end a run stuck here.
    Parsed<std::string> text =
        ReadInputFile(*keysFile, kMaxKeyScriptBytes, "key script", [] { return EndSignal() != 0; });
    // A read that fails while a signal is pending is put down to the signal and gives no error
    // message. A script that was read whole goes on to be parsed even if a signal has come.
    if (!text && EndSignal()) {
      o.endNow = true;  // the run ends before it began, as a signal ends it
      return o;
    }
    if (!text) return Failure{text.Error()};
    // From here a script from a file and one from the command line take the same path.
    keys = std::move(*text);
  }
  if (keys) {
    Parsed<KeyScript> script = ParseKeyScript(*keys);
    // A script file's bytes are shown escaped, never sent to the terminal.
    if (!script) return Failure{EscapeBytes(script.Error())};
    o.script = std::move(*script);
    // The script's screenshots are outputs too (one may be written again).
    for (size_t i = 0; i < o.script.size(); ++i) {
      // Paths in <shot> are known only once the script is parsed, so they could not join the check
      // above. Each is checked in a list of its own, against the inputs alone, which is why a
      // script may name the same file twice but may not overwrite the replay, the settings or its
      // own script file.
      const ScriptItem item = o.script[i];
      if (item.kind != ScriptItem::Kind::kShot) continue;
      if (Parsed<> shot = CheckOutputPaths({{"<shot>", std::string(item.path)}}, inputs); !shot)
        return Failure{EscapeBytes(shot.Error())};
    }
  }
  return o;
}

}  // namespace vx
