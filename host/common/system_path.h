// Windows only: the tools' UTF-8 names as the wide file functions take them.
#pragma once

#if defined(_WIN32)

#include <string>

namespace vesk::tool {

// UTF-8 to UTF-16 and back.
std::wstring wide_text(const std::string& text);
std::string utf8_text(const std::wstring& wide);

// The path as the wide file functions take it whatever its length: full,
// with backslashes, in the \\?\ form (\\?\UNC\ for a share).
std::wstring system_path(const std::string& path);

// The system's words for an error code (GetLastError's), in UTF-8, without
// the closing full stop.
std::string system_message(unsigned long code);

}  // namespace vesk::tool

#endif
