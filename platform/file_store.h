// Whole-file reads and crash-safe replacement of a file, for data that is kept
// between runs (the simulated chip's flash image).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace karvo {

struct FileContents {
    bool exists = false;
    std::vector<std::uint8_t> bytes;
    // Empty unless the file exists but could not be read; then what went wrong.
    std::string error;
};

// The whole file. A file that does not exist is not an error.
FileContents read_file_if_exists(const std::string& path);

// Writes the bytes to a temporary file in the same folder, syncs it to disk and
// renames it over `path`, so that `path` holds either its old contents or the
// new ones, never a part. On failure the temporary file is removed, one line
// naming `what` and the reason goes to standard error, and the result is
// false. A termination signal during a retried call throws ProgramExit, as
// everywhere; the temporary file is removed then too.
bool replace_file(const std::string& path, const std::uint8_t* data, std::size_t size,
                  const char* what);

}  // namespace karvo
