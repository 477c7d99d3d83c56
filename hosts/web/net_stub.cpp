// The page plays no online game (there is no socket to play it through):
// the transport and the wire format the session's online play links
// against, never used, as the page offers no --host, --join or --watch.
#include "hosts/net/protocol.h"
#include "hosts/net/transport.h"

namespace vx {

std::unique_ptr<Transport> ListenOn(const Endpoint&, int, std::string& error) {
  error = "the page plays no online game";
  return nullptr;
}

std::unique_ptr<Transport> ConnectTo(const Endpoint&, std::string& error) {
  error = "the page plays no online game";
  return nullptr;
}

std::vector<std::string> LocalAddresses() {
  return {};
}

std::string Encode(const Message&) {
  return "";
}

Parsed<Message> Decode(std::string_view) {
  return Failure{"the page plays no online game"};
}

}  // namespace vx
