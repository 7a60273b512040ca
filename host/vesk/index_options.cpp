// Choosing and opening the commands' index.
#include "index_options.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include "convert_engine.h"

namespace vesk::tool {

// The option keeps a reference to `index_file`, so the string has to outlive the parsing of the
// command line.
void add_index_option(CLI::App* command, std::string& index_file) {
    command->add_option("--index", index_file,
                        "The index of the paths (SQLite, on a local disk), made or brought up to date; default: "
                        "one for these paths in the user's cache folder");
}

// A file the user named is taken as it is and keeps `replace_foreign` false, so a mistyped --index
// does not give leave to replace some other file.
INDEX_CHOICE choose_index(const std::vector<std::string>& paths, const std::string& given) {
    INDEX_CHOICE choice;
    if (!given.empty()) {
        choice.file = given;
        return choice;
    }
    // Where no default file can be named, the path comes back empty and the note holds the reason.
    choice.file = index::default_index_path(paths, choice.note);
    choice.replace_foreign = true;
    return choice;
}

// Ends in one of three ways: files backed by the chosen index, files in memory only after a line
// on stderr, or null when `required` is set.
std::unique_ptr<index::INDEXED_FILES> open_indexed_files(const std::vector<std::string>& paths,
                                                         const std::string& given, bool required) {
    auto files = std::make_unique<index::INDEXED_FILES>(paths);
    const INDEX_CHOICE choice = choose_index(paths, given);
    std::string note, error;
    // The note becomes the error, so that a missing file name and a failed attach share the two
    // exits below.
    if (choice.file.empty()) {
        error = choice.note;
    } else if (files->attach(choice.file, choice.replace_foreign, note, error)) {
        if (!note.empty()) std::fprintf(stderr, "vesk: %s\n", note.c_str());
        // Entries that cannot be loaded do not end the command: the index stays attached and the
        // files are answered all the same, without `required` being looked at.
        if (!files->load(error)) {
            std::fprintf(stderr, "vesk: %s: cannot be read: %s; the recordings are read again\n",
                         choice.file.c_str(), error.c_str());
        }
        return files;
    }
    if (required) {
        std::fprintf(stderr, "vesk: %s\n", error.c_str());
        return nullptr;
    }
    std::fprintf(stderr, "vesk: %s; the index is kept in memory only\n", error.c_str());
    return files;
}

// Only chooses the index's file and passes it on; it is neither opened nor loaded here, so the one
// failure reported is having no file name at all.
serve::INDEX_OPTIONS served_index_options(const std::vector<std::string>& paths, const streams::NAME_OPTIONS& names,
                                          scan::STATION_FROM station_from, const std::string& given) {
    serve::INDEX_OPTIONS options;
    options.paths = paths;
    options.names = names;
    options.station_from = station_from;
    options.jobs = mseed::default_jobs();
    const INDEX_CHOICE choice = choose_index(paths, given);
    if (choice.file.empty()) std::fprintf(stderr, "vesk: %s; the index is kept in memory only\n", choice.note.c_str());
    options.index_file = choice.file;
    options.replace_foreign = choice.replace_foreign;
    return options;
}

// Stricter than open_indexed_files: an index that cannot be attached or loaded gives null, since
// the caller can read the recordings directly.
std::unique_ptr<index::INDEXED_FILES> index_of_files(const std::vector<std::string>& files, const std::string& given) {
    std::string file = given;
    bool replace_foreign = false;
    if (file.empty()) {
        // The set sorts the folders and drops repeats, so the order of the files does not matter:
        // b/x, a/y and a/z give a, b.
        std::set<std::string> folders;
        for (const std::string& path : files) {
            const std::filesystem::path parent = std::filesystem::path(path).parent_path();
            // A bare file name has an empty parent path, which stands for the current folder.
            folders.insert(parent.empty() ? "." : parent.string());
        }
        std::string error;
        file = index::default_index_path({folders.begin(), folders.end()}, error);
        std::error_code missing;
        // A default index is used only if it exists already; this function does not start one, and
        // says nothing when there is none. The error_code overload makes a failed check count as
        // absent instead of throwing.
        if (file.empty() || !std::filesystem::exists(file, missing)) return nullptr;
        replace_foreign = true;
    }
    auto indexed = std::make_unique<index::INDEXED_FILES>(files);
    std::string note, error;
    if (!indexed->attach(file, replace_foreign, note, error)) {
        std::fprintf(stderr, "vesk: %s; the recordings are read as they are\n", error.c_str());
        return nullptr;
    }
    if (!note.empty()) std::fprintf(stderr, "vesk: %s\n", note.c_str());
    if (!indexed->load(error)) {
        std::fprintf(stderr, "vesk: %s: cannot be read: %s; the recordings are read as they are\n", file.c_str(),
                     error.c_str());
        return nullptr;
    }
    indexed->update_files(files);
    return indexed;
}

}  // namespace vesk::tool
