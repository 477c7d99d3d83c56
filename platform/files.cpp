#include "platform/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vx {

std::string OutputTargetProblem(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "";  // nothing there yet
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  return "";
}

}  // namespace vx
