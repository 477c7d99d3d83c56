// libFuzzer target: a real headless online host session facing peers whose
// every event (connections, messages in any order, before and after the
// handshake, goodbyes) comes from the input (fuzz/online_host.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/online_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vx::fuzz::OnlineHostInput(data, size);
  return 0;
}
