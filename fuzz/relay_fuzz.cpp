// libFuzzer target: what a relay's peers send it, into its rooms.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::fuzz::RelayInput(data, size);
  return 0;
}
