/*
 * Checks the calibration of the delay unit and the waits built on it, with a scripted clock in
 * place of real time. calibrate() feeds one run with tick values and probe counts and returns the
 * resulting unit; the wait test sets the unit by hand and reads how far the clock was spun.
 */
#include "board/delay_unit.h"

#include <gtest/gtest.h>

#include "platform/recording_port.h"
#include "support/fake_console.h"
#include "support/scripted_clock.h"

namespace karvo {
namespace {

std::int32_t calibrate(std::vector<std::uint32_t> ticks, std::vector<std::int32_t> probes,
                       std::string* printed = nullptr) {
    test::ScriptedClock clock(std::move(ticks), std::move(probes));
    RecordingPort marks;
    test::FakeConsole console;
    DelayUnit delay(clock, marks);
    delay.calibrate_delay(console);
    if (printed) *printed = console.screen;
    EXPECT_TRUE(marks.events.empty()) << "calibration touches no port";
    return delay.delay_unit();
}

// The five counts sum to 7500000; divided by 5 and by 33 that is 45454.5, and the fraction is
// dropped.
TEST(Calibration, AveragesMeasurementsOneToFiveOverThirtyThree) {
    std::string printed;
    // 1.5 million probes a tick, as a current PC counts: 45454 without wrapping.
    EXPECT_EQ(calibrate({10, 11, 12, 13, 14, 15, 16}, {7, 1500000, 1500000, 1500000, 1500000, 1500000},
                        &printed),
              45454);
    EXPECT_EQ(printed, "CO =45454\n");
}

TEST(Calibration, MeasurementZeroNeverCounts) {
    const std::vector<std::int32_t> rest = {3300, 3300, 3300, 3300, 3300};
    // The other five sum to 16500, and 16500 / 165 is 100 whatever the first count was.
    for (std::int32_t first : {1, 2, 99999}) {
        std::vector<std::int32_t> probes{first};
        probes.insert(probes.end(), rest.begin(), rest.end());
        EXPECT_EQ(calibrate({1, 2, 3, 4, 5, 6, 7}, probes), 100) << first;
    }
}

TEST(Calibration, SumBelow165GivesZero) {
    std::string printed;
    // 32 + 4 * 33 is 164, one short of 165; the leading 50 is measurement 0 and stays out of the
    // sum.
    EXPECT_EQ(calibrate({1, 2, 3, 4, 5, 6, 7}, {50, 32, 33, 33, 33, 33}, &printed), 0);
    EXPECT_EQ(printed, "CO =0\n");
    EXPECT_EQ(calibrate({1, 2, 3, 4, 5, 6, 7}, {50, 33, 33, 33, 33, 33}), 1);
}

TEST(Calibration, AWrapOfTheTickCountEndsAMeasurement) {
    // The tick goes from FFFFFFFFH to 0, so its end must be seen as a change, not as a larger
    // value.
    EXPECT_EQ(calibrate({0xFFFFFFFB, 0xFFFFFFFC, 0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFF, 0, 1},
                        {5, 330, 330, 330, 330, 330}),
              10);
}

TEST(Waits, AreTenSpinsOfTheUnitPerUnitAndNothingForZeroOrLess) {
    test::ScriptedClock clock({0}, {});
    RecordingPort marks;
    DelayUnit delay(clock, marks);
    delay.set_delay_unit(7);
    delay.wait_units(3);
    EXPECT_EQ(clock.spun, 3u * 10u * 7u);
    // Zero and negative waits spin nothing but still leave a mark in the recording, while spin()
    // leaves none.
    delay.wait_units(0);
    delay.wait_units(-5);
    delay.spin(0);
    delay.spin(-1);
    EXPECT_EQ(clock.spun, 210u);
    delay.delay_ms(500);
    EXPECT_EQ(clock.delayed_ms, 500u);
    const std::vector<PortEvent> expected = {ev::wait(3), ev::wait(0),
                                             ev::wait(static_cast<std::uint32_t>(-5)), ev::delay(500)};
    EXPECT_EQ(marks.events, expected);
}

}  // namespace
}  // namespace karvo
