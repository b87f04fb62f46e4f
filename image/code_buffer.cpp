/*
 * Sums bytes modulo 65536 and allocates the zeroed code buffer, ending the program when memory
 * runs out.
 */
#include "image/code_buffer.h"

#include <new>

#include "platform/exit.h"

namespace karvo {

std::uint16_t byte_sum(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t sum = 0;
    for (std::size_t k = 0; k < count; ++k) sum = static_cast<std::uint16_t>(sum + bytes[k]);
    return sum;
}

void CodeBuffer::allocate_code_buffer(Console& console) {
    // nothrow turns a failed allocation into null for the check below; the trailing () zeroes the
    // bytes.
    code_buffer.reset(new (std::nothrow) std::uint8_t[code_buffer_size]());
    if (!code_buffer) {
        console.print("out of memory !\n");
        exit_program(1);
    }
}

}  // namespace karvo
