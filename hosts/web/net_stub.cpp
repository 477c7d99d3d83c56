// The browser has no transport for online play yet (a WebSocket or WebRTC
// one would stand here, behind hosts/net/transport.h): the page never asks
// for one, and a request would be refused with this line.
#include "hosts/net/transport.h"
#include "hosts/net/udp_paths.h"

namespace vx {

std::unique_ptr<Transport> ListenOn(const Endpoint&, int, std::string& error) {
  error = "the browser does not play online yet";
  return nullptr;
}

std::unique_ptr<Transport> ConnectTo(const Endpoint&, std::string& error) {
  error = "the browser does not play online yet";
  return nullptr;
}

std::unique_ptr<UdpTransport> ListenAndConnect(const Endpoint&, int, const Endpoint&,
                                               std::string& error) {
  error = "the browser does not play online yet";
  return nullptr;
}

std::vector<std::string> LocalAddresses() {
  return {};
}

}  // namespace vx
