// Output files that are never seen half-written: each is written under a
// temporary name of its own beside its final name (created exclusively, so
// two runs never share one), and put in place once complete without ever
// replacing a file that another run put there meanwhile. A file that is
// replaced or appended to is put in place only if it is still the very file
// this run found (same file, and for an append the same size and time of
// change); otherwise the run's file is dropped and the other run's kept.
//
// Paths are the tool's text: on Windows UTF-8, opened with the wide file
// functions as full paths of the \\?\ form, so that no name is cut down to
// the ANSI code page and no path is held to 260 characters.
#pragma once

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::mseed {

// What to do with a file already at an output's final name.
enum class EXISTING {
    refuse,   // nothing: the output is an error
    replace,  // --force
    append,   // --append: the new records follow the existing ones
    same,     // kept where it holds exactly this run's bytes, else an error: a task of a split run run again
};

class OUTPUT_FILE {
public:
    OUTPUT_FILE() = default;
    ~OUTPUT_FILE();  // removes the temporary file unless it was put in place
    OUTPUT_FILE(const OUTPUT_FILE&) = delete;
    OUTPUT_FILE& operator=(const OUTPUT_FILE&) = delete;

    // Looks at what is at `path` and makes the temporary file beside it (the
    // folder must exist); for an append, copies the existing file into it.
    bool create(const std::string& path, EXISTING existing, std::string& error);

    // Buffered writes to the temporary file.
    bool write(const void* bytes, std::size_t size, std::string& error);
    // Flushes and closes the temporary file; reopen() opens it again for
    // more writes.
    bool close(std::string& error);
    bool reopen(std::string& error);

    // Gives the complete file its final name; under EXISTING::same a file
    // found there with the very same bytes stays and the temporary goes.
    bool put_in_place(std::string& error);
    // Removes the temporary file.
    void discard();

    const std::string& path() const { return path_; }
    bool existed() const { return existed_; }

private:
    bool flush(std::string& error);

    std::string path_;
    std::string temporary_;
    EXISTING existing_ = EXISTING::refuse;
    bool existed_ = false;
#if defined(_WIN32)
    // What was at the final name: its volume, file index, size and time of
    // the last write.
    struct FOUND {
        uint32_t volume = 0;
        uint64_t index = 0;
        int64_t size = 0;
        uint64_t written = 0;
    } found_;
    void* handle_ = nullptr;  // of the temporary file
    bool is_open() const { return handle_ != nullptr; }
#else
    struct stat found_ {};  // what was at the final name
    int descriptor_ = -1;
    bool is_open() const { return descriptor_ >= 0; }
#endif
    std::vector<char> buffer_;
    bool placed_ = false;
};

// The text of an existing file's refusal: "exists (use --force ...)".
std::string exists_text(const std::string& path);

// `inside` (parts joined with '/') within `folder`, as the system writes
// paths: with backslashes between the parts on Windows.
std::string path_within(const std::string& folder, const std::string& inside);

// Whether anything is at `path` (a file, a folder, a dangling link).
bool path_taken(const std::string& path);

// Makes `folder` and the folders above it that are missing; `made` gets the
// ones this call made, outermost first.
bool make_folders(const std::string& folder, std::vector<std::string>& made, std::string& error);

// Removes a folder made by make_folders, if it is empty.
void remove_empty_folder(const std::string& folder);

}  // namespace vesk::mseed
