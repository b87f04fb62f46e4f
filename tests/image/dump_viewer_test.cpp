/*
 * Drives dump_buffer with queued keys and typed lines, then checks the pages it drew. The fixture
 * fills the buffer with the low byte of each address, so a dump line can be predicted from its
 * start address. pages() cuts the console output at the screen clears. A page shows 256 bytes, and
 * its start is held to 24744 at most, so that it ends within the 25000-byte buffer. The key lists
 * end with ESC, which leaves the viewer.
 */
#include "image/dump_viewer.h"

#include <gtest/gtest.h>

#include "support/fake_console.h"
#include "support/screen_model.h"
#include "support/screens.h"

namespace karvo {
namespace {

struct DumpFixture : ::testing::Test {
    test::FakeConsole console;
    CodeBuffer buffer;

    void SetUp() override {
        buffer.allocate_code_buffer(console);
        for (std::size_t k = 0; k < code_buffer_size; ++k) buffer[k] = static_cast<std::uint8_t>(k);
        buffer.file_name = "t0.rom";
        buffer.image_length = 0x1000;
    }
    // Draws with the keys; each drawn page (the part after each clear).
    std::vector<std::string> pages(const std::string& keys, std::vector<std::string> lines = {}) {
        for (unsigned char k : keys) console.keys.push_back(k);
        for (auto& l : lines) console.lines.push_back(l);
        dump_buffer(buffer, console);
        auto screens = test::split_screens(console.screen);
        // The first piece is what came before the first clear, not a page. An address prompt stays
        // with the page it was typed on, because the next clear comes after it.
        screens.erase(screens.begin());
        return screens;
    }
    static unsigned start_of(const std::string& page) {
        const auto at = page.find(" SIZE :  1000h\n");
        // The searched text is 15 characters long, so the six hex digits behind it are the address
        // of the first dump line. It matches only while image_length is 1000H, as SetUp leaves it.
        return static_cast<unsigned>(std::stoul(page.substr(at + 15, 6), nullptr, 16));
    }
};

TEST_F(DumpFixture, PageLayoutRowByRow) {
    for (std::size_t k = 0; k < 16; ++k) buffer[k] = 0;
    buffer[16] = 'A';
    buffer[17] = 0x7F;
    const auto drawn = pages("\x1b");
    ASSERT_EQ(drawn.size(), 1u);
    test::ScreenModel screen;
    screen.feed(test::FakeConsole::clear + drawn[0]);
    EXPECT_EQ(screen.row(1), "");
    EXPECT_EQ(screen.row(2), "");
    EXPECT_EQ(screen.row(3), " HEX for FILENAME : t0.rom     SIZE :  1000h");
    EXPECT_EQ(screen.row(4), "000000 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ................");
    EXPECT_EQ(screen.row(5).substr(0, 13), "000010 41 7F ");
    // Six address digits, a space and 16 fields of three characters put the character column at
    // 55. 7FH and the control codes 12H to 1FH show as dots.
    EXPECT_EQ(screen.row(5).substr(55), "A..............."); 
    EXPECT_EQ(screen.row(19).substr(0, 7), "0000F0 ");
    EXPECT_EQ(screen.row(20), "");
    EXPECT_EQ(screen.row(21), " s       to enter start address");
    EXPECT_EQ(screen.row(22), " up down to continue  ......");
    EXPECT_EQ(screen.row(23), " ESC     to exit");
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(drawn[0].find("00 \n"), std::string::npos) << "chars follow the last hex field";
    EXPECT_EQ(screen.wraps, 0);
}

TEST_F(DumpFixture, PagingForwardStopsAtTheLastPage) {
    std::string keys(96, ' ');
    keys += "P";  // the down arrow's scan code pages too
    keys += "\x1b";
    const auto drawn = pages(keys);
    ASSERT_EQ(drawn.size(), 98u);
    EXPECT_EQ(start_of(drawn[0]), 0u);
    EXPECT_EQ(start_of(drawn[96]), 24576u);
    // One more full step would start at 24832 and run past the end, so the page is pulled back to
    // 25000 - 256 = 24744.
    EXPECT_EQ(start_of(drawn[97]), 24744u);
    // The last line starts at 006198 and ends with the byte at 24999.
    EXPECT_NE(drawn[97].find("\n006198 98 99 9A 9B 9C 9D 9E 9F A0 A1 A2 A3 A4 A5 A6 A7 ................\n"),
              std::string::npos);
}

TEST_F(DumpFixture, PagingBackStopsAt168AndIgnoredKeysRedrawNothing) {
    std::string keys = "s";
    // 7000H is 28672, past the end, so paging back begins at 24744. After 96 steps of 256 the
    // start is 24744 - 24576 = 168, with less than a page left above it.
    keys += std::string(96, 'H');
    keys += std::string("\x00S\x48", 3);  // 0, "S" ignored; one more up is ignored at 168
    keys += "\x1b";
    const auto drawn = pages(keys, {"7000"});
    ASSERT_EQ(drawn.size(), 1u + 1u + 96u);
    EXPECT_EQ(start_of(drawn[1]), 24744u);
    EXPECT_EQ(start_of(drawn[2]), 24488u);
    EXPECT_EQ(start_of(drawn.back()), 168u);
}

TEST_F(DumpFixture, StartAddressPromptEchoesTheNumberAsTyped) {
    const auto drawn = pages("ss\x1b", {"7000", "10"});
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_NE(drawn[0].find("\nPLease input the start address XXXXh 7000\nstart address : 7000h\n"),
              std::string::npos);
    EXPECT_EQ(start_of(drawn[1]), 24744u);
    EXPECT_NE(drawn[1].find("\nPLease input the start address XXXXh 10\nstart address :   10h\n"),
              std::string::npos);
    EXPECT_EQ(start_of(drawn[2]), 0x10u);
    // The sixteenth line of a page from 10H starts at 100H; a line at 110H would be one too many.
    EXPECT_NE(drawn[2].find("\n000100 "), std::string::npos);
    EXPECT_EQ(drawn[2].find("\n000110 "), std::string::npos);
}

TEST_F(DumpFixture, UpAtTheFirstPageDoesNotRedraw) {
    const auto drawn = pages("HH\x1b");
    EXPECT_EQ(drawn.size(), 1u);
}

}  // namespace
}  // namespace karvo
