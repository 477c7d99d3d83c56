/*
 * Turns the relay's command line into RelayOptions, or into a Failure with one line of text at the
 * first thing wrong. ParseRelayOptions starts from the default options and walks the arguments
 * once, from left to right, each option overwriting its field. The instance and the number of
 * instances depend on each other, so they are compared only after the walk and may come in either
 * order. The help text is kept here as well.
 */
#include "relay/options.h"

#include "platform/numbers.h"

namespace vx {
namespace {

// ENet numbers its peers in 12 bits (ENET_PROTOCOL_MAXIMUM_PEER_ID, 0xFFF).
constexpr int kMaxEnetPeers = 0xFFF;

}  // namespace

// Defaults and bounds are written out by hand: a change to those in RelayLimits, RelayOptions or
// kMaxEnetPeers has to be made in this text too.
const char* const kRelayHelp =
    R"(Usage: vexaroon-relay [--listen ADDRESS:PORT] [OPTION...]

Meets two Vexaroon games by a short code and carries their messages where
no direct path opens between them. A hosted game gets a code (such as
K7QX-2P); the other side types it, and each is told the other's public
address to try a direct path first. Native games talk UDP (ENet), pages a
WebSocket: both on one port number. The relay keeps no game state.

  --listen ADDRESS:PORT  where to listen (default all IPv4 addresses, port 48979);
                         ":PORT" or "PORT" for all addresses
  --instance N           this is instance N (1 to M) of --instances M running
  --instances M          behind one name (default 1 of 1): a code's first
                         symbol names its instance; instance N listens on the
                         name's port + N - 1, where the games look for it
  --rooms N              games held at once (default 10000)
  --room-wait SECONDS    how long a game waits for the other side to come
                         (default 600)
  --per-address N        games held for one address (default 8), and four
                         times as many connections
  --peers N              native connections at once (default 4000, at most 4095)
  --help                 this text
  --version              the version

Bounds: a first word within 5 s,
1,000 messages (256 KiB) a second a connection after a burst of 4,096
(2 MiB), 4,000 messages (2,000 KiB) queued for a connection that reads slowly.
SIGINT or SIGTERM end it (exit code 0); a bad option exits with code 2, a
port it cannot listen on with 1.
)";

Parsed<RelayOptions> ParseRelayOptions(const std::vector<std::string>& args) {
  RelayOptions o;
  int instance = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      // The walk goes on, so a bad option after --help is still reported.
      o.help = true;
      continue;
    }
    if (a == "--version") {
      o.version = true;
      continue;
    }
    const bool valued = a == "--listen" || a == "--instance" || a == "--instances" ||
                        a == "--rooms" || a == "--room-wait" || a == "--per-address" ||
                        a == "--peers";
    if (!valued) return Failure{"unknown option \"" + a + "\" (see --help)"};
    if (i + 1 == args.size()) return Failure{a + " needs a value"};
    // Takes the next argument whatever it looks like: in "--rooms --help" the value is "--help",
    // which then fails as a number.
    const std::string& v = args[++i];
    // Sets out only on success and returns an empty string for it, otherwise the message: "--peers
    // 5000" gives --peers takes a number from 1 to 4095, not "5000".
    auto number = [&](int lo, int hi, int& out) -> std::string {
      const std::optional<int> n = WholeNumber<int>(v, lo, hi);
      if (!n)
        return a + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
               ", not \"" + v + "\"";
      out = *n;
      return "";
    };
    std::string problem;
    if (a == "--listen") {
      Parsed<Endpoint> at = ParseEndpoint(v, true);
      if (!at) return Failure{"--listen: " + at.Error()};
      if (at->port == 0) return Failure{"--listen needs a port from 1 to 65535"};
      o.listen = *at;
    } else if (a == "--instance") {
      problem = number(1, kMaxRelayInstances, instance);
    } else if (a == "--instances") {
      problem = number(1, kMaxRelayInstances, o.limits.instances);
    } else if (a == "--rooms") {
      // At most half of an instance's codes in use, so a free one is found
      // at once: of 32 instances, each has 2^25 codes.
      problem = number(1, static_cast<int>(kCodeCount / kMaxRelayInstances / 2), o.limits.rooms);
    } else if (a == "--room-wait") {
      int seconds = 0;
      problem = number(1, 24 * 3600, seconds);
      o.limits.roomWaitMs = int64_t{seconds} * 1000;
    } else if (a == "--per-address") {
      problem = number(1, 10000, o.limits.roomsPerAddress);
      // Follows from the rooms, so the ratio of the defaults holds: 8 rooms, 32 connections.
      o.limits.peersPerAddress = 4 * o.limits.roomsPerAddress;
    } else {
      // Only --peers is left here; an option added to the list above without a branch of its own
      // would set the peers.
      problem = number(1, kMaxEnetPeers, o.peers);
    }
    if (!problem.empty()) return Failure{problem};
  }
  // "--instance 2" alone fails, as the instances default to 1.
  if (instance > o.limits.instances)
    return Failure{"--instance " + std::to_string(instance) + " of --instances " +
                   std::to_string(o.limits.instances)};
  o.limits.instance = instance - 1;
  return o;
}

}  // namespace vx
