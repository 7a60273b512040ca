// Writing an output so that nothing is lost and nothing is mixed: the bytes
// go to a temporary file of this run's own (a unique name beside the final
// one, created exclusively), which is put in place only once complete, and
// without replacing a file that another run put there meanwhile unless the
// user forces it. Ctrl-C is caught so that a command can stop between pieces
// and leave only whole files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace vesk::tool {

class OUTPUT_FILE {
public:
    OUTPUT_FILE() = default;
    OUTPUT_FILE(const OUTPUT_FILE&) = delete;
    OUTPUT_FILE& operator=(const OUTPUT_FILE&) = delete;
    OUTPUT_FILE(OUTPUT_FILE&& other) noexcept;
    OUTPUT_FILE& operator=(OUTPUT_FILE&& other) noexcept;
    ~OUTPUT_FILE() { discard(); }

    // Creates the temporary file for `final_path`; false with `error` set
    // (the system's reason) when it cannot.
    bool create(const std::filesystem::path& final_path, std::string& error);

    std::FILE* stream() const { return stream_; }
    const std::filesystem::path& final_path() const { return final_path_; }
    const std::filesystem::path& temporary_path() const { return temporary_path_; }

    enum class PLACING {
        placed,  // the final name holds the whole file
        exists,  // the final name was taken (and not to be replaced)
        failed,  // the file could not be completed or renamed; `error` says why
    };

    // Closes the temporary file and gives it the final name, replacing what
    // is there only when `replace`. The temporary file is gone either way.
    PLACING put_in_place(bool replace, std::string& error);

    // Closes and removes the temporary file, if there is one.
    void discard();

private:
    std::FILE* stream_ = nullptr;
    std::filesystem::path final_path_;
    std::filesystem::path temporary_path_;
};

// Whether a path names anything at all (a file, a folder, a dangling link).
bool path_taken(const std::filesystem::path& path);

// Ctrl-C (SIGINT) sets a flag instead of ending the process while an
// INTERRUPT_CATCHER lives; the previous handling comes back after it.
class INTERRUPT_CATCHER {
public:
    INTERRUPT_CATCHER();
    ~INTERRUPT_CATCHER();
    INTERRUPT_CATCHER(const INTERRUPT_CATCHER&) = delete;
    INTERRUPT_CATCHER& operator=(const INTERRUPT_CATCHER&) = delete;

private:
    void (*previous_)(int);
};

// Whether Ctrl-C came since the last INTERRUPT_CATCHER was made.
bool interrupted();

}  // namespace vesk::tool
