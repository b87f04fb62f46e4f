#include "image/image_file.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"

namespace karvo {
namespace {

// One byte more than the cap: a long file's 24999th byte is stored but not
// counted, as the byte-by-byte loop stopped only once its count reached it.
constexpr std::size_t raw_read_max = std::size_t{load_cap} + 1;

// Puts a raw image into the buffer: the bytes, then FFH right after them
// unless the cap was reached. Positions further on keep what they held.
void store_raw(CodeBuffer& buffer, const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), buffer.data());
    if (bytes.size() <= load_cap) buffer[bytes.size()] = after_image_byte;
    buffer.image_length = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), load_cap));
}

}  // namespace

std::uint8_t load_image_file(CodeBuffer& buffer, Console& console, const std::string& name) {
    // Read whole before anything is stored, so a failed read leaves the
    // buffer, image_length and sum0 alone.
    const ReadResult file = read_file(name, raw_read_max);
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
    store_raw(buffer, file.bytes);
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
    const WriteResult result = write_file_replacing(name, buffer.data(), buffer.image_length);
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
