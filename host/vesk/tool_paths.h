// Paths as the tool holds them, and as the plug-in's interface carries them.
//
// The tool holds every path as text: UTF-8 on Windows (its arguments come in
// as wide text), the system's own bytes elsewhere. The plug-in's interface is
// 8-bit text in the host's code page (on Windows the ANSI code page, which
// the DLL hands to CreateFileA), so a name reaches the plug-in either spelt in
// that code page or, when the code page cannot spell it, as the file's short
// (8.3) path.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::tool {

// The program's arguments as the tool's text: on Windows the wide command
// line in UTF-8, elsewhere argv as it is.
std::vector<std::string> program_arguments(int argc, char** argv);

// A path from the tool's text, and back.
std::filesystem::path file_path(const std::string& text);
std::string path_text(const std::filesystem::path& path);

// The plug-in's file in the tool's own folder.
std::string plugin_beside_tool();

// The tool's text in the host's 8-bit code page; false when the code page
// cannot spell every character of it exactly.
bool to_host_text(const std::string& text, std::string& host);

// Host text back in the tool's text (characters the code page lacks show
// as the code page shows them).
std::string from_host_text(const std::string& host);

// The full path under which the plug-in's file layer can open the file at
// `path`, in the tool's text: the full path itself when the host code page
// spells it, else its short (8.3) path. Empty, with `error` saying why, when
// the host interface cannot name the file.
std::string plugin_reachable_path(const std::string& path, std::string& error);

// The name the plug-in's file layer opens for `path`, as host text: what
// plugin_reachable_path gives, in the host code page. Empty, with `error`
// saying why, when the host interface cannot name the file.
std::string plugin_file_name_for(const std::string& path, std::string& error);

}  // namespace vesk::tool
