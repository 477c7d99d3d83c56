// The pictures a display shows in a run of a key script, as the window's
// present pacer lets them through (at most one a refresh, each change within
// a refresh of the look that follows it), played by the headless runner in
// virtual time: one line a picture, "MILLISECONDS DIGEST", the game's clock
// when the display took it and FrameDigest of its pixels. The browser test
// (web/test/frames.mjs) compares the page's presents with them.
//
//   vexaroon_frames KEY_SCRIPT
#include <cinttypes>
#include <cstdio>

#include "hosts/common/display_tracker.h"
#include "hosts/headless/headless.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vexaroon_frames KEY_SCRIPT\n", stderr);
    return 2;
  }
  vx::Parsed<vx::KeyScript> script = vx::ParseKeyScript(argv[1]);
  if (!script) {
    std::fprintf(stderr, "vexaroon_frames: %s\n", script.Error().c_str());
    return 2;
  }
  vx::HeadlessRun run(vx::HeadlessOptions(argv[1], "/skip"));
  run.host().onFrame = [](const vx::Screen& screen, int64_t at) {
    std::printf("%.1f %016" PRIx64 "\n", at * 1000.0 / vx::HeadlessHost::kSampleRate,
                vx::FrameDigest(screen.Pixels(), screen.Height()));
  };
  return run.Run();
}
