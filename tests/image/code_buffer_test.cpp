/*
 * Checks the buffer that holds a chip image: it starts zeroed, and its checksum is a 16-bit sum of
 * unsigned bytes over the first image_length positions. The tests allocate the buffer before they
 * touch its bytes, then set image_length and call compute_sums, which leaves its result in sums.
 * byte_sum must give the same value for a plain pointer and length.
 */
#include "image/code_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_console.h"

namespace karvo {
namespace {

TEST(CodeBuffer, StartsAsTwentyFiveThousandZeroBytes) {
    test::FakeConsole console;
    CodeBuffer buffer;
    buffer.allocate_code_buffer(console);
    ASSERT_NE(buffer.data(), nullptr);
    const std::vector<std::uint8_t> all(buffer.data(), buffer.data() + code_buffer_size);
    EXPECT_EQ(all, std::vector<std::uint8_t>(code_buffer_size, 0));
    EXPECT_EQ(console.screen, "");
}

TEST(CodeBuffer, SumsAddUnsignedBytesIntoSixteenBits) {
    std::vector<std::uint8_t> every_value(256);
    for (unsigned v = 0; v < 256; ++v) every_value[v] = static_cast<std::uint8_t>(v);
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint16_t sum;
    };
    const Case cases[] = {
        {{}, 0x0000},
        {std::vector<std::uint8_t>(4096, 0xFF), 0xF000},   // blank 89C51
        {std::vector<std::uint8_t>(8192, 0xFF), 0xE000},   // blank 89C52
        {std::vector<std::uint8_t>(20480, 0xFF), 0xB000},  // blank 89C55
        {every_value, 0x7F80},
        {{0x80, 0x01}, 0x0081},  // sign-extended, 80H would give FF81H
        {std::vector<std::uint8_t>(258, 0xFF), 0x00FE},  // 100FEH wraps
    };
    test::FakeConsole console;
    CodeBuffer buffer;
    buffer.allocate_code_buffer(console);
    for (const Case& c : cases) {
        // One buffer serves the whole table and is not cleared in between. The 256-byte case thus
        // has old FFH bytes from the 20480-byte case behind it, and a sum running past
        // image_length would miss 7F80H.
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.data());
        buffer.image_length = static_cast<std::uint16_t>(c.bytes.size());
        buffer.compute_sums();
        EXPECT_EQ(buffer.sums, c.sum) << c.bytes.size() << " bytes";
        EXPECT_EQ(byte_sum(c.bytes.data(), c.bytes.size()), c.sum);
    }
}

TEST(CodeBuffer, SumsCoverOnlyTheImageLength) {
    test::FakeConsole console;
    CodeBuffer buffer;
    buffer.allocate_code_buffer(console);
    for (std::size_t k = 0; k < code_buffer_size; ++k) buffer[k] = 0x01;
    buffer.image_length = 100;
    // Summing the whole buffer would give 25000 (61A8H) instead of 100.
    buffer.compute_sums();
    EXPECT_EQ(buffer.sums, 100);
    EXPECT_EQ(buffer.sum0, 0);
}

}  // namespace
}  // namespace karvo
