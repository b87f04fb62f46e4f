// The shipped sample: its raw and Intel HEX forms hold the same program, and
// the raw image is what the assembler makes of the source.
#include <gtest/gtest.h>

#include "image/image_file.h"
#include "support/fake_console.h"
#include "support/run_karvo.h"

namespace karvo {
namespace {

const std::string samples = std::string(KARVO_SOURCE_DIR) + "/samples/";

TEST(Samples, RawAndHexBlinkerAreTheSameProgram) {
    test::FakeConsole console;
    CodeBuffer raw, hex;
    raw.allocate_code_buffer(console);
    hex.allocate_code_buffer(console);
    ASSERT_EQ(load_image_file(raw, console, samples + "blink.rom"), 1);
    ASSERT_EQ(load_image_file(hex, console, samples + "blink.hex"), 1);
    ASSERT_EQ(raw.image_length, 22);
    EXPECT_EQ(hex.image_length, raw.image_length);
    EXPECT_EQ(hex.sum0, raw.sum0);
    EXPECT_TRUE(std::equal(raw.data(), raw.data() + raw.image_length, hex.data()));
    EXPECT_EQ(raw[0], 0x74) << "MOV A,#data first";
}

TEST(Samples, RawImageIsTheAssembledSource) {
    if (!std::filesystem::exists("/usr/bin/as31")) GTEST_SKIP() << "as31 is not installed";
    test::TempFolder folder;
    std::filesystem::copy_file(samples + "blink.asm", folder / "blink.asm");
    const std::string command = "cd '" + folder.path.string() + "' && as31 -Fbin blink.asm >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(test::read_whole(folder / "blink.bin"), test::read_whole(samples + "blink.rom"));
}

}  // namespace
}  // namespace karvo
