// The relay's network: ENet on a UDP port for native games, libwebsockets on
// the TCP port of the same number for pages, in one thread: lws's loop,
// which also watches ENet's socket and the end signals (Debian's lws has no
// outside poll loop). What the peers say goes to `Rooms`.
#pragma once

#include "relay/options.h"

namespace vx {

// Serves until SIGINT or SIGTERM (0); 1 with one line on stderr where it
// cannot listen.
int RunRelay(const RelayOptions& options);

}  // namespace vx
