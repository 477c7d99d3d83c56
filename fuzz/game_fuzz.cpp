// libFuzzer target: the whole game from its first screen, typed at by the input.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::fuzz::GameInput(data, size);
  return 0;
}
