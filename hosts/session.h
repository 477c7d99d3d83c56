// What every host does around the game: run it to its end, turn the ways a
// run ends into exit codes, and check the output files up front.
#pragma once

#include <string>

#include "game/game.h"
#include "hosts/options.h"
#include "platform/runtime.h"

namespace vx {

// Runs the whole game on `rt` until it ends. Returns 0 for a normal end, 1
// after a run-time error (printed as one line on stderr).
int RunGame(Runtime& rt);
int RunGame(Game& game);

// Whether a file can be created at `path`, without leaving one behind. On
// failure `error` holds one line for stderr.
bool CheckWritable(const std::string& path, std::string& error);

// CheckWritable for the --screenshot and --wav files given; prints the line
// on failure.
bool CheckOutputs(const Options& options);

// Prints "vexaroon: <message>" on stderr.
void PrintError(const std::string& message);

}  // namespace vx
