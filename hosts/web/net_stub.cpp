// The page plays no online game: it has no ENet and no sockets (a browser
// offers neither), so listening and connecting fail with a line, and the
// page never asks for either (it has no --host or --join).
#include "hosts/net/transport.h"

namespace vx {

std::unique_ptr<Transport> ListenOn(const Endpoint&, int, std::string& error) {
  error = "online play is not in the browser";
  return nullptr;
}

std::unique_ptr<Transport> ConnectTo(const Endpoint&, std::string& error) {
  error = "online play is not in the browser";
  return nullptr;
}

std::vector<std::string> LocalAddresses() {
  return {};
}

}  // namespace vx
