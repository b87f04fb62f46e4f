/*
 * Checks how the text after "--port sim," becomes a SimOptions value and how bad text is refused.
 * Both tests walk a table of specs through sim::parse_sim_options. Good specs are compared field
 * by field with a value built from the defaults; bad ones must throw ProgramExit and leave one
 * line on standard error. No board is opened, so a flash= path here needs no file behind it.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/exit.h"

namespace karvo {
namespace {

using sim::CellFault;
using sim::SimOptions;

SimOptions defaults() { return SimOptions{}; }

TEST(SimOptions, GoodSpecs) {
    struct Case {
        const char* text;
        SimOptions expected;
    };
    // Starts from the defaults and applies one change, so a row names just the fields its spec
    // sets and the comparison below also catches a spec that disturbs another field.
    auto with = [](auto change) {
        SimOptions o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {"", defaults()},
        {"chip=89c52", with([](SimOptions& o) { o.chip = &sim::at89c52; })},
        {"chip=89C55,vpp=5", with([](SimOptions& o) { o.chip = &sim::at89c55; o.five_volt = true; })},
        {"vpp=5,vpp=12", defaults()},  // the last one counts
        {"empty,clock=virtual,base=0x278", with([](SimOptions& o) {
             o.empty = true;
             o.virtual_clock = true;
             o.io_base = 0x278;
         })},
        {"clock=real,base=3BC", with([](SimOptions& o) { o.io_base = 0x3BC; })},
        {"flash=dir/chip.bin", with([](SimOptions& o) { o.flash = "dir/chip.bin"; })},
        {"chip=89c55,stuck=4FFF:0,stuck=0x10:5a,flip=20:81", with([](SimOptions& o) {
             // Hex is taken in either case, with or without 0x, and a repeated stuck= adds a cell
             // in spec order. 4FFFH is 20479, the top byte of the 89C55's 20480, so the highest
             // address must pass.
             o.chip = &sim::at89c55;
             o.stuck = {{0x4FFF, 0x00}, {0x0010, 0x5A}};
             o.flipped = {{0x0020, 0x81}};
         })},
    };
    for (const Case& c : cases) {
        const SimOptions o = sim::parse_sim_options(c.text);
        EXPECT_EQ(o.chip, c.expected.chip) << c.text;
        EXPECT_EQ(o.five_volt, c.expected.five_volt) << c.text;
        EXPECT_EQ(o.empty, c.expected.empty) << c.text;
        EXPECT_EQ(o.flash, c.expected.flash) << c.text;
        EXPECT_EQ(o.virtual_clock, c.expected.virtual_clock) << c.text;
        EXPECT_EQ(o.io_base, c.expected.io_base) << c.text;
        EXPECT_EQ(o.stuck, c.expected.stuck) << c.text;
        EXPECT_EQ(o.flipped, c.expected.flipped) << c.text;
    }
}

TEST(SimOptions, BadSpecsStopWithALineNamingTheOption) {
    struct Case {
        const char* text;
        const char* named;  // must appear in the message
    };
    // Some rows sit just past a limit: 1000H is 4096, one beyond the 89C51's last address 0FFFH,
    // and 10000H is one more than a 16-bit base can hold.
    const Case cases[] = {
        {"chip=89c53", "chip=89c53: unknown chip"},
        {"chip", "chip: unknown option"},
        {"vpp=3", "vpp=3: unknown programming voltage"},
        {"clock=fast", "clock=fast: unknown clock"},
        {"base=0x", "base=0x: expected an I/O base"},
        {"base=0x10000", "base=0x10000"},
        {"base=0", "base=0"},
        {"stuck=10", "stuck=10: expected ADDR:VALUE"},
        {"stuck=10:100", "stuck=10:100"},
        {"flip=zz:01", "flip=zz:01: expected ADDR:MASK"},
        {"stuck=1000:00", "stuck=1000: the address is outside the 89C51's 4096 bytes"},
        {"chip=89c52,flip=2000:01", "flip=2000: the address is outside the 89C52's 8192 bytes"},
        {"flash=", "flash=: the file name is missing"},
        {"empty,flash=x.bin", "empty leaves the socket without a chip, so flash= does not apply"},
        {"chip=89c52,,vpp=5", "an empty option"},
        {"chip=89c52,", "an empty option"},
        {"empty=1", "empty=1: unknown option"},
        // Options split at every comma, so a path cannot hold one.
        {"flash=a,b.bin", "b.bin: unknown option"},
        {"speed=2", "speed=2: unknown option; use chip="},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // Stays -1 if the parser returns without throwing, which then fails the check for 1.
        int code = -1;
        try {
            sim::parse_sim_options(c.text);
        } catch (const ProgramExit& exit) {
            code = exit.code;
        }
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1) << c.text;
        EXPECT_NE(message.find(c.named), std::string::npos) << c.text << ": " << message;
        // rfind from position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(message.rfind("karvo: --port sim", 0), 0u) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
}

}  // namespace
}  // namespace karvo
