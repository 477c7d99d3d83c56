// libFuzzer target: the messages of online play as a peer sends them.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::fuzz::ProtocolInput(data, size);
  return 0;
}
