// Raw binary image files: file byte k is chip address k.
#pragma once

#include <cstdint>
#include <string>

#include "image/code_buffer.h"
#include "platform/console.h"

namespace karvo {

// Loads the named file into the buffer and sets image_length and sum0.
// 1 when the file was opened and read, 0 when not (buffer left as it was).
std::uint8_t load_image_file(CodeBuffer& buffer, Console& console, const std::string& name);
// Menu key l: asks for a name into file_name, then loads it.
std::uint8_t load_image(CodeBuffer& buffer, Console& console);
// Menu key s: asks for a name and writes image_length bytes to it.
void save_image(const CodeBuffer& buffer, Console& console);

}  // namespace karvo
