#include "hosts/session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "game/game.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace vx {

int RunGame(Runtime& rt) {
  Game game(rt.screen(), rt);
  return RunGame(game);
}

int RunGame(Game& game) {
  try {
    game.Main();
    return 0;
  } catch (const ProgramExit& exit) {
    return exit.code;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return 1;
  }
}

bool CheckWritable(const std::string& path, std::string& error) {
  // The file is written beside its place and renamed into it at the end; a
  // directory or a device there would only fail (or be replaced) then.
  if (std::string problem = OutputTargetProblem(path); !problem.empty()) {
    error = "cannot write " + path + ": " + problem;
    return false;
  }
  std::string probe = path + ".probe";
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(f);
  std::remove(probe.c_str());
  return true;
}

bool CheckOutputs(const Options& options) {
  std::string error;
  for (const std::string* path : {&options.screenshot, &options.wav}) {
    if (!path->empty() && !CheckWritable(*path, error)) {
      PrintError(error);
      return false;
    }
  }
  return true;
}

void PrintError(const std::string& message) {
  std::cerr << "vexaroon: " << message << std::endl;
}

}  // namespace vx
