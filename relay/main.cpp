// vexaroon-relay: meets two games by a code and carries their messages
// (relay/README.md).
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/process.h"
#include "relay/options.h"
#include "relay/server.h"

int main(int argc, char** argv) {
  vx::PrepareProcess();
  const vx::Parsed<vx::RelayOptions> options =
      vx::ParseRelayOptions(std::vector<std::string>(argv + 1, argv + argc));
  // A failed parse holds no options, so this test comes before they are read. A bad option
  // therefore wins over --help given beside it, and --help wins over --version.
  if (!options) {
    std::fprintf(stderr, "vexaroon-relay: %s\n", options.Error().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(vx::kRelayHelp, stdout);
    return 0;
  }
  if (options->version) {
    std::printf("vexaroon-relay %s\n", VX_VERSION);
    return 0;
  }
  return vx::RunRelay(*options);
}
