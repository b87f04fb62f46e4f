/*
 * Shows the code buffer in pages of 16 lines, with address, hex bytes and characters. The key loop
 * moves a start address and redraws; drawing clamps that address through its reference, so the
 * loop goes on from the page really shown.
 */
#include "image/dump_viewer.h"

#include <cstdio>
#include <string>

namespace karvo {
namespace {

constexpr std::uint8_t printable_first = 0x20;
constexpr std::uint8_t printable_last = 0x7E;
constexpr int key_s = 's';
constexpr int key_page_down = 'P';  // also the down arrow's scan code
constexpr int key_page_up = 'H';    // also the up arrow's scan code

void draw_page(const CodeBuffer& buffer, Console& console, std::uint16_t& start) {
    // Starting past 24744 would read beyond the 25000-byte buffer; an entered FFFFh therefore
    // shows the last page.
    if (start > dump_largest_start) start = dump_largest_start;
    console.clear_screen();
    console.print("\n\n HEX for FILENAME : %s     SIZE :  %4xh\n", buffer.file_name.c_str(),
                  buffer.image_length);
    for (unsigned line = start; line < start + unsigned{dump_page_bytes}; line += dump_line_bytes) {
        std::string text;
        char field[16];
        std::snprintf(field, sizeof field, "%06X ", line);
        text += field;
        for (unsigned k = line; k < line + unsigned{dump_line_bytes}; ++k) {
            std::snprintf(field, sizeof field, "%02X ", buffer[k]);
            text += field;
        }
        for (unsigned k = line; k < line + unsigned{dump_line_bytes}; ++k) {
            const std::uint8_t b = buffer[k];
            text += (b >= printable_first && b <= printable_last) ? static_cast<char>(b) : '.';
        }
        text += '\n';
        console.write(text);
    }
    console.put_line("");
    console.put_line(" s       to enter start address");
    console.put_line(" up down to continue  ...... ");
    console.put_line(" ESC     to exit");
}

}  // namespace

void dump_buffer(const CodeBuffer& buffer, Console& console) {
    std::uint16_t start = 0;
    draw_page(buffer, console, start);
    for (;;) {
        const int k = console.read_key();
        const unsigned page_end = start + dump_page_bytes;
        if (k == key::escape) return;
        if (k == key::space || k == key_page_down) {
            // The drawn start is at most 24744, so page_end is at most 25000 and fits 16 bits;
            // from the last page the clamp gives the same page again.
            start = static_cast<std::uint16_t>(page_end);
        } else if (k == key_page_up) {
            // Ignores the key when start is below 256, which would make the subtraction wrap;
            // start 300 gives 556 - 512 = 44.
            if (page_end < 2u * dump_page_bytes) continue;
            start = static_cast<std::uint16_t>(page_end - 2u * dump_page_bytes);
        } else if (k == key_s) {
            console.print("\nPLease input the start address XXXXh ");
            // A reply without a hex digit leaves the start where it was.
            if (const auto entered = console.input_hex4()) {
                console.print("start address : %4xh\n", *entered);
                start = *entered;
            } else {
                console.print("start address : %4xh\n", start);
            }
        } else {
            // The leading 0 of an extended key is dropped here; its scan code, 80 = 'P' or 72 =
            // 'H', matches on the next read.
            continue;
        }
        draw_page(buffer, console, start);
    }
}

}  // namespace karvo
