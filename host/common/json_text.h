// Texts for JSON, which must be UTF-8: names that are not (a file name
// copied from a machine with another code page) are carried legibly, with
// each stray byte written as \xHH, and losslessly, with the name's bytes in
// hexadecimal beside it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vesk::tool {

// Whether `text` is well-formed UTF-8.
bool is_utf8(const std::string& text);

// `text` with every byte that is not part of a well-formed UTF-8 sequence
// written as \xHH (upper-case hexadecimal).
std::string legible_text(const std::string& text);

// Sets `key` to the legible name and, when the name is not UTF-8, `key`_hex
// to its bytes in lower-case hexadecimal.
void put_name(nlohmann::ordered_json& object, const std::string& key, const std::string& name);

}  // namespace vesk::tool
