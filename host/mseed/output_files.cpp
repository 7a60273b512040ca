// Temporary files and putting them in place: over the Windows API's wide
// file functions, or POSIX.
#include "output_files.h"

#if defined(_WIN32)
#include <windows.h>

#include "system_path.h"
#else
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vesk::mseed {

namespace fs = std::filesystem;

std::string exists_text(const std::string& path) {
    return path + ": exists (use --force to replace it or --append to add to it)";
}

namespace {

// What a file's buffer gathers before it is written out.
constexpr std::size_t buffer_size = 1 << 16;

// The mode is binary on both systems: text mode on Windows would turn CR LF into LF and stop at a
// Ctrl-Z byte, so different files could compare equal.
std::FILE* open_for_reading(const std::string& path) {
#if defined(_WIN32)
    return _wfopen(tool::system_path(path).c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

// Whether two files hold the same bytes; false when either cannot be read.
bool same_bytes(const std::string& one, const std::string& other) {
    std::FILE* a = open_for_reading(one);
    std::FILE* b = open_for_reading(other);
    // A null stream on either side skips the loop, and the closes below test each stream, so one
    // file that opened is still closed when the other did not.
    bool same = a != nullptr && b != nullptr;
    std::vector<char> left(buffer_size), right(buffer_size);
    while (same) {
        const std::size_t got = std::fread(left.data(), 1, left.size(), a);
        // Both reads ask for 65536 bytes, so equal files stay in step: two of 70000 bytes give
        // 65536 and then 4464. With 70000 against 70001 the second round gives 4464 and 4465, and
        // the files differ without a look at their sizes.
        same = std::fread(right.data(), 1, right.size(), b) == got && std::memcmp(left.data(), right.data(), got) == 0;
        if (got < left.size()) {
            // A short read means either the end or an error, and only the end counts as equality.
            // Files of exactly 65536 bytes get here one round later, with zero bytes read from
            // each.
            same = same && std::ferror(a) == 0 && std::ferror(b) == 0 && std::feof(b) != 0;
            break;
        }
    }
    if (a != nullptr) std::fclose(a);
    if (b != nullptr) std::fclose(b);
    return same;
}

// The file an earlier run put in place stays where it holds exactly what
// this run made: the temporary goes.
bool keep_same(const std::string& path, const std::string& temporary, std::string& error) {
    // Also false when a file cannot be read, so a failed comparison is reported with the same
    // message as a real difference. Neither file is touched here; put_in_place discards the
    // temporary in both cases.
    if (same_bytes(temporary, path)) return true;
    error = path + ": exists with other records than this run's (use --force to replace it)";
    return false;
}

}  // namespace

#if defined(_WIN32)

using tool::system_message;
using tool::system_path;
using tool::utf8_text;
using tool::wide_text;

namespace {

// Has to run before another API call on the same thread, since that call may overwrite the error
// code.
std::string last_error() { return system_message(GetLastError()); }

// A path whose folder does not exist counts as missing too, not just a name absent from an
// existing folder.
bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Opens what is at a path without following a link, for looking at it.
HANDLE open_to_look(const std::wstring& path, DWORD access, DWORD share) {
    // The reparse flag opens a link itself instead of its target, and the backup flag is what lets
    // a folder be opened at all. Together they let look_at see links and folders and report them
    // as not regular, where the open would otherwise follow or fail.
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// What identifies a file and its state: volume and index say which file it is, whatever its name,
// while size and last write time tell whether its contents may have changed since it was found.
struct LOOK {
    bool regular = false;
    uint32_t volume = 0;
    uint64_t index = 0;
    int64_t size = 0;
    uint64_t written = 0;
};

bool look_at(HANDLE handle, LOOK& look) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    look.regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                   GetFileType(handle) == FILE_TYPE_DISK;
    look.volume = info.dwVolumeSerialNumber;
    // The API gives 64-bit values as two 32-bit halves. The high half is widened before the shift,
    // because shifting a 32-bit value by 32 is undefined; a high half of 1 and a low half of 5
    // give 4294967301.
    look.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    look.size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    look.written = (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    return true;
}

// Writes every byte, or fails.
bool write_all(HANDLE handle, const char* bytes, std::size_t size) {
    while (size > 0) {
        // WriteFile takes a 32-bit count, so large buffers go out in pieces of at most 1 GiB: 2.5
        // GiB takes two full pieces and a half one. A successful write of zero bytes counts as
        // failure, or the loop would never end.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(handle, bytes, chunk, &put, nullptr) || put == 0) return false;
        bytes += put;
        size -= put;
    }
    return true;
}

// Copies everything from `from` (at its start) to the end of `to`.
bool copy_all(HANDLE from, HANDLE to, std::string& error) {
    std::vector<char> buffer(buffer_size);
    while (true) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            error = last_error();
            return false;
        }
        // A successful read of zero bytes is how ReadFile reports the end of a file.
        if (got == 0) return true;
        if (!write_all(to, buffer.data(), got)) {
            error = last_error();
            return false;
        }
    }
}

// Renames the file open as `handle` within its folder to `name`, never over
// another file: the file renamed is the one open, whatever happens to the
// names meanwhile.
bool rename_open_file(HANDLE handle, const std::wstring& name) {
    // The structure ends in a name of variable length, so the buffer has room for the whole name
    // and its terminator after it. The handle must have been opened with DELETE access, or the
    // rename is refused.
    std::vector<char> bytes(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t), 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(bytes.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    // Counted in bytes and without the terminator: a name of three characters gives 6.
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(bytes.size())) != 0;
}

std::wstring file_name_of(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A name of six letters and digits, new for each call.
std::string random_suffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static LONG counter = 0;
    // The process number separates runs, and the interlocked counter separates threads calling
    // within the same clock tick. Six characters can still repeat, which is why create opens with
    // CREATE_NEW and tries again.
    uint64_t seed = (uint64_t{GetCurrentProcessId()} << 32) ^ GetTickCount64() ^
                    (uint64_t{static_cast<uint32_t>(InterlockedIncrement(&counter))} * 0x9E3779B97F4A7C15ull);
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        seed ^= seed >> 33;
        seed *= 0xFF51AFD7ED558CCDull;
        seed ^= seed >> 33;
        suffix += letters[seed % 62];
    }
    return suffix;
}

}  // namespace

// Looks at what is at the path, refuses what the mode does not allow, then makes a temporary
// beside it that takes all writes until put_in_place. On failure after that point the temporary is
// left open for discard, which the destructor calls.
bool OUTPUT_FILE::create(const std::string& path, EXISTING existing, std::string& error) {
    path_ = path;
    existing_ = existing;
    const std::wstring final_path = system_path(path);
    HANDLE found = open_to_look(final_path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    existed_ = found != INVALID_HANDLE_VALUE;
    // Only a clear "not found" counts as absent. With another error, such as denied access, a file
    // may well be there, so the run stops.
    if (!existed_ && !missing(GetLastError())) {
        error = path + ": " + last_error();
        return false;
    }
    if (existed_) {
        LOOK look;
        const bool looked = look_at(found, look);
        CloseHandle(found);
        if (!looked) {
            error = path + ": " + last_error();
            return false;
        }
        if (!look.regular) {
            error = path + ": exists and is not a regular file";
            return false;
        }
        // Kept for comparison: the append copy below and put_in_place both check that the path
        // still holds this file.
        found_ = {look.volume, look.index, look.size, look.written};
    }
    if (existed_ && existing == EXISTING::refuse) {
        error = exists_text(path);
        return false;
    }
    const fs::path final_text = fs::path(wide_text(path));
    const std::wstring folder = final_path.substr(0, final_path.find_last_of(L'\\'));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix = random_suffix();
        const std::wstring name = L"." + file_name_of(final_path) + L".vesk-" + wide_text(suffix);
        // CREATE_NEW fails where the name is taken, so another run's temporary is never opened.
        // Sharing only reads keeps other programs from writing to or deleting the file while it is
        // open here.
        HANDLE handle = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = handle;
            // Built from the path as given, not from final_path, so messages show the caller's
            // form; each later use passes it through system_path again.
            temporary_ = utf8_text((final_text.parent_path() / name).wstring());
            break;
        }
        // Only a taken name is worth another try. Other errors, such as a missing folder, would
        // repeat for each of the 100 names.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    if (handle_ == nullptr) {
        error = path + ": no temporary file can be made beside it: " + last_error();
        return false;
    }
    if (existed_ && existing == EXISTING::append) {
        // The first handle was closed, so the path may lead to another file by now. Comparing all
        // four fields on the handle that is then read ties the copied bytes to the file found
        // above.
        HANDLE old = open_to_look(final_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        LOOK opened;
        if (old == INVALID_HANDLE_VALUE || !look_at(old, opened) || !opened.regular || opened.volume != found_.volume ||
            opened.index != found_.index || opened.size != found_.size || opened.written != found_.written) {
            if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
            error = path + ": changed while it was opened; try again";
            return false;
        }
        // The copy leaves the temporary's write position after the old bytes, so new records
        // follow them, while the file at the path stays untouched until put_in_place.
        const bool copied = copy_all(old, static_cast<HANDLE>(handle_), error);
        CloseHandle(old);
        if (!copied) {
            error = path + ": cannot be copied for appending: " + error;
            return false;
        }
    }
    return true;
}

bool OUTPUT_FILE::flush(std::string& error) {
    if (!buffer_.empty() && !write_all(static_cast<HANDLE>(handle_), buffer_.data(), buffer_.size())) {
        error = temporary_ + ": " + last_error();
        return false;
    }
    // Clearing keeps the capacity, so write does not allocate again after each flush.
    buffer_.clear();
    return true;
}

// Flushes and releases the handle, but keeps the temporary on disk, so that reopen can go on with
// it later. Calling it on a closed file succeeds and does nothing, which put_in_place relies on.
bool OUTPUT_FILE::close(std::string& error) {
    if (handle_ == nullptr) return true;
    const bool flushed = flush(error);
    // The swap gives the memory back, which clear would not, so a file that is closed between
    // writes holds no buffer.
    std::vector<char>().swap(buffer_);
    const bool closed = CloseHandle(static_cast<HANDLE>(handle_)) != 0;
    handle_ = nullptr;
    // The flush error came first and is kept; a close error is reported only when the flush
    // succeeded.
    if (flushed && !closed) error = temporary_ + ": " + last_error();
    return flushed && closed;
}

bool OUTPUT_FILE::reopen(std::string& error) {
    if (handle_ != nullptr) return true;
    // Append access without general write access makes each write land at the end of the file,
    // after what was written before the close. OPEN_EXISTING fails if the temporary has gone,
    // instead of starting an empty one.
    HANDLE handle = CreateFileW(system_path(temporary_).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = temporary_ + ": " + last_error();
        return false;
    }
    handle_ = handle;
    return true;
}

bool OUTPUT_FILE::put_in_place(std::string& error) {
    // Everything has to be on disk first: the comparison below reads the temporary by name, and
    // the move would be refused while this handle, which does not share deletion, is open.
    if (!close(error)) return false;
    if (existed_ && existing_ == EXISTING::same) {
        const bool kept = keep_same(path_, temporary_, error);
        discard();
        return kept;
    }
    const std::string meanwhile = path_ + ": another run put a file there meanwhile; it is kept, and this run's "
                                          "records for it are not written";
    const std::wstring temporary = system_path(temporary_);
    const std::wstring final_path = system_path(path_);
    if (!existed_) {
        // Only where nothing is: without MOVEFILE_REPLACE_EXISTING the move
        // fails where a file is.
        if (MoveFileExW(temporary.c_str(), final_path.c_str(), 0)) {
            placed_ = true;
            return true;
        }
        const DWORD code = GetLastError();
        error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? meanwhile
                                                                          : path_ + ": " + system_message(code);
        return false;
    }

    // The file found, held open so that nobody else can change, move or
    // remove it meanwhile, is looked at; if it is still the file this run
    // found, it is moved aside (by its handle, so it is that very file),
    // the new file takes the name where nothing is, and the old one goes.
    HANDLE old = open_to_look(final_path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ);
    if (old == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = missing(code)                     ? path_ + ": removed meanwhile by another program; nothing written to it"
                : code == ERROR_SHARING_VIOLATION ? path_ + ": in use by another program; nothing written to it"
                                                  : path_ + ": " + system_message(code);
        return false;
    }
    LOOK now;
    // Replacing needs only the same file, as its contents are going anyway. Appending also needs
    // the same size and time, because records added since the copy was made would be lost.
    const bool still_found = look_at(old, now) && now.regular && now.volume == found_.volume &&
                             now.index == found_.index &&
                             (existing_ != EXISTING::append || (now.size == found_.size && now.written == found_.written));
    // A bare name, since rename_open_file works within the folder. A temporary named
    // .a.vesk-Ab3dE9 gives .a.vesk-Ab3dE9.old.
    const std::wstring aside = file_name_of(temporary) + L".old";
    if (!still_found || !rename_open_file(old, aside)) {
        const DWORD code = GetLastError();
        CloseHandle(old);
        error = !still_found ? meanwhile : path_ + ": cannot be moved aside: " + system_message(code);
        return false;
    }
    if (!MoveFileExW(temporary.c_str(), final_path.c_str(), 0)) {
        // Saved before the rename back, which would overwrite the code the message depends on.
        const DWORD code = GetLastError();
        // The old file back under its name, unless another run took it.
        const bool back = rename_open_file(old, file_name_of(final_path));
        CloseHandle(old);
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
            error = back ? meanwhile : meanwhile + "; the file found before is kept as " + utf8_text(aside);
        else
            error = path_ + ": " + system_message(code);
        return false;
    }
    // Marks the old file for deletion, which takes effect when the handle closes; by then the new
    // file already has the name.
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(old, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(old);
    placed_ = true;
    return true;
}

void OUTPUT_FILE::discard() {
    // The handle must close before the deletion, as it does not share deletion. Bytes still in the
    // buffer are dropped, not flushed.
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    // Once the file is in place, placed_ keeps this from deleting by the old name. Clearing the
    // name makes a second call harmless, as when the destructor follows an earlier discard.
    if (!placed_ && !temporary_.empty()) DeleteFileW(system_path(temporary_).c_str());
    temporary_.clear();
}

std::string path_within(const std::string& folder, const std::string& inside) {
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') path += '\\';
    for (const char c : inside) path += c == '/' ? '\\' : c;
    return path;
}

bool path_taken(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
    // A path that cannot be examined, for instance for lack of access, counts as taken, so the
    // name is not treated as free by mistake.
    return attributes != INVALID_FILE_ATTRIBUTES || !missing(GetLastError());
}

bool make_folders(const std::string& folder, std::vector<std::string>& made, std::string& error) {
    const std::wstring full = system_path(folder);
    // The folders from the outermost down, after the \\?\ prefix and the
    // volume (a drive or a share's \\server\share).
    std::vector<std::wstring> chain;
    // The search starts at 4, past the prefix. For \\?\C:\a\b it finds the backslash after C:, and
    // the loop adds \\?\C:\a and then the whole path; its last round, where nothing more is found,
    // takes the full string.
    std::size_t at = full.find(L'\\', 4);
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0 && at != std::wstring::npos) at = full.find(L'\\', at + 1);
    while (at != std::wstring::npos) {
        at = full.find(L'\\', at + 1);
        chain.push_back(full.substr(0, at));
    }
    for (const std::wstring& step : chain) {
        if (step.empty() || step.back() == L'\\') continue;
        const DWORD attributes = GetFileAttributesW(step.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        if (!CreateDirectoryW(step.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            error = folder + ": " + last_error();
            return false;
        }
        made.push_back(utf8_text(step));
    }
    return true;
}

// The system refuses to remove a folder that still holds something, so this can be tried on one
// that may be in use; the result is ignored.
void remove_empty_folder(const std::string& folder) { RemoveDirectoryW(system_path(folder).c_str()); }

#else

namespace {

std::string system_error() { return std::strerror(errno); }

// Inode numbers are unique only within one device, so both must match.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool unchanged(const struct stat& a, const struct stat& b) {
    return same_file(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The permission bits a new file gets from the process's umask, read once.
mode_t new_file_mode() {
    static const mode_t mode = [] {
        // The umask can be read only by setting it, so it is set and put straight back. Doing this
        // once, under the lock of a static's initialisation, keeps two threads from restoring each
        // other's value. A umask of 027 gives 0640.
        const mode_t mask = umask(022);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Copies everything from `from` (at its start) to the end of `to`.
bool copy_all(int from, int to, std::string& error) {
    if (lseek(from, 0, SEEK_SET) < 0) {
        error = system_error();
        return false;
    }
    while (true) {
        // Null offsets make the call use and advance both descriptors' own positions. If it stops
        // working partway, the loop below carries on from the same place without repeating or
        // skipping bytes.
        const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0) return true;
        if (copied > 0) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            error = system_error();
            return false;
        }
        break;  // not between these two: copy by hand
    }
    std::vector<char> buffer(buffer_size);
    while (true) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = system_error();
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, got - done);
            if (put < 0) {
                if (errno == EINTR) continue;
                error = system_error();
                return false;
            }
            done += put;
        }
    }
}

}  // namespace

bool OUTPUT_FILE::create(const std::string& path, EXISTING existing, std::string& error) {
    path_ = path;
    existing_ = existing;
    // lstat does not follow links, so a symbolic link is refused below as not a regular file, even
    // when it points to one.
    existed_ = lstat(path.c_str(), &found_) == 0;
    if (!existed_ && errno != ENOENT) {
        error = path + ": " + system_error();
        return false;
    }
    if (existed_ && !S_ISREG(found_.st_mode)) {
        error = path + ": exists and is not a regular file";
        return false;
    }
    if (existed_ && existing == EXISTING::refuse) {
        error = exists_text(path);
        return false;
    }
    const fs::path final_path(path);
    // In the same folder, because a rename cannot cross file systems. mkostemp writes its own
    // characters over the six X's, and temporary_ is set only once that has succeeded.
    std::string name = (final_path.parent_path() / ("." + final_path.filename().string() + ".vesk-XXXXXX")).string();
    descriptor_ = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        error = path + ": no temporary file can be made beside it: " + system_error();
        return false;
    }
    temporary_ = name;
    // mkostemp makes files readable by their owner alone. A replacement takes over the old file's
    // permission bits, with 07777 masking off the file type: 0100640 becomes 0640.
    const mode_t mode = existed_ ? (found_.st_mode & 07777) : new_file_mode();
    if (fchmod(descriptor_, mode) != 0) {
        error = temporary_ + ": " + system_error();
        return false;
    }
    if (existed_ && existing == EXISTING::append) {
        const int old = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat opened {};
        // open follows links where lstat did not, so comparing the opened file with found_ also
        // catches a link put at the path in between.
        if (old < 0 || fstat(old, &opened) != 0 || !unchanged(opened, found_)) {
            if (old >= 0) ::close(old);
            error = path + ": changed while it was opened; try again";
            return false;
        }
        const bool copied = copy_all(old, descriptor_, error);
        ::close(old);
        if (!copied) {
            error = path + ": cannot be copied for appending: " + error;
            return false;
        }
    }
    return true;
}

