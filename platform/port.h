// The three registers of a PC printer port, as the program writes and reads
// them. Every backend (kernel ppdev, direct I/O, the simulated board, the
// recording fake used by tests, the tracing layer) implements this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace karvo {

class Port {
public:
    virtual ~Port() = default;

    virtual void write_data(std::uint8_t value) = 0;
    virtual void write_control(std::uint8_t value) = 0;
    virtual std::uint8_t read_status() = 0;

    // Timing marks: the board code announces each wait it is about to make,
    // in delay units or milliseconds. Hardware ignores them; the recording
    // fake and the tracing layer log them beside the port traffic.
    virtual void mark_wait(std::int32_t /*units*/) {}
    virtual void mark_delay(unsigned /*ms*/) {}

    // The port's I/O base as the status screen shows it, when it is known.
    virtual std::optional<std::uint16_t> io_base() const { return std::nullopt; }
    // What the port is called for the user, e.g. "/dev/parport0"; "" when it
    // has no name worth showing.
    virtual std::string label() const { return {}; }

    // False only for the stand-in used when no printer port was found.
    virtual bool is_board() const { return true; }
};

// Stand-in when no printer port exists: takes every write, writes nothing.
class NoPort final : public Port {
public:
    void write_data(std::uint8_t) override {}
    void write_control(std::uint8_t) override {}
    std::uint8_t read_status() override { return 0xFF; }
    bool is_board() const override { return false; }
};

}  // namespace karvo
