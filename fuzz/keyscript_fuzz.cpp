// libFuzzer target: key scripts as every host reads them.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::fuzz::KeyScriptInput(data, size);
  return 0;
}