bool OUTPUT_FILE::flush(std::string& error) {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        // A write may take fewer bytes than asked, so it goes on from where it stopped; an
        // interrupted one is simply repeated.
        const ssize_t put = ::write(descriptor_, buffer_.data() + done, buffer_.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            error = temporary_ + ": " + system_error();
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    buffer_.clear();
    return true;
}

bool OUTPUT_FILE::close(std::string& error) {
    if (descriptor_ < 0) return true;
    const bool flushed = flush(error);
    std::vector<char>().swap(buffer_);
    const bool closed = ::close(descriptor_) == 0;
    // Forgotten even when the close fails: the number may already belong to another file, and
    // closing it twice could close that one.
    descriptor_ = -1;
    if (flushed && !closed) error = temporary_ + ": " + system_error();
    return flushed && closed;
}

bool OUTPUT_FILE::reopen(std::string& error) {
    if (descriptor_ >= 0) return true;
    // Without O_CREAT a vanished temporary is an error, not a new empty file; O_APPEND puts writes
    // after what is already there.
    descriptor_ = open(temporary_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor_ < 0) error = temporary_ + ": " + system_error();
    return descriptor_ >= 0;
}

bool OUTPUT_FILE::put_in_place(std::string& error) {
    if (!close(error)) return false;
    if (existed_ && existing_ == EXISTING::same) {
        const bool kept = keep_same(path_, temporary_, error);
        discard();
        return kept;
    }
    const std::string meanwhile = path_ + ": another run put a file there meanwhile; it is kept, and this run's "
                                          "records for it are not written";
    if (!existed_) {
        // Atomically, and only where nothing is.
        if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0) {
            placed_ = true;
            return true;
        }
        if (errno == EEXIST) {
            error = meanwhile;
            return false;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            error = path_ + ": " + system_error();
            return false;
        }
        // A file system without it: a hard link fails where a file is.
        if (link(temporary_.c_str(), path_.c_str()) != 0) {
            error = errno == EEXIST ? meanwhile : path_ + ": " + system_error();
            return false;
        }
        // The link gave the same file a second name, so removing the temporary one leaves the file
        // under path_.
        unlink(temporary_.c_str());
        placed_ = true;
        return true;
    }

    // Swap the two, then look at what came out: if it is not the file this
    // run found, swap back.
    const auto still_found = [&](const struct stat& now) {
        // Appending also needs size and time unchanged, since the copy holds only what was there
        // then; replacing needs just the same file.
        return existing_ == EXISTING::append ? unchanged(now, found_) : same_file(now, found_);
    };
    if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat out {};
        if (lstat(temporary_.c_str(), &out) == 0 && still_found(out)) {
            // After the swap the temporary name holds the old file, so this removes the old one
            // and not the new.
            unlink(temporary_.c_str());
            placed_ = true;
            return true;
        }
        renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE);
        error = meanwhile;
        return false;
    }
    if (errno == ENOENT) {
        error = path_ + ": removed meanwhile by another program; nothing written to it";
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        error = path_ + ": " + system_error();
        return false;
    }
    // A file system without it: look, then rename.
    struct stat now {};
    if (lstat(path_.c_str(), &now) != 0 || !still_found(now)) {
        error = meanwhile;
        return false;
    }
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = path_ + ": " + system_error();
        return false;
    }
    placed_ = true;
    return true;
}

