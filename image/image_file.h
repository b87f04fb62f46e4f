// Image files, in two formats told apart by their content: Intel HEX text
// (image/intel_hex.h), or else a raw binary image, file byte k = chip
// address k, no header, no trailer. A save writes Intel HEX for a name
// ending in ".hex" or ".ihx" and raw binary for any other name.
#pragma once

#include <cstdint>
#include <string>

#include "image/code_buffer.h"
#include "platform/console.h"

namespace karvo {

// Screen texts of the loads and saves.
inline constexpr const char* load_prompt = "Load file .......";
inline constexpr const char* save_prompt = "SAVE file ..........";
inline constexpr const char* name_prompt = "Please input file name ? ";
inline constexpr const char* cannot_open_load_format = "Cannot open file << %s >> !\n";
inline constexpr const char* cannot_read_format = "Cannot read file << %s >> !\n";
inline constexpr const char* load_report_format =
    "File << %s >> length=%u   =%04XH  BYTES \nLoad file ok ";
inline constexpr const char* load_sum_format = "\nSUMS=%04XH\n";
inline constexpr const char* cannot_open_save_text = "Cannot open file !\n";
inline constexpr const char* cannot_write_format = "Cannot write file << %s >> !\n";
inline constexpr const char* save_ok_text = "Save file ok .......";
inline constexpr const char* hex_fault_format = "HEX file << %s >> line %u : %s !\n";
inline constexpr const char* hex_too_long_text = "file too long";
inline constexpr const char* name_too_long_format =
    "File name too long (%zu characters, at most %zu) !\n";

// What a load stores right after the image (when the image is shorter than
// the cap): the value an erased flash byte reads.
inline constexpr std::uint8_t after_image_byte = 0xFF;

// Loads the named file into the buffer and sets image_length and sum0.
// 1 when the file was opened and read, 0 when not (it cannot be opened or
// read, or it is an Intel HEX file that breaks a rule); then the buffer,
// image_length and sum0 are as they were.
std::uint8_t load_image_file(CodeBuffer& buffer, Console& console, const std::string& name);
// Menu key l: asks for a name into file_name, then loads it.
std::uint8_t load_image(CodeBuffer& buffer, Console& console);
// Menu key s: asks for a name and writes image_length bytes to it; an
// existing file of that name is replaced only when the whole save succeeded.
void save_image(const CodeBuffer& buffer, Console& console);

}  // namespace karvo
