/*
 * Checks how the device choice moves, once by repeated cycle_chip_type calls and once by
 * select_by_digit, together with the page count and the printed line that go with it.
 */
#include "chip/device_table.h"

#include <gtest/gtest.h>

#include "support/fake_console.h"

namespace karvo {
namespace {

TEST(DeviceSelection, StartsAsThe89C51AndCyclesBackAfterThreePresses) {
    DeviceSelection devices;
    EXPECT_STREQ(devices.device().device_name, "89C51");
    EXPECT_EQ(devices.page_count, 16);
    // Name and page count expected after the first, second and third press; the last row is the
    // start value again, which shows the wrap.
    const std::pair<const char*, int> after[] = {{"89C52", 32}, {"89C55", 128}, {"89C51", 16}};
    for (const auto& [name, pages] : after) {
        devices.cycle_chip_type();
        EXPECT_STREQ(devices.device().device_name, name);
        EXPECT_EQ(devices.page_count, pages);
    }
}

TEST(DeviceSelection, DigitPicksTheDeviceByItsFirstCharacterOnly) {
    struct Case {
        char digit;
        int chip_type;
        const char* line;
    };
    // The rows '9', 'x' and the zero character fall back to type 0, the 89C51, and print its line
    // just as '1' does.
    const Case cases[] = {{'2', 1, "Select << CHIP 89C52 >>\n"},
                          {'5', 2, "Select << CHIP 89C55 >>\n"},
                          {'1', 0, "Select << CHIP 89C51 >>\n"},
                          {'9', 0, "Select << CHIP 89C51 >>\n"},
                          {'x', 0, "Select << CHIP 89C51 >>\n"},
                          {'\0', 0, "Select << CHIP 89C51 >>\n"}};
    for (const Case& c : cases) {
        DeviceSelection devices;
        devices.cycle_chip_type();  // not the start value, so every case changes it
        test::FakeConsole console;
        devices.select_by_digit(c.digit, console);
        EXPECT_EQ(devices.chip_type, c.chip_type) << c.digit;
        // Taken from the table row of the chosen type, so count and type must move together.
        EXPECT_EQ(devices.page_count, device_table[static_cast<std::size_t>(c.chip_type)].page_count);
        EXPECT_EQ(console.screen, c.line);
    }
}

}  // namespace
}  // namespace karvo
