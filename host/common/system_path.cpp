// UTF-8 names for the wide file functions of Windows.
#include "system_path.h"

#if defined(_WIN32)

#include <windows.h>

namespace vesk::tool {

// Converts names between UTF-8, code pages and the UTF-16 of the Windows calls, and builds on that
// for long paths and error messages. Both directions work in two passes: the first call measures,
// the second fills a buffer of that size. A conversion that fails gives an empty string.
std::wstring wide_text(const std::string& text, unsigned code_page) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string code_page_text(const std::wstring& wide, unsigned code_page, bool* exact) {
    if (exact != nullptr) *exact = true;
    if (wide.empty()) return {};
    // Exactness is asked of the code page where it can answer (not of
    // UTF-8) and checked by the way back in any case.
    const bool ask = exact != nullptr && code_page != CP_UTF8 && !(code_page == CP_ACP && GetACP() == CP_UTF8);
    // Without this flag a character the code page lacks could turn into a similar one without
    // being reported as replaced.
    const DWORD flags = ask ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL defaulted = FALSE;
    const int length = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, ask ? &defaulted : nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                            nullptr, ask ? &defaulted : nullptr);
    // The way back also catches replacements where the code page was not asked, such as an
    // unpaired surrogate converted to UTF-8.
    if (exact != nullptr) *exact = length > 0 && !defaulted && wide_text(text, code_page) == wide;
    return text;
}

std::wstring wide_text(const std::string& text) { return wide_text(text, CP_UTF8); }

std::string utf8_text(const std::wstring& wide) { return code_page_text(wide, CP_UTF8); }

std::wstring system_path(const std::string& path) {
    const std::wstring wide = wide_text(path);
    // A path already in this form is returned unchanged, so converting twice does no harm.
    if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    // With no buffer the call returns the length including the closing zero; on success the second
    // call returns it without, hence the resize. A result not below length means the path no
    // longer fits, and the unexpanded name is returned.
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return wide;
    std::wstring full(length, L'\0');
    const DWORD used = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (used == 0 || used >= length) return wide;
    full.resize(used);
    // substr(2) drops the share's two backslashes: \\server\data becomes \\?\UNC\server\data.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string system_message(unsigned long code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, so it is copied first and then released with LocalFree.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) LocalFree(text);
    // System messages usually end in a full stop and a line break; both go, so the text can stand
    // within a sentence.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.'))
        wide.pop_back();
    return wide.empty() ? "system error " + std::to_string(code) : utf8_text(wide);
}

}  // namespace vesk::tool

#endif
