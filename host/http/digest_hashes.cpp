// MD5, SHA-256, HMAC-SHA-256 and constant-time comparison.
#include "digest_hashes.h"

#include <cstring>
#include <vector>

namespace vesk::serve {

namespace {

// Computes MD5, SHA-256 and HMAC-SHA-256 in memory, and gives hex text and a comparison of texts.
// Both hashes pad a copy of the whole message, then run it block by block of 64 bytes through a
// state of 32-bit words, differing in byte order, round function and state size. The HMAC is two
// nested calls of sha256. The functions keep no state between calls, so threads may use them side
// by side. The rotations need a count from 1 to 31, since shifting a 32-bit value by 32 is
// undefined.
uint32_t rotate_left(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }
uint32_t rotate_right(uint32_t value, int bits) { return (value >> bits) | (value << (32 - bits)); }

// The message with the padding both hashes add: 0x80, zeros up to 56 bytes
// past a multiple of 64, then the bit length in 8 bytes, little-endian for
// MD5 and big-endian for SHA-256.
std::vector<uint8_t> padded(std::string_view message, bool big_endian) {
    std::vector<uint8_t> bytes(message.begin(), message.end());
    const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
    // This byte is added even when the message already ends on a block boundary. A message of 55
    // bytes still fits one block (55 + 1 + 8 = 64), while one of 56 bytes is padded to 120 and
    // takes two.
    bytes.push_back(0x80);
    while (bytes.size() % 64 != 56) bytes.push_back(0);
    // The loop counts from the lowest byte for MD5 and from the highest for SHA-256.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(bits >> (big_endian ? 56 - 8 * i : 8 * i)));
    return bytes;
}

}  // namespace

// Each block's 64 steps work on copies of the four state words, which are then added back, so
// every block depends on all those before it.
MD5_SUM md5(std::string_view message) {
    // Per-round shifts and the constants floor(abs(sin(i + 1)) * 2^32).
    static constexpr int shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    static constexpr uint32_t sines[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const std::vector<uint8_t> bytes = padded(message, false);
    for (std::size_t block = 0; block < bytes.size(); block += 64) {
        uint32_t words[16];
        for (int i = 0; i < 16; ++i) {
            const uint8_t* at = &bytes[block + 4 * i];
            // MD5 reads its words lowest byte first, assembled by shifts so that the host's byte
            // order does not matter.
            words[i] = uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            // Each quarter has its own mixing function and its own order of reading the 16 words.
            // Step 17, for example, reads word (5 * 17 + 1) % 16 = 6, and step 32 reads word (3 *
            // 32 + 5) % 16 = 5.
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The old d is saved because it becomes a only after the sum below has used the
            // present a.
            const uint32_t next = d;
            d = c;
            c = b;
            // `c` already holds the old b, so b may be overwritten here. The sums wrap modulo
            // 2^32, as the algorithm requires.
            b = b + rotate_left(a + f + sines[i] + words[g], shifts[i]);
            a = next;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
    MD5_SUM sum;
    // The digest goes out lowest byte first, matching the way the words were read: byte 5 is bits
    // 8 to 15 of state[1].
    for (int i = 0; i < 16; ++i) sum[i] = static_cast<uint8_t>(state[i / 4] >> (8 * (i % 4)));
    return sum;
}

// Follows the same block scheme as md5, with eight state words and big-endian order, and stretches
// each block to 64 words before the rounds.
SHA256_SUM sha256(std::string_view message) {
    // The first 32 bits of the fractional parts of the cube roots of the
    // first 64 primes.
    static constexpr uint32_t rounds[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const std::vector<uint8_t> bytes = padded(message, true);
    for (std::size_t block = 0; block < bytes.size(); block += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            const uint8_t* at = &bytes[block + 4 * i];
            w[i] = uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | uint32_t{at[3]};
        }
        // Each further word is made from four earlier ones, so the loop must run upwards: word 16
        // comes from words 0, 1, 9 and 14.
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
            // Takes the bit of f where e is 1 and that of g where e is 0.
            const uint32_t choose = (e & f) ^ (~e & g);
            const uint32_t t1 = h + s1 + choose + rounds[i] + w[i];
            const uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
            // Each bit is the value that at least two of a, b and c have.
            const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
            const uint32_t t2 = s0 + majority;
            // The variables move down one place from h to a, and the order matters: each is copied
            // before it is overwritten, and e takes the old d before d changes. Both temporaries
            // were computed from the old values.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    SHA256_SUM sum;
    // Highest byte first, so byte 0 is the top byte of state[0].
    for (int i = 0; i < 32; ++i) sum[i] = static_cast<uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
    return sum;
}

// Hashes the key block and message, then hashes a second key block with that result.
SHA256_SUM hmac_sha256(std::string_view key, std::string_view message) {
    std::string block(64, '\0');
    // A key longer than a block is replaced by its 32-byte hash; a shorter one is used as it is.
    // Either way the rest of the block stays zero. A key of exactly 64 bytes fills it without
    // hashing.
    if (key.size() > 64) {
        const SHA256_SUM short_key = sha256(key);
        std::memcpy(block.data(), short_key.data(), short_key.size());
    } else {
        std::memcpy(block.data(), key.data(), key.size());
    }
    std::string inner = block, outer = block;
    for (char& c : inner) c = static_cast<char>(c ^ 0x36);
    for (char& c : outer) c = static_cast<char>(c ^ 0x5c);
    // The inner sum is appended as 32 raw bytes, not as hex.
    const SHA256_SUM inner_sum = sha256(inner.append(message));
    outer.append(reinterpret_cast<const char*>(inner_sum.data()), inner_sum.size());
    return sha256(outer);
}

std::string hex_text(const uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // The high half of the byte comes first, so 0xaf gives "af".
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

bool same_secret(std::string_view a, std::string_view b) {
    const std::size_t longest = a.size() > b.size() ? a.size() : b.size();
    // A difference in length alone already makes the texts unequal; otherwise a shorter text would
    // match one that only adds zero bytes.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < longest; ++i) {
        const unsigned x = i < a.size() ? static_cast<uint8_t>(a[i]) : 0u;
        const unsigned y = i < b.size() ? static_cast<uint8_t>(b[i]) : 0u;
        // Differences are gathered with OR and there is no early exit, so the number of steps
        // depends on the lengths only.
        difference |= x ^ y;
    }
    return difference == 0;
}

}  // namespace vesk::serve
