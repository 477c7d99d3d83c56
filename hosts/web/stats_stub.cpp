// The page prints no --stats line (there is no command line to ask for it).
#include "hosts/common/stats.h"

namespace vx {

std::string StatsLine(const RunFigures&) {
  return "";
}

}  // namespace vx
