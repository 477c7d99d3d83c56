// A video module as another build of the game would make it: its table has
// another interface number and nothing the program could call. The video
// tests put it beside a copy of the program, which must refuse it.
#include "hosts/common/video_module.h"

namespace {

vx::VideoModule Stale() {
  vx::VideoModule table{};
  table.interface = vx::kVideoModuleInterface + 1;
  table.size = sizeof table;
  return table;
}

const vx::VideoModule kStale = Stale();

}  // namespace

extern "C" __attribute__((visibility("default"))) const vx::VideoModule* vexaroon_video_module() {
  return &kStale;
}
