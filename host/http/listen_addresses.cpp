// The machine's own names and addresses.
#include "listen_addresses.h"

#include <algorithm>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vesk::serve {

namespace {

// The address as text, empty for the loopback, link-local IPv6 and other
// families.
std::string address_text(const sockaddr* address) {
    // INET6_ADDRSTRLEN leaves room for the longest IPv6 text and its terminator, so one buffer
    // serves both families.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const in_addr& v4 = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&v4);
        if (bytes[0] == 127) return {};
        if (!inet_ntop(AF_INET, &v4, text, sizeof text)) return {};
        return text;
    }
    if (address->sa_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&v6);
        static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        if (std::equal(bytes, bytes + 16, loopback)) return {};
        // The mask keeps the top two bits of the second byte, so fe80 to febf match (0xbf & 0xc0
        // is 0x80) and fec0 does not.
        if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80) return {};  // link-local: needs a zone to be opened
        if (!inet_ntop(AF_INET6, &v6, text, sizeof text)) return {};
        // The brackets keep the address's own colons apart from the one before a port.
        return "[" + std::string(text) + "]";
    }
    return {};
}

}  // namespace

bool loopback_only(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool any_address(const std::string& host) { return host == "0.0.0.0" || host == "::" || host == "[::]"; }

std::string machine_name() {
    char name[256] = {};
    // The last byte is held back and stays zero, so even a name cut off at the limit is
    // terminated.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::vector<std::string> machine_addresses(const std::string& host) {
    const bool with_v6 = host != "0.0.0.0";
    std::vector<std::string> v4, v6;
    const auto take = [&](const sockaddr* address) {
        // getifaddrs lists interfaces that have no address with a null pointer.
        if (!address) return;
        const std::string text = address_text(address);
        if (text.empty()) return;
        std::vector<std::string>& list = address->sa_family == AF_INET ? v4 : v6;
        if (address->sa_family == AF_INET6 && !with_v6) return;
        if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
    };
#if defined(_WIN32)
    // The addresses the machine's own name resolves to: Windows answers
    // with those of every adapter.
    const std::string name = machine_name();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the resolver from repeating each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (!name.empty() && getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
        for (const addrinfo* at = found; at; at = at->ai_next) take(at->ai_addr);
        freeaddrinfo(found);
    }
#else
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (const ifaddrs* at = interfaces; at; at = at->ifa_next) take(at->ifa_addr);
        freeifaddrs(interfaces);
    }
#endif
    // Within each family the order stays the one in which the system listed the addresses.
    v4.insert(v4.end(), v6.begin(), v6.end());
    return v4;
}

}  // namespace vesk::serve
