// Output files (screenshots, sound recordings) appear complete or not at all:
// each is written beside its target and renamed over it at the end.
#pragma once

#include <string>

namespace vx {

// Why nothing should be renamed over `path`, or "" when it may be. Only a
// regular file (or nothing) may stand there: renaming over /dev/null or a
// directory would replace it instead of writing into it.
std::string OutputTargetProblem(const std::string& path);

}  // namespace vx
