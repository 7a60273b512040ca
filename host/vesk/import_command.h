// `vesk import`: one import of the given files through the plug-in, each
// output the host creates written to a file of its own.
#pragma once

#include <string>
#include <vector>

namespace vesk::tool {

struct IMPORT_OPTIONS {
    std::string output_folder = ".";
    std::string plugin;  // empty: the plug-in beside the tool
    bool force = false;
    std::vector<std::string> files;
};

// Runs the import; answers the exit status: 0 success, 1 when the import
// failed or a file could not be read.
int run_import(const IMPORT_OPTIONS& options);

// The request's folder and names for a list of paths, as a host's file
// dialog gives them: the deepest folder that holds all files, and each
// file's path relative to it. False when the files share no folder.
struct REQUEST_FILES {
    std::string folder;
    std::vector<std::string> names;
};
bool split_request_files(const std::vector<std::string>& paths, REQUEST_FILES& request);

}  // namespace vesk::tool
