/*
 * Converts between Intel HEX text and a flat byte image. Reading takes the text line by line,
 * checks and decodes a record, and places its data at the current base plus the record's address;
 * the first fault stops it and gives the line number. The format test runs the same record check
 * on the first line that is not blank, so test and parser agree on what a record is. Writing cuts
 * the image into records and keeps a running sum for the checksum.
 */
#include "image/intel_hex.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "image/code_buffer.h"

namespace karvo {
namespace {

constexpr char record_mark = ':';
// Byte count, address high, address low, record type and checksum.
constexpr std::size_t record_overhead = 5;
// Where no record wrote, the image holds what an erased flash byte reads.
constexpr std::uint8_t unwritten_byte = 0xFF;
constexpr unsigned segment_base_shift = 4;  // a segment is 16 bytes
constexpr unsigned linear_base_shift = 16;  // a linear base counts 64K blocks
constexpr std::size_t address_record_length = 2;
constexpr std::size_t start_record_length = 4;
constexpr std::size_t block_size = 0x10000;  // the 16-bit address field's reach
constexpr const char* upper_digits = "0123456789ABCDEF";

struct Record {
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
};

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_blank_line(std::string_view line) {
    // all_of is true for an empty range, so an empty line counts as blank too.
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Hands out the text's lines without their LF or CR LF ends.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        if (position_ >= text_.size()) return false;
        std::size_t end = text_.find('\n', position_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(position_, end - position_);
        // Steps over the LF. After the last line the position is at or past the end, so a final LF
        // does not yield an extra empty line.
        position_ = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number_;
        return true;
    }
    unsigned number() const { return number_; }

private:
    std::string_view text_;
    std::size_t position_ = 0;
    unsigned number_ = 0;
};

// Checks one line's form (mark, digits, byte count, checksum) and decodes it.
HexFault parse_record(std::string_view line, Record& record) {
    if (line.empty() || line.front() != record_mark) return HexFault::not_a_record;
    const std::string_view digits = line.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return digit_value(c) >= 0; }))
        return HexFault::bad_digit;
    // Ten digits are the five overhead bytes of a record without data; this minimum makes the
    // fixed indexes 0 to 3 below valid.
    if (digits.size() % 2 != 0 || digits.size() < 2 * record_overhead) return HexFault::bad_length;
    std::vector<std::uint8_t> bytes(digits.size() / 2);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>(digit_value(digits[2 * k]) * 16 + digit_value(digits[2 * k + 1]));
    // The count byte covers the data alone: a count of 16 needs 21 bytes, that is 42 digits after
    // the colon.
    if (bytes[0] + record_overhead != bytes.size()) return HexFault::bad_length;
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    // The checksum byte is part of the sum, so a good record adds up to 0 modulo 256: in
    // ":0100000041BE", 01h + 41h + BEh = 100h.
    if ((sum & 0xFF) != 0) return HexFault::bad_checksum;
    record.address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    record.type = bytes[3];
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return HexFault::none;
}

// The 16-bit value of an address record's two data bytes, high byte first.
std::uint64_t address_value(const Record& record) {
    // The caller must have checked that there are two data bytes. The 64-bit result leaves room
    // for the shift by 16.
    return std::uint64_t{record.data[0]} << 8 | record.data[1];
}

void append_byte(std::string& text, std::uint8_t value, unsigned& sum) {
    text += upper_digits[value >> 4];
    text += upper_digits[value & 0x0F];
    sum += value;
}

// Writes the low 16 bits of address, so the caller passes an offset within a 64K block; count must
// fit in one byte.
void append_record(std::string& text, std::uint8_t type, std::size_t address,
                   const std::uint8_t* data, std::size_t count) {
    unsigned sum = 0;
    text += record_mark;
    append_byte(text, static_cast<std::uint8_t>(count), sum);
    append_byte(text, static_cast<std::uint8_t>(address >> 8), sum);
    append_byte(text, static_cast<std::uint8_t>(address), sum);
    append_byte(text, type, sum);
    for (std::size_t k = 0; k < count; ++k) append_byte(text, data[k], sum);
    unsigned ignored = 0;
    // The two's complement of the sum: the end record sums to 1 and gets FFh. A low byte of 0
    // gives 100h, which the cast turns into 00.
    append_byte(text, static_cast<std::uint8_t>(0x100 - (sum & 0xFF)), ignored);
    text += hex_line_end;
}

}  // namespace

const char* hex_fault_text(HexFault fault) {
    switch (fault) {
    case HexFault::none: return "no fault";
    case HexFault::not_a_record: return "not a record";
    case HexFault::bad_digit: return "bad hex digit";
    case HexFault::bad_length: return "bad record length";
    case HexFault::bad_checksum: return "bad checksum";
    case HexFault::unknown_type: return "unknown record type";
    case HexFault::beyond_buffer:
        static_assert(load_cap == 24998, "the text names the load cap");
        return "address beyond 24998 bytes";
    case HexFault::overlap: return "records overlap with different data";
    case HexFault::no_end_record: return "no end record";
    case HexFault::after_end_record: return "data after the end record";
    }
    return "unknown fault";
}

