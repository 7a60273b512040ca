// Where a server listening on an address can be reached from: for a
// wildcard address (0.0.0.0, ::) the machine's own name and its addresses,
// so that the server can print something another machine can open.
#pragma once

#include <string>
#include <vector>

namespace vesk::serve {

// Whether `host` (as given to listen) is reached only from this machine.
bool loopback_only(const std::string& host);
// Whether `host` is a wildcard that listens on every address.
bool any_address(const std::string& host);

// The machine's host name (empty when unknown) and its addresses other
// than the loopback, IPv4 first, for a wildcard `host` of that family
// ("0.0.0.0": IPv4 only, "::": both).
std::string machine_name();
std::vector<std::string> machine_addresses(const std::string& host);

}  // namespace vesk::serve
