// vexaroon-relay's command line.
#pragma once

#include <string>
#include <vector>

#include "hosts/net/transport.h"
#include "platform/parsed.h"
#include "relay/rooms.h"

namespace vx {

struct RelayOptions {
  Endpoint listen{"", kDefaultRelayPort};
  RelayLimits limits;
  // ENet's peer slots (--peers): connections of native games at once, each
  // some 400 bytes made at start; the pages' are counted by the system's
  // descriptors.
  int peers = 4000;
  bool help = false;
  bool version = false;
};

// The options after the program's name, or the one line saying what is
// wrong (printed as "vexaroon-relay: ...", exit code 2).
Parsed<RelayOptions> ParseRelayOptions(const std::vector<std::string>& args);

extern const char* const kRelayHelp;

}  // namespace vx
