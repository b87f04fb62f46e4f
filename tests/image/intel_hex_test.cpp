/*
 * Checks reading, recognising and writing Intel HEX, working on text and byte vectors in memory
 * without opening a file. Tables pair a text with the image it must give, or with the line and
 * fault that parse_intel_hex must report. The writer tests compare exact text, and a round trip
 * feeds the writer's output back to the parser. Expected images are filled with FFH because that
 * is what the parser leaves in gaps between records.
 */
#include "image/intel_hex.h"

#include <gtest/gtest.h>

#include <map>

#include "image/code_buffer.h"

namespace karvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The range is half open and each value is cut to its low byte: counting(0, 32) gives 00H to 1FH,
// the data of two full records.
Bytes counting(std::size_t from, std::size_t to) {
    Bytes bytes;
    for (std::size_t v = from; v < to; ++v) bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// An image of `length` bytes, FFH except at the given positions.
Bytes image(std::size_t length, const std::map<std::size_t, std::uint8_t>& set) {
    // Each position must be below `length`, since the vector's operator[] does not check it.
    Bytes bytes(length, 0xFF);
    for (const auto& [at, value] : set) bytes[at] = value;
    return bytes;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Checksums below were worked out by hand (two's complement of the byte sum).
TEST(IntelHex, ValidFilesGiveTheirImage) {
    struct Case {
        const char* what;
        std::string text;
        Bytes bytes;
    };
    // A checksum brings the sum of the record's bytes to 0 modulo 256: 03+00+20+00+80+FE+22 is
    // 1C3H, so that record ends in 3D. A segment value counts units of 16 bytes, so 100H puts the
    // base at 1000H, and one data byte there makes an image of 1001H bytes.
    const Case cases[] = {
        {"as SDCC writes it: CR LF, 16-byte records, end record",
         ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
         ":10001000101112131415161718191A1B1C1D1E1F68\r\n"
         ":0300200080FE223D\r\n"
         ":00000001FF\r\n",
         concat(counting(0, 32), {0x80, 0xFE, 0x22})},
        {"lower-case digits, LF, no line end after the end record",
         ":02010000abcd85\n:00000001ff", image(0x102, {{0x100, 0xAB}, {0x101, 0xCD}})},
        {"blank lines before, between and after",
         "\n  \r\n:020000000102FB\n\t\n:00000001FF\n\n", {0x01, 0x02}},
        {"a gap holds FFH", ":020000000102FB\n:020010000304E7\n:00000001FF\n",
         image(0x12, {{0, 1}, {1, 2}, {0x10, 3}, {0x11, 4}})},
        {"extended linear 0 and a segment of 100H move the base to 1000H",
         ":020000040000FA\n:020000020100FB\n:01000000AA55\n:00000001FF\n",
         image(0x1001, {{0x1000, 0xAA}})},
        {"start addresses are ignored",
         ":0400000300000000F9\n:0400000500000000F7\n:020000000102FB\n:00000001FF\n", {0x01, 0x02}},
        {"an overlap with the same data",
         ":020000000102FB\n:020000000102FB\n:00000001FF\n", {0x01, 0x02}},
        {"the last byte below the cap", ":0261A4001122C6\n:00000001FF\n",
         image(load_cap, {{24996, 0x11}, {24997, 0x22}})},
        {"only the end record", ":00000001FF\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(looks_like_intel_hex(c.text));
        const HexImage result = parse_intel_hex(c.text);
        EXPECT_EQ(result.fault, HexFault::none) << hex_fault_text(result.fault) << " line " << result.line;
        EXPECT_EQ(result.bytes, c.bytes);
    }
}

TEST(IntelHex, BrokenFilesNameTheLineAndTheFault) {
    struct Case {
        std::string text;
        unsigned line;
        HexFault fault;
    };
    const std::string first = ":020000000102FB\n";
    const std::string end = ":00000001FF\n";
    // Two rows also fix which fault wins. The row with the G has 15 digits, an odd count, yet must
    // report the bad digit; the row whose count says 3 also fails its checksum, yet must report
    // the length.
    const Case cases[] = {
        {first + ":020010000304E8\n" + end, 2, HexFault::bad_checksum},
        {first + ":02001000030G4E7\n" + end, 2, HexFault::bad_digit},
        {first + ":030010000304E7\n" + end, 2, HexFault::bad_length},   // count says 3, 2 follow
        {first + ":02001000030\n" + end, 2, HexFault::bad_length},      // odd digit count
        {first + ":0100000100FE\n", 2, HexFault::bad_length},           // end record with data
        {first + ":0100000401FA\n" + end, 2, HexFault::bad_length},     // short address record
        {first + ":00000006FA\n" + end, 2, HexFault::unknown_type},
        {first + "\n" + "hello\n" + end, 3, HexFault::not_a_record},
        {first + " :020010000304E7\n" + end, 2, HexFault::not_a_record},
        {first + ":0261A5001122C5\n" + end, 2, HexFault::beyond_buffer},  // 24998 is past the cap
        {":020000040001F9\n:020000000102FB\n" + end, 2, HexFault::beyond_buffer},  // at 10000H
        {first + ":020000000109F4\n" + end, 2, HexFault::overlap},
        {first + ":020010000304E7\n", 2, HexFault::no_end_record},
        {first + end + ":020010000304E7\n", 3, HexFault::after_end_record},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const HexImage result = parse_intel_hex(c.text);
        EXPECT_EQ(result.fault, c.fault) << hex_fault_text(result.fault);
        EXPECT_EQ(result.line, c.line);
    }
}

TEST(IntelHex, DetectionLooksAtTheFirstLineThatIsNotBlank) {
    struct Case {
        std::string text;
        bool hex;
    };
    // Only the first line that is not blank decides, so later garbage must not turn a HEX file
    // into raw code. The raw row passes its length, 5, because the text holds a 00H that would
    // otherwise end the string early.
    const Case cases[] = {
        {"", false},
        {"\n\n", false},
        {std::string("\x3A\x12\x34\x00\xFF", 5), false},  // raw code whose first byte is ':'
        {":0200000001\n:00000001FF\n", false},            // first line too short
        {":020000000102FC\n:00000001FF\n", false},        // first line's checksum wrong
        {"\r\n\n:020000000102FB\n", true},
        {":020000000102FB\ngarbage\n", true},  // a HEX file with a later fault
        {":00000006FA\n", true},               // well formed, even with an unknown type
    };
    for (const Case& c : cases) EXPECT_EQ(looks_like_intel_hex(c.text), c.hex) << c.text;
}

TEST(IntelHex, WriterEmitsSixteenByteRecordsAndTheEndRecord) {
    const Bytes bytes = concat(counting(0, 16), {0x80, 0xFE, 0x22});
    // Nineteen bytes make one full record and one of three, whose address field is 0010H.
    EXPECT_EQ(write_intel_hex(bytes.data(), bytes.size()),
              ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
              ":0300100080FE224D\r\n"
              ":00000001FF\r\n");
    // An empty image is still a complete file, and a null pointer is accepted with length 0.
    EXPECT_EQ(write_intel_hex(nullptr, 0), ":00000001FF\r\n");
}

TEST(IntelHex, WriterStartsEachNew64KBlockWithALinearAddressRecord) {
    // The 14H (20) bytes past 64K need a full record and one of four bytes. An image this long
    // exceeds load_cap, so the text is compared directly and not parsed back.
    const Bytes bytes(0x10000 + 0x14, 0xA5);
    const std::string text = write_intel_hex(bytes.data(), bytes.size());
    const std::string tail =
        ":10FFF000A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5B1\r\n"
        ":020000040001F9\r\n"
        ":10000000A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A0\r\n"
        ":04001000A5A5A5A558\r\n"
        ":00000001FF\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // The first line of the tail takes 45 characters: colon, 8 header digits, 32 data digits, 2
    // checksum digits, CR and LF. The address record must start right after it.
    EXPECT_EQ(text.find(":02000004"), text.size() - tail.size() + 45);  // only once, at 10000H
}

TEST(IntelHex, WrittenImagesReadBackUnchanged) {
    // The lengths cover a single short record, a full record followed by one byte, and the largest
    // image the parser takes.
    for (const std::size_t length : {std::size_t{1}, std::size_t{17}, std::size_t{load_cap}}) {
        Bytes bytes(length);
        for (std::size_t k = 0; k < length; ++k) bytes[k] = static_cast<std::uint8_t>(k * 13 + 7);
        // FFH is also the gap filler, so the length has to come from the records and not from the
        // last byte that differs from FFH. At length 1 the whole image is FFH.
        bytes.back() = 0xFF;  // a trailing FFH still counts
        const std::string text = write_intel_hex(bytes.data(), bytes.size());
        ASSERT_TRUE(looks_like_intel_hex(text));
        const HexImage result = parse_intel_hex(text);
        EXPECT_EQ(result.fault, HexFault::none) << length;
        EXPECT_EQ(result.bytes, bytes) << length;
    }
}

TEST(IntelHex, HexNamesEndInHexOrIhxInAnyCase) {
    for (const char* name : {"a.hex", "B.HEX", "dir.d/blink.Ihx", ".hex"})
        EXPECT_TRUE(names_intel_hex_file(name)) << name;
    // The dot is required, so "hex" and "a_hex" fail although ".hex" alone passes.
    for (const char* name : {"a.rom", "hex", "a.hexx", "a.bin", "a_hex", ""})
        EXPECT_FALSE(names_intel_hex_file(name)) << name;
}

}  // namespace
}  // namespace karvo
