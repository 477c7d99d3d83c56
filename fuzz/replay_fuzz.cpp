// libFuzzer target: recordings (.vxr) as --replay reads them, and those that
// play within a bound of steps played back headless.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::fuzz::ReplayInput(data, size);
  return 0;
}
