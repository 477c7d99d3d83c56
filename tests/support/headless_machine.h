// A Runtime on the headless host (virtual time, no window, no sound device)
// typing a key script, for tests of the services and their pacing.
#pragma once

#include <string>

#include "hosts/headless/headless.h"
#include "platform/runtime.h"

namespace vx {

struct HeadlessMachine {
  explicit HeadlessMachine(const std::string& keys = "", const std::string& tail = "")
      : run(HeadlessOptions(keys, tail)), rt(run.runtime()) {}
  // The next key the script types, waiting (in virtual time) for it.
  std::string NextKey() {
    std::string k;
    while ((k = rt.ReadKey()).empty()) {
    }
    return k;
  }
  HeadlessRun run;
  Runtime& rt;
};

}  // namespace vx
