// The program's one image of the chip's code memory: position k is chip
// address k. Allocated once, zero-filled, never resized.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/console.h"

namespace karvo {

inline constexpr std::size_t code_buffer_size = 25000;
// A load stores at most 24999 bytes and counts 24998 of them.
inline constexpr std::uint16_t load_cap = 24998;
// Longest file name accepted; a longer one is refused, never cut.
inline constexpr std::size_t file_name_max = 255;
inline constexpr const char* default_file_name = "t0.rom";

// 16-bit sum of unsigned bytes, wrapping modulo 65536.
std::uint16_t byte_sum(const std::uint8_t* bytes, std::size_t count);

class CodeBuffer {
public:
    // 25000 zero bytes; on failure "out of memory !\n" and exit code 1.
    void allocate_code_buffer(Console& console);
    // sums = byte sum of positions 0 .. image_length - 1.
    void compute_sums() { sums = byte_sum(data(), image_length); }

    std::uint8_t* data() { return code_buffer.get(); }
    const std::uint8_t* data() const { return code_buffer.get(); }
    std::uint8_t& operator[](std::size_t k) { return code_buffer[k]; }
    std::uint8_t operator[](std::size_t k) const { return code_buffer[k]; }

    std::unique_ptr<std::uint8_t[]> code_buffer;
    std::uint16_t image_length = 0;  // meaningful bytes, at most load_cap
    std::string file_name;           // at most file_name_max characters
    std::uint16_t sum0 = 0;          // sum of the image as last loaded
    std::uint16_t sums = 0;          // sum after the last chip read
};

}  // namespace karvo
