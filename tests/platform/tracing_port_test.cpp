#include "platform/tracing_port.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/recording_port.h"

namespace karvo {
namespace {

TEST(TracingPort, WritesOneLinePerEventAndPassesEverythingOn) {
    RecordingPort inner;
    inner.status_script = {0xA5};
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        TracingPort trace(inner, out);
        trace.write_data(0x0F);
        trace.write_control(0x02);
        EXPECT_EQ(trace.read_status(), 0xA5);
        trace.mark_wait(700);
        trace.mark_delay(500);
        EXPECT_EQ(trace.io_base(), inner.io_base());
    }
    std::rewind(out);
    char text[256] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, n), "out data 0F\nout control 02\nin status A5\nwait 700\ndelay 500\n");
    const std::vector<PortEvent> expected = {ev::data(0x0F), ev::control(0x02), ev::status(0xA5),
                                             ev::wait(700), ev::delay(500)};
    EXPECT_EQ(inner.events, expected);
}

}  // namespace
}  // namespace karvo