bool looks_like_intel_hex(std::string_view text) {
    Lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        if (is_blank_line(line)) continue;
        Record record;
        // The first line that is not blank decides. A fault further down still leaves the text
        // classed as HEX, so it is reported by the parser instead of being loaded as raw bytes.
        // The record type is not checked here.
        return parse_record(line, record) == HexFault::none;
    }
    return false;
}

HexImage parse_intel_hex(std::string_view text) {
    HexImage result;
    // Sized to the cap from the start, so a high address in the text cannot make it grow; it is
    // cut to the used length at the end.
    std::vector<std::uint8_t> image(load_cap, unwritten_byte);
    std::vector<bool> written(load_cap, false);
    std::size_t length = 0;
    std::uint64_t base = 0;
    bool ended = false;
    Lines lines(text);
    const auto fail = [&](HexFault fault) {
        result.fault = fault;
        result.line = std::max(lines.number(), 1u);
        return result;
    };

    std::string_view line;
    Record record;
    while (lines.next(line)) {
        if (is_blank_line(line)) continue;
        // Tested before the record is parsed, so even a malformed line after the end record gives
        // this fault.
        if (ended) return fail(HexFault::after_end_record);
        if (const HexFault fault = parse_record(line, record); fault != HexFault::none) return fail(fault);
        switch (record.type) {
        case hex_record::data:
            for (std::size_t k = 0; k < record.data.size(); ++k) {
                // No 16-bit wrap: a record that would wrap starts past the cap anyway.
                const std::uint64_t address = base + record.address + k;
                // Must come before the indexing below. The address needs 64 bits: base FFFF0000h +
                // FFFFh + 1 would wrap to 0 in 32 bits and pass.
                if (address >= load_cap) return fail(HexFault::beyond_buffer);
                // Writing the same value twice is accepted; a differing one is refused, so the
                // order of records cannot change the image.
                if (written[address] && image[address] != record.data[k]) return fail(HexFault::overlap);
                image[address] = record.data[k];
                written[address] = true;
                length = std::max<std::size_t>(length, address + 1);
            }
            break;
        case hex_record::end_of_file:
            if (!record.data.empty()) return fail(HexFault::bad_length);
            ended = true;
            break;
        case hex_record::extended_segment_address:
        case hex_record::extended_linear_address:
            if (record.data.size() != address_record_length) return fail(HexFault::bad_length);
            // Replaces the earlier base and does not add to it. Value 0100h gives 1000h as a
            // segment and 1000000h as a linear base; the latter is past the cap, so data after it
            // is refused.
            base = address_value(record) << (record.type == hex_record::extended_segment_address
                                                 ? segment_base_shift
                                                 : linear_base_shift);
            break;
        case hex_record::start_segment_address:
        case hex_record::start_linear_address:
            if (record.data.size() != start_record_length) return fail(HexFault::bad_length);
            break;
        default:
            return fail(HexFault::unknown_type);
        }
    }
    // Catches a text cut off between two lines, where the records that remain are all well formed.
    if (!ended) return fail(HexFault::no_end_record);
    // length is the highest written address plus 1, so gaps below it stay FFh; without data bytes
    // the image is empty.
    image.resize(length);
    result.bytes = std::move(image);
    return result;
}

std::string write_intel_hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    std::size_t current_block = 0;  // the block that addresses are in until a 04 record says otherwise
    for (std::size_t address = 0; address < count;) {
        const std::size_t block = address / block_size;
        // Block 0 needs no address record, as a reader starts with base 0; the first is written at
        // address 10000h, with value 0001h.
        if (block != current_block) {
            const std::array<std::uint8_t, address_record_length> value = {
                static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
            append_record(text, hex_record::extended_linear_address, 0, value.data(), value.size());
            current_block = block;
        }
        // A record never crosses into the next block.
        const std::size_t n =
            std::min({hex_bytes_per_record, count - address, block_size - address % block_size});
        append_record(text, hex_record::data, address % block_size, bytes + address, n);
        address += n;
    }
    append_record(text, hex_record::end_of_file, 0, nullptr, 0);
    return text;
}

bool names_intel_hex_file(std::string_view name) {
    constexpr std::size_t extension_length = 4;
    if (name.size() < extension_length) return false;
    std::string extension(name.substr(name.size() - extension_length));
    // tolower is undefined for negative values other than EOF, which a plain char above 7Fh can
    // be; hence the cast to unsigned char.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".hex" || extension == ".ihx";
}

}  // namespace karvo
