#include "image/image_file.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "image/intel_hex.h"
#include "platform/files.h"

namespace karvo {
namespace {

// A raw load stores one byte more than it counts: a file longer than the cap
// leaves its 24999th byte at position 24998, outside image_length.
constexpr std::size_t raw_read_max = std::size_t{load_cap} + 1;
// Longest Intel HEX file read. A full image in 16-byte records takes about
// 70 KB; this leaves room for short records and blank lines. A longer HEX
// file is refused rather than cut.
constexpr std::size_t hex_read_max = std::size_t{1} << 20;

// Puts an image into the buffer: the bytes (at most the cap plus one), then
// FFH right after them unless the cap was reached. Positions further on keep
// what they held.
void store_image(CodeBuffer& buffer, const std::uint8_t* bytes, std::size_t count) {
    std::copy(bytes, bytes + count, buffer.data());
    if (count <= load_cap) buffer[count] = after_image_byte;
    buffer.image_length = static_cast<std::uint16_t>(std::min<std::size_t>(count, load_cap));
}

// Stores the file's content as Intel HEX when it is that, else raw; false
// (with the refusal printed) for a HEX file that breaks a rule.
bool store_content(CodeBuffer& buffer, Console& console, const std::string& name,
                   const std::vector<std::uint8_t>& content) {
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    if (!looks_like_intel_hex(text)) {
        store_image(buffer, content.data(), std::min(content.size(), raw_read_max));
        return true;
    }
    if (content.size() > hex_read_max) {
        const std::string_view read_part = text.substr(0, hex_read_max);
        const auto line = 1 + std::count(read_part.begin(), read_part.end(), '\n');
        console.print(hex_fault_format, name.c_str(), static_cast<unsigned>(line), hex_too_long_text);
        return false;
    }
    const HexImage image = parse_intel_hex(text);
    if (image.fault != HexFault::none) {
        console.print(hex_fault_format, name.c_str(), image.line, hex_fault_text(image.fault));
        return false;
    }
    store_image(buffer, image.bytes.data(), image.bytes.size());
    return true;
}

}  // namespace

std::uint8_t load_image_file(CodeBuffer& buffer, Console& console, const std::string& name) {
    // Read whole before anything is stored, so a failed read or a broken HEX
    // file leaves the buffer, image_length and sum0 alone. One byte past the
    // HEX limit tells a HEX file that is too long.
    const ReadResult file = read_file(name, std::max(raw_read_max, hex_read_max + 1));
    switch (file.status) {
    case ReadStatus::cannot_open:
        console.print(cannot_open_load_format, name.c_str());
        return 0;
    case ReadStatus::read_failed:
        console.print(cannot_read_format, name.c_str());
        return 0;
    case ReadStatus::ok:
        break;
    }
    if (!store_content(buffer, console, name, file.bytes)) return 0;
    console.print(load_report_format, name.c_str(), unsigned{buffer.image_length},
                  unsigned{buffer.image_length});
    const std::uint16_t sum = byte_sum(buffer.data(), buffer.image_length);
    console.print(load_sum_format, unsigned{sum});
    buffer.sum0 = sum;
    return 1;
}

std::uint8_t load_image(CodeBuffer& buffer, Console& console) {
    console.write(load_prompt);
    console.write(name_prompt);
    const std::string name = console.input_word();
    if (name.size() > file_name_max) {
        // Refused before it becomes file_name: the status screen goes on
        // showing the name of the image that is in the buffer.
        console.print(name_too_long_format, name.size(), file_name_max);
        return 0;
    }
    buffer.file_name = name;
    return load_image_file(buffer, console, buffer.file_name);
}

void save_image(const CodeBuffer& buffer, Console& console) {
    console.write(save_prompt);
    console.write(name_prompt);
    const std::string name = console.input_word();
    if (name.size() > file_name_max) {
        console.print(name_too_long_format, name.size(), file_name_max);
        console.read_key();
        return;
    }
    WriteResult result;
    if (names_intel_hex_file(name)) {
        const std::string text = write_intel_hex(buffer.data(), buffer.image_length);
        result = write_file_replacing(name, reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size());
    } else {
        result = write_file_replacing(name, buffer.data(), buffer.image_length);
    }
    if (!result.ok()) {
        if (result.failed == WriteStep::open)
            console.write(cannot_open_save_text);
        else
            console.print(cannot_write_format, name.c_str());
        console.read_key();
        return;
    }
    console.put_line(save_ok_text);
}

}  // namespace karvo
