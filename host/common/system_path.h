// Windows only: the tools' UTF-8 names as the wide file functions take
// them, and text in the system's code pages.
#pragma once

#if defined(_WIN32)

#include <string>

namespace vesk::tool {

// UTF-8 to UTF-16 and back.
std::wstring wide_text(const std::string& text);
std::string utf8_text(const std::wstring& wide);

// Text in a code page (CP_ACP: the ANSI one) to UTF-16 and back; `exact`,
// when given, says whether the code page spells the text exactly, so that
// the way back gives it again.
std::wstring wide_text(const std::string& text, unsigned code_page);
std::string code_page_text(const std::wstring& wide, unsigned code_page, bool* exact = nullptr);

// The path as the wide file functions take it whatever its length: full,
// with backslashes, in the \\?\ form (\\?\UNC\ for a share).
std::wstring system_path(const std::string& path);

// The system's words for an error code (GetLastError's), in UTF-8, without
// the closing full stop.
std::string system_message(unsigned long code);

}  // namespace vesk::tool

#endif
