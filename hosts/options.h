// The command line: `vexaroon [/skip] [options]`. Words beginning with "--"
// are options for the program; the other words, joined by single blanks, are
// the command tail the game sees.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vx {

struct Options {
  std::string commandTail;  // as the game sees it, before leading blanks go
  bool headless = false;
  std::string keys;        // key script text (--keys, or --keys-file's contents)
  std::string screenshot;  // --screenshot FILE.png at the end of a headless run
  std::string wav;         // --wav FILE.wav
  bool fullscreen = false;
  int scale = 0;  // 0: the largest whole factor that fits
  bool mute = false;
  int volume = 100;            // 0..100
  double repeatDelayMs = 500;  // --repeat DELAY_MS,PER_SECOND
  double repeatPerSecond = 10.9;
  bool stats = false;
  std::string record;  // --record FILE.vxr
  std::string replay;  // --replay FILE.vxr
};

// Parses argv. On a usage error returns nullopt and sets `error` to one line.
// `--help` and `--version` set `exitText` and return nullopt with no error.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error,
                                    std::string& exitText);

// The hosts. Each returns the program's exit code.
int RunHeadless(const Options& options);
int RunWindow(const Options& options);  // hosts/sdl

}  // namespace vx
