// The browser has no files: a script's <shot> is noted on the console and
// skipped, and nothing is read back.
#include <emscripten.h>

#include "platform/png.h"

namespace vx {

void WritePng(const Screen&, const std::string& path) {
  EM_ASM({ console.info('vexaroon: no screenshot files in the browser: ' + UTF8ToString($0)); },
         path.c_str());
}

bool ReadPng(const std::string&, std::vector<uint8_t>&, int&, int&) {
  return false;
}

}  // namespace vx
