// The --trace layer: one line per access or timing mark, in order, while
// the traffic and the status values pass through unchanged.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/port_event.h"
#include "platform/recording_port.h"
#include "platform/tracing_port.h"

namespace karvo {
namespace {

// Reads the whole stream from its start. The rewind is also what C requires between writing to a
// stream and reading from it.
std::string contents(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char chunk[256];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    return text;
}

TEST(TracingPort, WritesOneLinePerEventAndPassesTrafficThrough) {
    std::FILE* trace = std::tmpfile();
    ASSERT_NE(trace, nullptr);
    RecordingPort inner;
    // One value for each read_status call below. They differ, so a value that was repeated or
    // swapped on its way through would show.
    inner.status_script = {0x78, 0x0F};
    TracingPort port(inner, trace);

    port.write_data(0x00);
    port.write_data(0xA5);
    port.write_control(0x02);
    EXPECT_EQ(port.read_status(), 0x78);
    EXPECT_EQ(port.read_status(), 0x0F);
    port.mark_wait(70);
    // The trace shows this as a signed -1, while the inner port's event holds the same 32 bits as
    // an unsigned number.
    port.mark_wait(-1);
    port.mark_delay(500);
    port.write_data(0xFF);
    // Passed through, but it leaves no line in the expected trace.
    EXPECT_EQ(port.io_base(), inner.io_base());
    std::fflush(trace);

    EXPECT_EQ(contents(trace),
              "out data 00\n"
              "out data A5\n"
              "out control 02\n"
              "in status 78\n"
              "in status 0F\n"
              "wait 70\n"
              "wait -1\n"
              "delay 500\n"
              "out data FF\n");
    const std::vector<PortEvent> expected = {
        ev::data(0x00), ev::data(0xA5), ev::control(0x02), ev::status(0x78),
        ev::status(0x0F), ev::wait(70), ev::wait(static_cast<std::uint32_t>(-1)),
        ev::delay(500), ev::data(0xFF)};
    EXPECT_EQ(inner.events, expected);
    std::fclose(trace);
}

TEST(PortEvent, FormatsEveryKind) {
    struct Case {
        PortEvent event;
        const char* line;
    };
    // Register values are padded to two hex digits but never cut, so 0x1234 prints in full. A wait
    // prints as signed and a delay as unsigned. The smallest int is written as -2147483647 - 1
    // because the literal 2147483648 does not fit an int.
    const Case cases[] = {
        {ev::data(0x0C), "out data 0C"},
        {ev::control(0xF0), "out control F0"},
        {ev::status(0x87), "in status 87"},
        {{PortEvent::Kind::out_data, 0x1234}, "out data 1234"},
        {{PortEvent::Kind::out_control, 0xFFFFFFFF}, "out control FFFFFFFF"},
        {ev::wait(0), "wait 0"},
        {ev::wait(static_cast<std::uint32_t>(-2147483647 - 1)), "wait -2147483648"},
        {ev::delay(4294967295u), "delay 4294967295"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_event(c.event), c.line);
}

}  // namespace
}  // namespace karvo
