// Finding the recordings of an archive.
#include "archive_files.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace vesk::scan {

namespace fs = std::filesystem;

namespace {

// Adds the recordings of one folder and of its subfolders.
void search_folder(const fs::path& folder, ARCHIVE_FILES& found) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        found.errors.push_back({folder.string(), "cannot be listed: " + error.message()});
        return;
    }
    std::vector<fs::path> subfolders;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            found.errors.push_back({folder.string(), "cannot be listed: " + error.message()});
            break;
        }
        const fs::directory_entry& entry = *entries;
        std::error_code status_error;
        if (entry.is_directory(status_error) && !entry.is_symlink(status_error)) {
            subfolders.push_back(entry.path());
            continue;
        }
        try {
            if (is_recording_name(entry.path().filename().string())) found.files.push_back(entry.path().string());
            else ++found.other_files;
        } catch (const std::exception&) {
            // On Windows, a name the narrow code page cannot spell.
            found.errors.push_back({folder.string(), "holds a file whose name the system's code page cannot spell"});
        }
    }
    for (const fs::path& subfolder : subfolders) search_folder(subfolder, found);
}

}  // namespace

bool is_recording_name(const std::string& file_name) {
    const std::size_t dot = file_name.rfind('.');
    return dot != std::string::npos && file_name.size() - dot == 4 && file_name[dot + 1] >= '0' &&
           file_name[dot + 1] <= '9';
}

ARCHIVE_FILES find_recordings(const std::vector<std::string>& paths) {
    ARCHIVE_FILES found;
    for (const std::string& path : paths) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (status.type() == fs::file_type::not_found) {
            found.errors.push_back({path, "no such file or folder"});
        } else if (status.type() == fs::file_type::directory) {
            search_folder(path, found);
        } else {
            // Anything else is taken as named; the reader says what it is
            // when it is no regular file, or why it cannot be looked at.
            found.files.push_back(path);
        }
    }

    // Each file once: a file named again, or named and inside a folder
    // named too, is kept under the first of its spellings. Paths are
    // compared made absolute and normal without asking the system (links
    // are not resolved: that would cost a call per folder of every path).
    // One folder alone lists each of its files once.
    std::sort(found.files.begin(), found.files.end());
    if (paths.size() < 2) return found;
    std::error_code error;
    const fs::path here = fs::current_path(error);
    std::set<std::string> seen;
    std::vector<std::string> unique;
    for (const std::string& file : found.files) {
        const fs::path key = (here / fs::path(file)).lexically_normal();
        if (seen.insert(key.string()).second) unique.push_back(file);
    }
    found.files = std::move(unique);
    return found;
}

}  // namespace vesk::scan
