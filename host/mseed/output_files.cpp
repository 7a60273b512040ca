// Temporary files and putting them in place.
#include "output_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vesk::mseed {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t buffer_size = 1 << 16;

std::string system_error() { return std::strerror(errno); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool unchanged(const struct stat& a, const struct stat& b) {
    return same_file(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The permission bits a new file gets from the process's umask, read once.
mode_t new_file_mode() {
    static const mode_t mode = [] {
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

std::string exists_text(const std::string& path) {
    return path + ": exists (use --force to replace it or --append to add to it)";
}

OUTPUT_FILE::~OUTPUT_FILE() { discard(); }

bool OUTPUT_FILE::create(const std::string& path, EXISTING existing, std::string& error) {
    path_ = path;
    existing_ = existing;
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
    std::string name = (final_path.parent_path() / ("." + final_path.filename().string() + ".vesk-XXXXXX")).string();
    descriptor_ = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        error = path + ": no temporary file can be made beside it: " + system_error();
        return false;
    }
    temporary_ = name;
    const mode_t mode = existed_ ? (found_.st_mode & 07777) : new_file_mode();
    if (fchmod(descriptor_, mode) != 0) {
        error = temporary_ + ": " + system_error();
        return false;
    }
    if (existed_ && existing == EXISTING::append) {
        const int old = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat opened {};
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

bool OUTPUT_FILE::write(const void* bytes, std::size_t size, std::string& error) {
    if (descriptor_ < 0) {
        error = path_ + ": not open";
        return false;
    }
    if (buffer_.capacity() < buffer_size) buffer_.reserve(buffer_size);
    if (buffer_.size() + size > buffer_size && !flush(error)) return false;
    if (size >= buffer_size) {
        buffer_.assign(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size);
        return flush(error);
    }
    buffer_.insert(buffer_.end(), static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size);
    return true;
}

bool OUTPUT_FILE::close(std::string& error) {
    if (descriptor_ < 0) return true;
    const bool flushed = flush(error);
    std::vector<char>().swap(buffer_);
    const bool closed = ::close(descriptor_) == 0;
    descriptor_ = -1;
    if (flushed && !closed) error = temporary_ + ": " + system_error();
    return flushed && closed;
}

bool OUTPUT_FILE::reopen(std::string& error) {
    if (descriptor_ >= 0) return true;
    descriptor_ = open(temporary_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor_ < 0) error = temporary_ + ": " + system_error();
    return descriptor_ >= 0;
}

bool OUTPUT_FILE::put_in_place(std::string& error) {
    if (!close(error)) return false;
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
        unlink(temporary_.c_str());
        placed_ = true;
        return true;
    }

    // Swap the two, then look at what came out: if it is not the file this
    // run found, swap back.
    const auto still_found = [&](const struct stat& now) {
        return existing_ == EXISTING::append ? unchanged(now, found_) : same_file(now, found_);
    };
    if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat out {};
        if (lstat(temporary_.c_str(), &out) == 0 && still_found(out)) {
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

}  // namespace vesk::mseed
