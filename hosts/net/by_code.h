// Play by a game code: `--host --relay ADDRESS:PORT` opens a room on the
// relay (vexaroon-relay, relay/) and says its code, `--join CODE` and
// `--watch CODE` enter it. The choice is made here, where the options
// become the game's `Network`: the session and `OnlinePlay` see a
// `Transport` like any other, its peers the room's other sides.
#pragma once

#include <optional>
#include <string_view>

#include "hosts/common/options.h"

namespace vx {

// A relay's address as the player names it, "HOST[:PORT]" (the port
// kDefaultRelayPort if not given).
Parsed<Endpoint> ParseRelayEndpoint(std::string_view text);

// A game code where --join and --watch take an address: as it is shown,
// "K7QX-2P" (either case, the dash in its place), which no host name a
// player types looks like. Nullopt for anything else.
std::optional<uint32_t> CodeOf(std::string_view text);

// Once the options and the settings are read: with a relay named, the
// host's and a guest's transports go through it (`options.network`). One
// usage line where the options do not go together (a code and no relay).
Parsed<> ChooseNetwork(Options& options);

}  // namespace vx
