// Intel HEX images, the text format 8051 assemblers and compilers write:
// lines ":LLAAAATT<data>CC" of hex digit pairs (byte count, 16-bit address,
// record type, data, two's-complement checksum). Pure functions over the
// file's bytes; the image files code does the reading and writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karvo {

namespace hex_record {
inline constexpr std::uint8_t data = 0x00;
inline constexpr std::uint8_t end_of_file = 0x01;
inline constexpr std::uint8_t extended_segment_address = 0x02;  // base = value * 16
inline constexpr std::uint8_t start_segment_address = 0x03;     // CS:IP, ignored
inline constexpr std::uint8_t extended_linear_address = 0x04;   // base = value << 16
inline constexpr std::uint8_t start_linear_address = 0x05;      // EIP, ignored
}  // namespace hex_record

// Data bytes per record written by a save.
inline constexpr std::size_t hex_bytes_per_record = 16;
// A save's line end: CR LF, as the 8051 toolchains write it; loads take
// CR LF and LF alike.
inline constexpr const char* hex_line_end = "\r\n";

enum class HexFault {
    none,
    not_a_record,      // neither blank nor starting with ':'
    bad_digit,         // a character after ':' that is not a hex digit
    bad_length,        // digit count does not match the byte count, or a wrong count for the type
    bad_checksum,
    unknown_type,
    beyond_buffer,     // a data byte at or past the load cap
    overlap,           // a byte written twice with different values
    no_end_record,
    after_end_record,  // a non-blank line after the end record
};

// The fault as the refusal line names it, e.g. "bad checksum".
const char* hex_fault_text(HexFault fault);

struct HexImage {
    HexFault fault = HexFault::none;
    unsigned line = 0;  // line of the fault, counted from 1
    // Positions 0 to the highest address written; FFH where no record wrote.
    std::vector<std::uint8_t> bytes;
};

// True when the text's first line that is not blank is a well-formed record
// (digits, byte count and checksum). A raw image that merely begins with
// ':' fails this.
bool looks_like_intel_hex(std::string_view text);

// Reads a whole Intel HEX file. Blank lines (spaces, tabs, CR) are skipped;
// types 00 and 01 carry data and the end, 02 and 04 move the base of the
// following data records, 03 and 05 are ignored. Every data byte must land
// below the load cap; the first fault ends the reading.
HexImage parse_intel_hex(std::string_view text);

// The image as Intel HEX: data records of hex_bytes_per_record bytes, an
// extended linear address record wherever an address reaches a new 64K
// block, and the end record. Every byte is written, FFH runs included, so
// a load gives back the same length.
std::string write_intel_hex(const std::uint8_t* bytes, std::size_t count);

// True for names ending in ".hex" or ".ihx", in any case.
bool names_intel_hex_file(std::string_view name);

}  // namespace karvo
