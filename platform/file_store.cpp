/*
 * Reads a whole file into memory, and replaces one by way of a temporary file beside it. System
 * calls interrupted by a signal are retried after check_termination(), which may throw; the local
 * descriptor and temporary-name objects then clean up as the stack unwinds. Replacement depends on
 * its order: write, sync, close, rename, then sync the folder that holds the name.
 */
#include "platform/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/signals.h"

namespace karvo {
namespace {

// One open file descriptor, closed when the object goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    // The source is left with -1, so just one object closes the descriptor.
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the result. On Linux the descriptor is gone
    // after close() whatever it returns, so EINTR is not retried.
    bool close_now() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    void reset() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }
    int fd_;
};

// open() with its EINTR retry.
FileDescriptor open_retrying(const char* path, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::open(path, flags | O_CLOEXEC, mode);
        // Errors other than EINTR come back as an invalid object with errno still set, so callers
        // must read errno before making another call.
        if (fd >= 0 || errno != EINTR) return FileDescriptor(fd);
        check_termination();
    }
}

bool fsync_retrying(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
        check_termination();
    }
    return true;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryName {
public:
    explicit TemporaryName(std::string path) : path_(std::move(path)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    // Unlinks by name, so commit() has to follow a successful rename.
    ~TemporaryName() {
        if (!committed_) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void commit() { committed_ = true; }

private:
    std::string path_;
    bool committed_ = false;
};

// The folder to sync after a rename: "a/b.bin" gives "a", "b.bin" gives "." and "/b.bin" gives
// "/".
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

constexpr const char* old_contents_kept = "the file keeps its old contents";
constexpr const char* rename_unsynced = "the new contents may not survive a power loss";

bool report(const char* what, const std::string& path, const char* step,
            const char* outcome = old_contents_kept) {
    // Saved first, because the output calls below may change errno.
    const int error = errno;
    std::fflush(stdout);
    std::fprintf(stderr, "karvo: %s: cannot %s %s (%s); %s\n", what, step, path.c_str(),
                 std::strerror(error), outcome);
    return false;
}

}  // namespace

FileContents read_file_if_exists(const std::string& path) {
    FileContents contents;
    FileDescriptor fd = open_retrying(path.c_str(), O_RDONLY);
    if (!fd.valid()) {
        // Only ENOENT counts as absent. Any other failure, such as a refused permission, sets
        // exists together with an error, so a caller can tell an unreadable file from a missing
        // one.
        if (errno != ENOENT) {
            contents.exists = true;
            contents.error = std::strerror(errno);
        }
        return contents;
    }
    contents.exists = true;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        contents.error = std::strerror(errno);
        return contents;
    }
    // A directory can be opened with O_RDONLY, so the type is checked on the open descriptor,
    // which is also the one read from.
    if (!S_ISREG(info.st_mode)) {
        contents.error = "not a regular file";
        return contents;
    }
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n > 0) {
            contents.bytes.insert(contents.bytes.end(), chunk, chunk + n);
        } else if (n == 0) {
            break;
        } else if (errno == EINTR) {
            check_termination();
        } else {
            contents.error = std::strerror(errno);
            // Bytes read before the error are dropped, so a partial file is not mistaken for a
            // whole one.
            contents.bytes.clear();
            break;
        }
    }
    return contents;
}

bool replace_file(const std::string& path, const std::uint8_t* data, std::size_t size,
                  const char* what) {
    // Beside the target, because rename() cannot cross file systems. With process id 42,
    // "chip.bin" is written as "chip.bin.tmp42".
    TemporaryName temporary(path + ".tmp" + std::to_string(::getpid()));
    FileDescriptor fd =
        open_retrying(temporary.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!fd.valid()) return report(what, temporary.path(), "create");
    std::size_t written = 0;
    // write() may take less than asked: if 4096 of 10000 bytes go out, the next call starts at
    // offset 4096 with 5904 left.
    while (written < size) {
        const ssize_t n = ::write(fd.get(), data + written, size - written);
        if (n >= 0) {
            written += static_cast<std::size_t>(n);
        } else if (errno == EINTR) {
            check_termination();
        } else {
            return report(what, temporary.path(), "write");
        }
    }
    // Synced before the rename; otherwise a power loss could leave the final name on data that
    // never reached the disk.
    if (!fsync_retrying(fd.get())) return report(what, temporary.path(), "sync");
    if (!fd.close_now()) return report(what, temporary.path(), "close");
    if (::rename(temporary.path().c_str(), path.c_str()) != 0)
        return report(what, path, "replace");
    // From here on the path holds the new contents, so the folder failures below return false with
    // the rename_unsynced text instead of the default one.
    temporary.commit();
    // The rename itself reaches the disk with the folder's own sync. Some
    // file systems cannot sync a folder (EINVAL); the file is in place then.
    const std::string folder = folder_of(path);
    FileDescriptor dir = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (!dir.valid()) return report(what, folder, "open the folder", rename_unsynced);
    if (!fsync_retrying(dir.get()) && errno != EINVAL)
        return report(what, folder, "sync the folder", rename_unsynced);
    return true;
}

}  // namespace karvo
