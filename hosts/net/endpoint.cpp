/*
 * Converts between an Endpoint and its text. ParseEndpoint first splits the text into host and
 * port by its form (brackets, one colon, or a bare number when listening), then checks each part,
 * and returns a Failure quoting the offending text at the first problem. A missing port leaves the
 * Endpoint's default in place.
 */
#include <algorithm>
#include <charconv>

#include "hosts/net/transport.h"

namespace vx {

std::string Endpoint::Text() const {
  // An IPv6 host gets its brackets back, "::1" with port 7777 giving "[::1]:7777", so
  // ParseEndpoint can read the result.
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return shown + ":" + std::to_string(port);
}

Parsed<Endpoint> ParseEndpoint(std::string_view text, bool listening) {
  Endpoint at;
  const std::string quoted = "\"" + std::string(text) + "\"";
  std::string_view host = text, port;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return Failure{"no \"]\" after the address in " + quoted};
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':'))
      return Failure{"\":PORT\" or nothing may follow the address in " + quoted};
    if (!rest.empty()) port = rest.substr(1);
    if (host.empty()) return Failure{"no address between \"[\" and \"]\" in " + quoted};
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    // First and last colon differ when there are several, as in "::1", where host and port could
    // not be told apart.
    if (text.find(':') != colon)
      return Failure{"an IPv6 address goes in brackets, [ADDRESS]:PORT, not " + quoted};
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  } else if (listening && !text.empty() &&
             text.find_first_not_of("0123456789") == std::string_view::npos) {
    // A bare number is a port when listening; the empty host stands for any local address.
    host = {};
    port = text;
  }
  if (!listening && host.empty()) return Failure{"no host name or address in " + quoted};
  // Digits and dots alone are no name; as an address they would be read as
  // a number (7777 as 0.0.30.97): most likely a port without its host.
  if (!listening && host.find_first_not_of("0123456789.") == std::string_view::npos &&
      std::count(host.begin(), host.end(), '.') != 3)
    return Failure{"give the host's name or address: HOST[:PORT], not " + quoted};
  for (char c : host) {
    // Names and addresses: letters, digits, dots, dashes and an IPv6 colon.
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == ':' || c == '_';
    if (!fits) return Failure{"not a host name or address: " + quoted};
  }
  if (host.size() > 253) return Failure{"a host name is at most 253 characters: " + quoted};
  at.host = std::string(host);
  if (!port.empty()) {
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // An unread tail ("80x") or an overflow fails here. Port 0 passes only when listening, where
    // the system picks a free one.
    if (ec != std::errc() || end != port.data() + port.size() || value < (listening ? 0 : 1) ||
        value > 65535)
      return Failure{"a port is a number from 1 to 65535, not \"" + std::string(port) + "\""};
    at.port = value;
  } else if (text.ends_with(':')) {
    // "host:" leaves the port empty just as "host" does; only the final colon tells them apart.
    return Failure{"no port after \":\" in " + quoted};
  }
  return at;
}

}  // namespace vx
