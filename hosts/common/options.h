// The command line: `vexaroon [/skip] [options]`. Words beginning with "--"
// (and -h, -V) are options for the program; the other words, joined by single
// blanks, are the command tail the game sees. An option's value follows it as
// the next word or after "=" (`--scale 3`, `--scale=3`).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/cpu_player.h"
#include "hosts/common/key_map.h"
#include "hosts/net/transport.h"
#include "platform/files.h"
#include "platform/keyscript.h"
#include "platform/parsed.h"

namespace vx {

struct Options {
  std::string commandTail;  // as the game sees it, before leading blanks go
  bool headless = false;
  KeyScript script;        // --keys, or --keys-file's contents, parsed
  std::string screenshot;  // --screenshot FILE.png at the end of a headless run
  std::string wav;         // --wav FILE.wav
  std::string video;       // --video FILE.mp4|.webm|.gif of a headless scripted run
  bool fullscreen = false;
  int scale = 0;  // 0: the largest whole factor that fits (a video: 2)
  bool mute = false;
  int volume = 100;            // 0..100
  double repeatDelayMs = 500;  // --repeat DELAY_MS,PER_SECOND
  double repeatPerSecond = 10.9;
  bool stats = false;
  bool showKeys = false;  // --show-keys: the fighters' keys shown beside the picture
  std::string record;     // --record FILE.vxr
  std::string replay;     // --replay FILE.vxr
  // --from / --to SECONDS of game time: a headless replay's outputs cover
  // that stretch only, and the run ends at --to.
  std::optional<double> from, to;
  // --take left|right|both: headless, the key script takes over a replay at
  // --from and plays those seats, the computer the other (--take both: none).
  enum class Take : uint8_t { kNone, kLeft, kRight, kBoth };
  Take take = Take::kNone;
  // Where there are no files (the page): record into memory, and replay a
  // recording's text.
  bool recordInMemory = false;
  std::string replayText;
  std::string replayName = "replay";  // the recording's name in its messages
  std::string config;                 // --config FILE: the settings file instead of the usual one
  bool noConfig = false;              // --no-config: no settings file at all
  // What the command line gave: it wins over the settings for this run.
  struct Given {
    bool scale = false, fullscreen = false, mute = false, volume = false, repeat = false;
    bool cpu = false, cpuLevel = false;
  } given;
  // From the settings (hosts/common/settings.h): the file the window saves the
  // player's changes in (empty: none), and the keys moved to other keys.
  std::string settingsFile;
  KeyMap keyMap;
  // The program ends at once with code 0 after printing `exitText` on
  // stdout: --help, --version, or a signal while --keys-file was being read.
  bool endNow = false;
  std::string exitText;

  // Every file the run writes at its end, by the option that named it; the
  // ones not given are left out. A new output option adds itself here, and
  // the usage rules and the up-front check cover it.
  std::vector<OutputPath> Outputs() const;
  CpuConfig cpu;  // --cpu, --cpu-level, --cpu-seed, --matches
  // --max-game-time: a headless run ends (code 1) once a fight has gone on
  // this long in game time without a knockout, as one that can no longer
  // end would. An hour: a fight between the slowest levels takes minutes.
  static constexpr int kDefaultMaxGameSeconds = 60 * 60;
  int maxGameSeconds = kDefaultMaxGameSeconds;
  // Online play: --host [[ADDRESS:]PORT], --join HOST[:PORT]|CODE, --watch
  // HOST[:PORT]|CODE, and the host's --viewers N.
  NetRole netRole = NetRole::kNone;
  Endpoint netAt;
  Network network;  // ENet's; tests give one of their own
  // --relay ADDRESS[:PORT] (or the settings' relay): the host opens a room
  // there and says its code; --join and --watch with a code (`netCode`)
  // find the game there (hosts/net/by_code.h).
  std::optional<Endpoint> relay;
  std::optional<uint32_t> netCode;
  int viewers = kDefaultViewers;
  // A fight online acts on this side's keys at once and runs the passes
  // again when the other's differ (--rollback N looks at most; 0: lockstep);
  // the host's --input-delay N fixes the delay the round trip would choose.
  // A headless host fixes the screens' delay too (kHeadlessInputDelay),
  // unless --input-delay auto measures it as a window does.
  int rollback = kDefaultRollback;
  std::optional<int> inputDelay;
  bool measuredDelay = false;
  // --sync-test N (hosts/common/sync_test.h): at every place, N looks on,
  // back, and the same N looks again; 0: none.
  static constexpr int kMaxSyncLooks = 600;  // ten seconds of a fight's looks
  int syncTest = 0;
  // --patience S: the other side silent this long is gone; a shorter
  // outage freezes the game, which goes on where it stood.
  int patienceMs = kDefaultPatienceMs;
};

// Parses argv, reading and parsing the key script once. A usage error is the
// one line to print (exit code 2).
Parsed<Options> ParseOptions(const std::vector<std::string>& args);

// The hosts. Each returns the program's exit code.
int RunHeadless(const Options& options);
int RunWindow(const Options& options);  // hosts/sdl

}  // namespace vx
