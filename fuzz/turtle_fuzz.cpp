// libFuzzer target: turtle strings as the drawing service reads them.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::fuzz::TurtleInput(data, size);
  return 0;
}
