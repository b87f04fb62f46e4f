#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/signals.h"

namespace karvo {
namespace {

// Permission bits a replacement file takes over from the file it replaces.
constexpr mode_t permission_bits = 07777;
// A new file's mode before the umask, as the C library's fopen gives it.
constexpr mode_t new_file_mode = 0666;
// Names tried for the temporary file before giving up; a clash means a
// leftover of an earlier run that had the same process id.
constexpr int temp_name_attempts = 100;
constexpr const char* temp_name_prefix = "/.karvo-save-";

// Runs a system call until it is not interrupted by a signal; a termination
// signal ends the program (ProgramExit) instead of a retry.
template <typename Call>
auto retry_on_eintr(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
        check_termination();
    }
}

// Owns one open file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            discard();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // Only reached on a path that already reports a failure (or after a
    // read-only use), so the close result has nobody to tell.
    ~FileDescriptor() { discard(); }

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }

    // Closes the descriptor: 0 or the errno of close. Linux releases the
    // descriptor even when close reports EINTR, so close is never retried
    // (a retry could close a descriptor another open has just been given);
    // EINTR counts as closed, after a check for a termination signal.
    int close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) == 0) return 0;
        const int error = errno;
        if (error == EINTR) {
            check_termination();
            return 0;
        }
        return error;
    }

private:
    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

// The open flags every image file gets: no controlling terminal, not
// inherited by the shell command of the directory listing, and no waiting in
// open for the other end of a FIFO.
constexpr int common_open_flags = O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

// Opens without waiting, then makes reads and writes blocking again.
// On failure the descriptor is invalid and errno tells why.
FileDescriptor open_without_waiting(const std::string& path, int flags) {
    FileDescriptor fd(
        retry_on_eintr([&] { return ::open(path.c_str(), flags | common_open_flags); }));
    if (!fd.valid()) return fd;
    const int status_flags = ::fcntl(fd.get(), F_GETFL);
    if (status_flags < 0 || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) < 0) {
        const int error = errno;
        fd = FileDescriptor(-1);
        errno = error;
    }
    return fd;
}

// Writes all of the bytes: 0 or the errno of the failed write.
int write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = retry_on_eintr([&] { return ::write(fd, bytes + done, count - done); });
        if (n < 0) return errno;
        // write returns 0 for a non-empty request only when nothing more fits.
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The folder that holds `path`, as a prefix for names beside it.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "";  // "/name": the root folder; names become "/.karvo-save-..."
    return path.substr(0, slash);
}

// A temporary file that is removed again unless kept.
class TempFile {
public:
    TempFile(std::string path, FileDescriptor fd) : path_(std::move(path)), fd(std::move(fd)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // Only on a failure that is already being reported: a temporary file
    // that cannot be removed is left behind under its hidden name.
    ~TempFile() {
        if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;

public:
    FileDescriptor fd;
};

WriteResult failure(WriteStep step, int error) { return WriteResult{step, error}; }

// Writes `bytes` to a new file beside `target` and renames it over the
// target; `existing` is the target's status when it exists.
WriteResult replace_regular_file(const std::string& target, const struct stat* existing,
                                 const std::uint8_t* bytes, std::size_t count) {
    const std::string stem = folder_of(target) + temp_name_prefix + std::to_string(::getpid()) + "-";
    int error = EEXIST;
    for (int attempt = 0; attempt < temp_name_attempts && error == EEXIST; ++attempt) {
        const std::string name = stem + std::to_string(attempt);
        FileDescriptor fd(retry_on_eintr([&] {
            return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
        }));
        if (!fd.valid()) {
            error = errno;
            continue;
        }
        TempFile temp(name, std::move(fd));
        if (existing != nullptr && ::fchmod(temp.fd.get(), existing->st_mode & permission_bits) != 0)
            return failure(WriteStep::open, errno);
        if (const int e = write_all(temp.fd.get(), bytes, count)) return failure(WriteStep::write, e);
        if (retry_on_eintr([&] { return ::fsync(temp.fd.get()); }) != 0)
            return failure(WriteStep::sync, errno);
        if (const int e = temp.fd.close()) return failure(WriteStep::close, e);
        if (::rename(temp.path().c_str(), target.c_str()) != 0) return failure(WriteStep::rename, errno);
        temp.keep();
        return WriteResult{};
    }
    return failure(WriteStep::open, error);
}

// A device or FIFO: its own data is not ours to keep, and a rename would put
// a plain file in its place, so it is written as it stands. It gets no fsync,
// which FIFOs and most character devices refuse.
WriteResult write_in_place(const std::string& path, const std::uint8_t* bytes, std::size_t count) {
    FileDescriptor fd = open_without_waiting(path, O_WRONLY);
    if (!fd.valid()) return failure(WriteStep::open, errno);
    if (const int e = write_all(fd.get(), bytes, count)) return failure(WriteStep::write, e);
    if (const int e = fd.close()) return failure(WriteStep::close, e);
    return WriteResult{};
}

}  // namespace

ReadResult read_file(const std::string& path, std::size_t max_bytes) {
    ReadResult result;
    const auto fail_with = [&](ReadStatus status, int error) {
        result.status = status;
        result.error = error;
        result.bytes.clear();
        return result;
    };
    FileDescriptor fd = open_without_waiting(path, O_RDONLY);
    if (!fd.valid()) return fail_with(ReadStatus::cannot_open, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail_with(ReadStatus::cannot_open, errno);
    // Linux opens a directory for reading; it is still no file to load.
    if (S_ISDIR(info.st_mode)) return fail_with(ReadStatus::cannot_open, EISDIR);

    result.bytes.resize(max_bytes);
    std::size_t count = 0;
    while (count < max_bytes) {
        const ssize_t n = retry_on_eintr(
            [&] { return ::read(fd.get(), result.bytes.data() + count, max_bytes - count); });
        if (n < 0) return fail_with(ReadStatus::read_failed, errno);
        if (n == 0) break;  // end of file
        count += static_cast<std::size_t>(n);
    }
    result.bytes.resize(count);
    if (const int e = fd.close()) return fail_with(ReadStatus::read_failed, e);
    return result;
}

WriteResult write_file_replacing(const std::string& path, const std::uint8_t* bytes,
                                 std::size_t count) {
    if (path.empty()) return failure(WriteStep::open, ENOENT);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return failure(WriteStep::open, errno);
        // A new name (or a dangling link, which the new file then replaces).
        return replace_regular_file(path, nullptr, bytes, count);
    }
    if (S_ISDIR(info.st_mode)) return failure(WriteStep::open, EISDIR);
    if (!S_ISREG(info.st_mode)) return write_in_place(path, bytes, count);
    // A file its owner made read-only is not replaced behind its back, though
    // the rename alone would be allowed: the save fails as opening it would.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return failure(WriteStep::open, errno);
    // Follow links, so that a link to the image stays a link.
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error) return failure(WriteStep::open, error.value());
    return replace_regular_file(target.string(), &info, bytes, count);
}

}  // namespace karvo
