// The real printer-port backends: the kernel's ppdev interface and direct
// port I/O. Each fails with a clear message (exit code 1) when the port
// cannot be used, before anything is written to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/port_backend.h"

namespace karvo {

// The lowest and highest I/O base a printer port may have here: never 0 (the
// program must not write to I/O address 0), and base + 2, the control
// register, must still be a 16-bit address.
inline constexpr std::uint16_t lowest_io_base = 0x001;
inline constexpr std::uint16_t highest_io_base = 0xFFFD;

// The kernel numbers its parallel ports from 0 up to this bound (exclusive).
inline constexpr unsigned parport_count_max = 16;

// --port /dev/parportN
OpenedPort open_ppdev_port(const std::string& device);
// --port io:0xBASE
OpenedPort open_direct_io_port(const std::string& port_value);
// The first /dev/parportN that exists, if any.
std::optional<std::string> find_first_parport();

// "io:0x378", "io:0X378" or "io:378": the base, in hex. Empty for any other
// text and for a base outside lowest_io_base..highest_io_base.
std::optional<std::uint16_t> parse_io_port(const std::string& port_value);

// The text of /proc/sys/dev/parport/parportN/base-addr: decimal numbers
// separated by white space ("888\t1912\n"), of which the first is the port's
// base. Empty when the text does not start with such a number or the base is
// outside lowest_io_base..highest_io_base.
std::optional<std::uint16_t> parse_base_addr(const std::string& text);

// N of a device path whose last component is "parportN" (/dev/parport0 -> 0).
std::optional<unsigned> parport_number(const std::string& device);

}  // namespace karvo
