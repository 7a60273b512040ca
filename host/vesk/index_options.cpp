// Choosing and opening the commands' index.
#include "index_options.h"

#include <cstdio>

namespace vesk::tool {

void add_index_option(CLI::App* command, std::string& index_file) {
    command->add_option("--index", index_file,
                        "The index of the paths (SQLite, on a local disk), made or brought up to date; default: "
                        "one for these paths in the user's cache folder");
}

INDEX_CHOICE choose_index(const std::vector<std::string>& paths, const std::string& given) {
    INDEX_CHOICE choice;
    if (!given.empty()) {
        choice.file = given;
        return choice;
    }
    choice.file = index::default_index_path(paths, choice.note);
    choice.replace_foreign = true;
    return choice;
}

std::unique_ptr<index::INDEXED_FILES> open_indexed_files(const std::vector<std::string>& paths,
                                                         const std::string& given, bool required) {
    auto files = std::make_unique<index::INDEXED_FILES>(paths);
    const INDEX_CHOICE choice = choose_index(paths, given);
    std::string note, error;
    if (choice.file.empty()) {
        error = choice.note;
    } else if (files->attach(choice.file, choice.replace_foreign, note, error)) {
        if (!note.empty()) std::fprintf(stderr, "vesk: %s\n", note.c_str());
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

}  // namespace vesk::tool
