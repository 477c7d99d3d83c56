// vexaroon [/skip] [options]
#include <iostream>
#include <string>
#include <vector>

#include "hosts/common/options.h"
#include "hosts/common/process.h"
#include "hosts/common/session.h"
#include "hosts/common/settings.h"
#include "hosts/net/by_code.h"

int main(int argc, char** argv) {
  vx::PrepareProcess();
  std::vector<std::string> args(argv + 1, argv + argc);
  vx::Parsed<vx::Options> options = vx::ParseOptions(args);
  if (!options) {
    vx::PrintError(options.Error());
    return 2;
  }
  if (options->endNow) {
    std::cout << options->exitText;
    return 0;
  }
  vx::ApplySettings(*options);
  if (options->endNow) return 0;
  // The relay may be the settings': only now is the network chosen.
  if (vx::Parsed<> net = vx::ChooseNetwork(*options); !net) {
    vx::PrintError(net.Error());
    return 2;
  }
  // The settings file is an input too, and the window may write it.
  if (vx::Parsed<> clash =
          vx::CheckOutputPaths(options->Outputs(), {{"the settings file", options->settingsFile}});
      !clash) {
    vx::PrintError(clash.Error());
    return 2;
  }
  if (options->headless) return vx::RunHeadless(*options);
#ifdef VX_HAVE_SDL
  return vx::RunWindow(*options);
#else
  vx::PrintError("this build has no window; run with --headless");
  return 1;
#endif
}
