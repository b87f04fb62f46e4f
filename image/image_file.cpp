#include "image/image_file.h"

#include <cstdio>
#include <vector>

namespace karvo {

std::uint8_t load_image_file(CodeBuffer& buffer, Console& console, const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        console.print("Cannot open file << %s >> !\n", name.c_str());
        return 0;
    }
    // Read into a scratch copy; the buffer changes only after a clean read.
    std::vector<std::uint8_t> bytes;
    int c;
    while (bytes.size() <= load_cap && (c = std::fgetc(file)) != EOF)
        bytes.push_back(static_cast<std::uint8_t>(c));
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        console.print("Cannot read file << %s >> !\n", name.c_str());
        return 0;
    }
    // As the original loop does: the byte after the image holds FFH (the
    // end-of-file value), and at the cap the 24999th byte is stored uncounted.
    if (bytes.size() <= load_cap) bytes.push_back(0xFF);
    std::copy(bytes.begin(), bytes.end(), buffer.data());
    buffer.image_length = static_cast<std::uint16_t>(bytes.size() - 1);
    console.print("File << %s >> length=%u   =%04XH  BYTES \nLoad file ok ", name.c_str(),
                  buffer.image_length, buffer.image_length);
    const std::uint16_t sum = byte_sum(buffer.data(), buffer.image_length);
    console.print("\nSUMS=%04XH\n", sum);
    buffer.sum0 = sum;
    return 1;
}

std::uint8_t load_image(CodeBuffer& buffer, Console& console) {
    console.print("Load file .......");
    console.print("Please input file name ? ");
    buffer.file_name = console.input_word();
    return load_image_file(buffer, console, buffer.file_name);
}

void save_image(const CodeBuffer& buffer, Console& console) {
    console.print("SAVE file ..........");
    console.print("Please input file name ? ");
    const std::string name = console.input_word();
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) {
        console.print("Cannot open file !\n");
        console.read_key();
        return;
    }
    std::fwrite(buffer.data(), 1, buffer.image_length, file);
    std::fclose(file);
    console.put_line("Save file ok .......");
}

}  // namespace karvo
