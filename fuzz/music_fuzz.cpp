// libFuzzer target: music strings as the speaker's interpreter reads them.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::fuzz::MusicInput(data, size);
  return 0;
}
