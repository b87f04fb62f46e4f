// Menu key d: pages through the whole code buffer as a hex and character
// dump, 256 bytes a page.
#pragma once

#include <cstdint>

#include "image/code_buffer.h"
#include "platform/console.h"

namespace karvo {

inline constexpr std::uint16_t dump_page_bytes = 256;
inline constexpr std::uint16_t dump_line_bytes = 16;
// The last page ends with the buffer's last byte.
inline constexpr std::uint16_t dump_largest_start = code_buffer_size - dump_page_bytes;

void dump_buffer(const CodeBuffer& buffer, Console& console);

}  // namespace karvo
