// Whole-file reads and safe whole-file writes by name, for the image files.
// Callers see results, never errno values they must interpret themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace karvo {

enum class ReadStatus {
    ok,           // bytes holds the file's first bytes (all of them if fewer than asked)
    cannot_open,  // missing, not permitted, or a directory
    read_failed,  // opened, but a read reported an error (not the end of the file)
};

struct ReadResult {
    ReadStatus status = ReadStatus::ok;
    std::vector<std::uint8_t> bytes;
    int error = 0;  // errno of the failed step, 0 when ok
};

// Reads at most max_bytes from the start of the named file. FIFOs are opened
// without waiting for a writer; one that has no writer reads as empty.
// Character devices are read like files, up to max_bytes.
ReadResult read_file(const std::string& path, std::size_t max_bytes);

enum class WriteStep {
    none,    // everything succeeded
    open,    // the target or its temporary file could not be opened or created
    write,   // a write failed (disk full, file-size limit, I/O error)
    sync,    // fsync failed: the data may not have reached the disk
    close,   // close failed (a late write error)
    rename,  // the finished temporary file could not replace the target
};

struct WriteResult {
    WriteStep failed = WriteStep::none;
    int error = 0;  // errno of the failed step
    bool ok() const { return failed == WriteStep::none; }
};

// Makes the named file hold exactly `count` bytes from `bytes`.
// A regular file (or a new name) is written to a temporary file in the same
// folder, synced and renamed over the target, so a failure at any step leaves
// an existing file as it was; the temporary file is removed on failure. A
// replaced file keeps its permission bits; a new one gets 0666 less the
// umask. A symbolic link to a regular file stays a link: its target is
// replaced. An existing target that is not a regular file (a device, a FIFO)
// is written in place and never replaced; a regular file that the user may
// not write (read-only) is refused at the open step; a FIFO without a reader is refused
// at the open step instead of waiting. Directories are refused at the open
// step.
WriteResult write_file_replacing(const std::string& path, const std::uint8_t* bytes,
                                 std::size_t count);

}  // namespace karvo
