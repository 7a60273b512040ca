// Names in JSON.
#include "json_text.h"

#include <cstdint>

namespace vesk::tool {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0: no overlong
// forms, no surrogates, nothing past U+10FFFF.
std::size_t sequence_length(const std::string& text, std::size_t at) {
    // char may be signed; without the cast, bytes from 0x80 up could compare as negative numbers.
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length;
    uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms. They fall through
    // to 0, as do continuation bytes standing alone.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Narrowing the second byte is enough to exclude overlong forms (after 0xE0 and 0xF0),
        // surrogates (after 0xED) and values past U+10FFFF (after 0xF4).
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below: a sequence cut off by the end of the text, such as a final
    // E2 82, gives 0.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

}  // namespace

bool is_utf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string legible_text(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string legible;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_length(text, at);
        if (length > 0) {
            legible.append(text, at, length);
            at += length;
            continue;
        }
        // Only one byte is consumed, so reading resumes at the very next one: E2 82 41 becomes
        // \xE2\x82A, and the A survives.
        const auto stray = static_cast<uint8_t>(text[at++]);
        legible += "\\x";
        legible += digits[stray >> 4];
        legible += digits[stray & 0x0F];
    }
    return legible;
}

void put_name(nlohmann::ordered_json& object, const std::string& key, const std::string& name) {
    object[key] = legible_text(name);
    // A backslash already in the name is not escaped, so the legible text alone cannot always be
    // turned back. For the bytes 4D FC the legible name is M\xFC and the hex is 4dfc.
    if (is_utf8(name)) return;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : name) {
        hex += digits[static_cast<uint8_t>(c) >> 4];
        hex += digits[static_cast<uint8_t>(c) & 0x0F];
    }
    object[key + "_hex"] = hex;
}

}  // namespace vesk::tool