void OUTPUT_FILE::discard() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (!placed_ && !temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

std::string path_within(const std::string& folder, const std::string& inside) {
    // The path operator drops the folder when the second part is absolute, so inside has to be
    // relative.
    return (fs::path(folder) / inside).string();
}

bool path_taken(const std::string& path) {
    std::error_code error;
    // The link itself is looked at, so one that points nowhere still counts as taken.
    return fs::exists(fs::symlink_status(path, error));
}

bool make_folders(const std::string& folder, std::vector<std::string>& made, std::string& error) {
    std::vector<fs::path> missing;
    std::error_code status;
    // The missing folders are noted before anything is created, as afterwards they could not be
    // told from older ones. For a/b/c where only a exists this gathers a/b/c and a/b, and the
    // reversed loop below reports the outer one first.
    for (fs::path at = folder; !at.empty() && !fs::exists(at, status); at = at.parent_path()) {
        missing.push_back(at);
        // The root is its own parent, so without this the walk would not end if the root could not
        // be examined.
        if (at == at.parent_path()) break;
    }
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) {
        error = folder + ": " + failed.message();
        return false;
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) made.push_back(at->string());
    return true;
}

void remove_empty_folder(const std::string& folder) { rmdir(folder.c_str()); }

#endif

// A file that was never put in place leaves no temporary behind, whichever way its owner gives it
// up.
OUTPUT_FILE::~OUTPUT_FILE() { discard(); }

// Records gather in a buffer of the file's own, written out when full.
bool OUTPUT_FILE::write(const void* bytes, std::size_t size, std::string& error) {
    if (!is_open()) {
        error = path_ + ": not open";
        return false;
    }
    // Reserved at the first write, and again after close has given the memory back, so a file that
    // is open but unwritten costs no buffer.
    if (buffer_.capacity() < buffer_size) buffer_.reserve(buffer_size);
    // What is held goes out first when the new bytes would not fit, which keeps the order. With
    // 65000 held, 512 more make 65512 and stay; the next 512 would make 66024, so the buffer is
    // flushed before they are added.
    if (buffer_.size() + size > buffer_size && !flush(error)) return false;
    // A piece as large as the buffer goes out at once; the flush above has already emptied
    // anything held before it.
    if (size >= buffer_size) {
        buffer_.assign(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size);
        return flush(error);
    }
    buffer_.insert(buffer_.end(), static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size);
    return true;
}

}  // namespace vesk::mseed
