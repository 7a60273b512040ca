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

// Runs the import; answers the exit status: 0 when every file made or
// continued an output, 1 when one did not (it could not be read, the plug-in
// skipped it, its output could not be written, the batch stopped before it),
// 2 for a file argument that names nothing (empty or only spaces).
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
