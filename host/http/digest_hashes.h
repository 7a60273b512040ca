// The hashes HTTP Digest logins are made of: MD5 (RFC 1321), SHA-256
// (FIPS 180-4) and HMAC-SHA-256 (RFC 2104), written here so that the Linux
// and the static Windows build share one code without a crypto library;
// lowercase hex, and a comparison whose time does not depend on where two
// texts differ.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::serve {

using MD5_SUM = std::array<uint8_t, 16>;
using SHA256_SUM = std::array<uint8_t, 32>;

MD5_SUM md5(std::string_view message);
SHA256_SUM sha256(std::string_view message);
SHA256_SUM hmac_sha256(std::string_view key, std::string_view message);

// Lowercase hex of bytes.
std::string hex_text(const uint8_t* bytes, std::size_t count);
template <std::size_t N>
std::string hex_text(const std::array<uint8_t, N>& bytes) {
    return hex_text(bytes.data(), N);
}

// Whether two texts are equal, looking at every byte of the longer whatever
// the contents, so that the time taken tells nothing of a secret.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace vesk::serve
