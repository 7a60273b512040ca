// The recordings under the paths a scan is given: files as they are named,
// and folders searched through their subfolders for the names of the
// plug-in's file filter, *.0?? to *.9??.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::scan {

// Whether a file name passes the plug-in's file filter: its extension has
// three characters, the first of them a decimal digit.
bool is_recording_name(const std::string& file_name);

struct PATH_ERROR {
    std::string path;
    std::string reason;
};

struct ARCHIVE_FILES {
    std::vector<std::string> files;  // sorted, each file once however it was reached
    std::vector<PATH_ERROR> errors;  // a path that does not exist, a folder that cannot be listed
    int64_t other_files = 0;         // files in the folders whose names do not pass the filter
};

// Collects the recordings of `paths`. A file named on its own is taken
// whatever its name; in a folder, every entry whose name passes the filter
// is taken, whatever it is (so that a named pipe among the recordings is
// reported, not passed over); links to folders are not followed.
ARCHIVE_FILES find_recordings(const std::vector<std::string>& paths);

}  // namespace vesk::scan
