// Random key streams at the main menu on the simulated board (virtual clock).
// A small reference model follows what the keys ask for: the selected device,
// the emulation flag, the buffer and its sums, the chip's memory and lock
// bits, and the files a save must have written. At every menu prompt and
// every wait the program's state, the simulated chip and the last saved file
// must match it; at the end the working folder must hold exactly the files
// the model expects.
//
// KARVO_FUZZ_SEED (first seed, default 1) and KARVO_FUZZ_RUNS (number of
// consecutive seeds, default 2000) choose the runs; a failing run prints its
// seed and the command that replays it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define KARVO_HAVE_SANITIZER_CALLBACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
// The test for the feature is nested because a compiler without __has_feature could not parse the
// call in the same condition as the defined() check.
#define KARVO_HAVE_SANITIZER_CALLBACK 1
#endif
#endif

#include "board/board_states.h"
#include "image/intel_hex.h"
#include "console/program.h"
#include "platform/exit.h"
#include "platform/virtual_clock.h"
#include "sim/sim_board.h"
#include "sim/sim_port.h"
#include "support/fake_console.h"

namespace karvo {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t default_first_seed = 1;
// Also the threshold for the reach check at the end of the test; a shorter series is not expected
// to take every path.
constexpr std::uint64_t default_runs = 2000;

// The fuzzing console's idea of time on the virtual clock: a person types a
// key every tenth of a second or so, and a key test is a system call, not
// free. The gap also lets a byte write started just before a user break
// finish before the next operation's first PROG pulse, as it would at a
// real keyboard.
constexpr std::uint64_t key_gap_ns = 100'000'000;
// A tenth of a millisecond for each test, so a loop that only polls for a key still moves the
// virtual clock forward.
constexpr std::uint64_t key_test_ns = 100'000;

constexpr std::size_t screen_tail_max = 3000;
// Compared with the end of the screen output to tell a key read at the menu from one inside an
// operation, so it must equal the program's prompt to the last space.
constexpr const char* menu_prompt = "Select ? ";
// A write that begins with this text marks the start of a programming run and arms that run's
// planned break.
constexpr const char* programming_announcement = "Programming ";
constexpr const char* flash_folder = "flash";
// Relative, so it resolves inside the run's folder, which the test makes current before each seed.
constexpr const char* flash_file = "flash/chip.bin";
constexpr std::size_t longest_name = 255;  // NAME_MAX
constexpr std::uint16_t load_cap_model = 24998;

// splitmix64: the same numbers from the same seed on every platform, which
// the standard distributions do not promise.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be 0, as the remainder would then divide by zero.
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    bool percent(unsigned p) { return below(100) < p; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
    // The list must not be empty, for the same reason as in below(). The result refers into the
    // list, so it must not outlive it.
    template <typename T>
    const T& pick(const std::vector<T>& from) { return from[below(static_cast<unsigned>(from.size()))]; }

private:
    std::uint64_t state_;
};

// ---- line input as the console contract gives it ---------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Skips lines without a field; the word ends at the first blank; the rest of
// the line is consumed. Empty when the lines have run out.
std::string take_word(const std::vector<std::string>& lines, std::size_t& next) {
    // The caller's index moves past every line looked at, blank ones included. With the lines ""
    // and "  a.rom x" and next at 0, the result is "a.rom" and next ends at 2.
    while (next < lines.size()) {
        const std::string& line = lines[next++];
        std::size_t begin = 0;
        while (begin < line.size() && is_blank(line[begin])) ++begin;
        if (begin == line.size()) continue;
        std::size_t end = begin;
        while (end < line.size() && !is_blank(line[end])) ++end;
        return line.substr(begin, end - begin);
    }
    return {};
}

// Uses at most four leading hex digits and ignores what follows them: "12345" gives 0x1234, "1g"
// gives 1, and "g1" or an empty word gives no value.
std::optional<std::uint16_t> hex4_of(const std::string& word) {
    unsigned value = 0;
    std::size_t digits = 0;
    while (digits < word.size() && digits < 4 &&
           std::isxdigit(static_cast<unsigned char>(word[digits]))) {
        const int c = std::tolower(static_cast<unsigned char>(word[digits]));
        // After tolower a hex digit is 0-9 or a-f, and the numerals sort before the letters, so
        // one comparison tells them apart. "fF" gives 15, then 15 * 16 + 15 = 255.
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// ---- one run's inputs --------------------------------------------------------

struct StuckCell {
    std::uint16_t address;
    // What the cell holds again after each erase and write in the model. 0xFF makes a cell that
    // cannot be programmed, any other value one that cannot be blanked.
    std::uint8_t value;
};

// Everything a run depends on, drawn from the seed before the program starts. The console and the
// model both read from it, each with its own position, so neither needs to ask the other what was
// typed.
struct Plan {
    std::uint64_t seed = 0;
    const sim::ChipModel* chip = &sim::at89c51;
    std::vector<std::uint8_t> flash;  // empty: a blank chip, no flash file content
    std::vector<StuckCell> stuck;
    std::map<std::string, std::string> files;  // in the working folder at the start
    std::vector<int> keys;
    std::vector<std::string> lines;
    // Per programming run, in order: the byte index at whose ready poll a key
    // arrives (a user break), or none.
    std::vector<std::optional<std::uint16_t>> breaks;
};

std::string random_bytes(Random& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random.byte());
    return bytes;
}

// Bytes for a typed name: anything but the line ends, the zero byte (a C
// name ends there) and "/" (which could leave the working folder).
char name_byte(Random& random) {
    for (;;) {
        const char c = static_cast<char>(random.byte());
        if (c != '\0' && c != '\n' && c != '\r' && c != '/') return c;
    }
}

std::string junk_line(Random& random, std::size_t size) {
    std::string line;
    // name_byte can give a blank too, so the first word of a junk line is often shorter than the
    // line.
    for (std::size_t i = 0; i < size; ++i) line += random.percent(8) ? ' ' : name_byte(random);
    return line;
}

// Blanks are drawn again rather than kept, since one would end the typed word early. The result
// has exactly `size` bytes, which matters for names of 255 and 256 bytes on either side of the
// limit.
std::string junk_name(Random& random, std::size_t size) {
    std::string name;
    while (name.size() < size) {
        const char c = name_byte(random);
        if (!is_blank(c)) name += c;
    }
    return name;
}

// All draws come from one generator in a fixed order. Adding, removing or moving a draw can change
// the plan a known seed gives, so seeds noted earlier would no longer replay the same run.
Plan make_plan(std::uint64_t seed) {
    Random random(seed);
    Plan plan;
    plan.seed = seed;
    const std::vector<const sim::ChipModel*> chips{&sim::at89c51, &sim::at89c52, &sim::at89c55};
    plan.chip = random.pick(chips);

    switch (random.below(4)) {
    case 0:
        // The same memory as with no flash file, but here the file exists when the board opens it.
        plan.flash.assign(plan.chip->size, 0xFF);
        break;
    case 1: {
        const std::string bytes = random_bytes(random, plan.chip->size);
        plan.flash.assign(bytes.begin(), bytes.end());
        break;
    }
    case 2:  // a programmed start, blank after it
        plan.flash.assign(plan.chip->size, 0xFF);
        // The count is drawn in the loop's initialiser, so it is drawn once; in the condition it
        // would be drawn again at every step.
        for (unsigned i = 0, n = random.below(300); i < n; ++i) plan.flash[i] = random.byte();
        break;
    default:
        break;  // no flash file: the chip starts blank
    }
    if (random.percent(20)) {
        for (unsigned i = 0, n = 1 + random.below(2); i < n; ++i) {
            // Mostly low, where a short image reaches.
            const unsigned span = random.percent(70) ? 600u : plan.chip->size;
            plan.stuck.push_back({static_cast<std::uint16_t>(random.below(span)),
                                  random.percent(30) ? std::uint8_t{0xFF} : random.byte()});
        }
    }

    // Names to type for loads and saves. Those without a file at the start make a load fail, until
    // an earlier save has created them. The two HEX names lead a save to the Intel HEX path.
    std::vector<std::string> names{"t0.rom", "a.rom", "s1.bin", "s2.bin", "s3.hex", "S4.IHX"};
    // In the other 40 percent of runs the file loaded at start-up is missing, and the run begins
    // without an image.
    if (random.percent(60)) plan.files["t0.rom"] = random_bytes(random, random.below(600));
    if (random.percent(50)) plan.files["a.rom"] = random_bytes(random, random.below(1200));
    if (random.percent(5)) {
        // Sizes run from 24990 to 30989, so they fall on both sides of the 24998-byte load limit.
        plan.files["big.bin"] = random_bytes(random, 24990 + random.below(6000));
        names.push_back("big.bin");
    }
    if (random.percent(10)) {
        plan.files["e.rom"] = "";
        names.push_back("e.rom");
    }

    // Repeated entries act as weights: 'x' comes up in 2 of 11 draws, 't' in 1.
    const std::vector<int> cheap{'t', 'x', 'x', 'd', 'd', 'h', 'l', 'l', 'o', 's', 's'};
    // The model ignores 'P' and 'H' at the menu; inside a dump they keep the dump going, while 's'
    // takes a typed line in both places.
    const std::vector<int> dump_keys{'P', 'H', 's'};
    const std::vector<int> chip_keys{'p', 'p', ' ', ' ', 'b', 'e', 'g', 'r', 'R', '1', '2', '3'};
    // The model takes the prefix and the scan code as two separate keys. A scan code can therefore
    // equal a menu letter: 82 is 'R', which reads the whole chip.
    const std::vector<int> scan_codes{72, 80, 75, 77, 71, 79, 73, 81, 82, 83, 59, 60, 64, 68};
    for (unsigned i = 0, n = 1 + random.below(24); i < n; ++i) {
        // The shares in percent are 28 for any byte, 8 for extended keys, 4 for ESC, 36 for cheap
        // keys, 12 for dump keys and 12 for chip keys. An ESC at the menu ends the run, so raising
        // its share leaves more of the later keys unread.
        const unsigned roll = random.below(100);
        if (roll < 28) {
            plan.keys.push_back(random.byte());
        } else if (roll < 36) {
            plan.keys.push_back(key::extended);
            plan.keys.push_back(random.pick(scan_codes));
        } else if (roll < 40) {
            plan.keys.push_back(key::escape);
        } else if (roll < 76) {
            plan.keys.push_back(random.pick(cheap));
        } else if (roll < 88) {
            plan.keys.push_back(random.pick(dump_keys));
        } else {
            plan.keys.push_back(random.pick(chip_keys));
        }
    }

    for (unsigned i = 0, n = random.below(9); i < n; ++i) {
        const unsigned roll = random.below(100);
        const std::string lead = random.percent(20) ? std::string(1 + random.below(3), ' ') : "";
        const std::string tail =
            random.percent(20) ? " " + junk_line(random, random.below(20)) : std::string();
        if (roll < 12) {
            plan.lines.emplace_back();
        } else if (roll < 20) {
            // Only blanks, so take_word skips this line just as it skips an empty one.
            plan.lines.emplace_back(std::string(1 + random.below(4), ' ') + "\t");
        } else if (roll < 45) {
            plan.lines.push_back(lead + random.pick(names) + tail);
        } else if (roll < 58) {
            static const char* const hex = "0123456789abcdefABCDEF";
            std::string digits;
            // One to six digits, so some are longer than the four that a hex field uses. 22 is the
            // length of the digit string: 10 numerals and 6 letters in each case.
            for (unsigned d = 0, m = 1 + random.below(6); d < m; ++d) digits += hex[random.below(22)];
            plan.lines.push_back(lead + digits + tail);
        } else if (roll < 90) {
            plan.lines.push_back(lead + junk_line(random, random.below(301)) + tail);
        } else {
            // Names at the edge of what can be created: two special entries, an existing folder, a
            // path into a missing folder, and lengths of 255, 256 and 300. The whole list is built
            // whichever entry is picked, so its draws are always used up.
            const std::vector<std::string> odd{
                ".", "..", flash_folder, "nodir/x.rom", junk_name(random, longest_name),
                junk_name(random, longest_name + 1), junk_name(random, 300)};
            plan.lines.push_back(lead + random.pick(odd) + tail);
        }
        // A name typed for a save may come back in a later load.
        std::size_t just_added = plan.lines.size() - 1;
        // take_word moves the index it is given, so it gets a local copy and the plan's lines stay
        // as they are.
        if (const std::string word = take_word(plan.lines, just_added); !word.empty() && random.percent(30))
            names.push_back(word);
    }

    // Each programming run is started by one key, so a list one longer than the keys cannot run
    // out first.
    for (std::size_t i = 0; i <= plan.keys.size(); ++i) {
        // The index may lie past the end of the image; the model's loop then never reaches it and
        // the run completes.
        if (random.percent(35))
            plan.breaks.emplace_back(static_cast<std::uint16_t>(random.below(700)));
        else
            plan.breaks.emplace_back();
    }
    return plan;
}

// ---- the console the program sees ------------------------------------------

enum class Read { menu, wait, dump, user_break, save_refused };

// Plays the plan's keys and lines to the program, keeps the end of its screen output, and calls
// before_read ahead of each key so that the run can be checked there. It holds references to the
// plan, the board and the clock, which must outlive it.
class FuzzConsole final : public Console {
public:
    FuzzConsole(const Plan& plan, sim::Board& board, Clock& clock)
        : plan_(plan), board_(board), clock_(clock) {}

    void clear_screen() override { write("\x1b[H\x1b[2J"); }
    void goto_xy(int column, int row) override {
        // The escape sequence wants the row first, the reverse of the parameters.
        write("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    }
    void write(std::string_view text) override {
        // The announcement must stand at the start of a write to be seen. Each one takes the next
        // entry of the break list and replaces a break left over from the run before.
        if (text.substr(0, std::strlen(programming_announcement)) == programming_announcement) {
            armed_break_ = programming_runs < plan_.breaks.size() ? plan_.breaks[programming_runs]
                                                                  : std::nullopt;
            ++programming_runs;
        }
        tail.append(text);
        // Trimmed only past twice the limit, so that the erase is rare: 6001 characters become
        // 3000, and then 3000 more may come before the next cut.
        if (tail.size() > 2 * screen_tail_max) tail.erase(0, tail.size() - screen_tail_max);
    }
    int read_key() override {
        // Called before next_key moves, so the hook can still look up the key that is about to be
        // returned.
        if (before_read) before_read();
        clock_.account_ns(key_gap_ns);
        // Also counts the ESCs handed out once the plan's keys are used up, while next_key stops
        // at the end. The guard against endless reading depends on that difference.
        ++keys_read;
        if (next_key == plan_.keys.size()) return key::escape;
        return plan_.keys[next_key++];
    }
    // A key arrives during programming only where the plan puts a break:
    // at the ready poll of that byte (the address register holds its index).
    bool key_pressed() override {
        clock_.account_ns(key_test_ns);
        // At or past the index rather than equal to it, so the break still comes if no poll meets
        // the exact address. Disarming it makes the key arrive once.
        if (armed_break_ && board_.address() >= *armed_break_) {
            armed_break_.reset();
            return true;
        }
        return false;
    }
    // The same helper as in the model, but with the console's own index. The two indexes must
    // agree at every check, which shows that the program asked for input exactly when the model
    // did.
    std::string input_word() override { return take_word(plan_.lines, next_line); }
    // Takes a line even when the word holds no number, so the model need only take a word here and
    // can ignore its value.
    std::optional<std::uint16_t> input_hex4() override { return hex4_of(input_word()); }
    void tone_on(unsigned) override {}
    void tone_off() override {}
    // Counted but not run, so no outside command can change the folder or the time.
    void run_shell_command(const char*) override { ++shell_commands; }

    std::function<void()> before_read;
    std::string tail;  // the last part of the screen output
    std::size_t next_key = 0;
    std::size_t next_line = 0;
    std::size_t keys_read = 0;
    std::size_t programming_runs = 0;
    unsigned shell_commands = 0;

private:
    const Plan& plan_;
    sim::Board& board_;
    Clock& clock_;
    std::optional<std::uint16_t> armed_break_;
};

// ---- the reference model -----------------------------------------------------

// How often the runs reached each path, so that a generator gone lame shows.
struct Tally {
    // The model counts these as it predicts each path, so they show what the generated keys asked
    // for.
    unsigned programmed = 0, user_breaks = 0, not_blank_after_erase = 0, reads_all = 0,
             verifies = 0, lock_writes = 0, loads = 0, failed_loads = 0, saves = 0,
             refused_saves = 0, hex_saves = 0, dumps = 0, emulations = 0, type_changes = 0;
};
Tally tally;

// Thrown from inside a key read, through the program's own calls, up to run_one. It does not
// derive from std::exception, so a handler for that type would not catch it.
struct Mismatch {
    std::string what;
};

// The sum modulo 65536: 300 bytes of 0xFF add up to 76500, which is returned as 10964.
std::uint16_t sum_of(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<std::uint16_t>(sum);
}

struct DeviceModel {
    std::uint16_t size;
    unsigned pages;
};
// Indexed by chip_type. A page is 256 bytes, so 16 and 32 pages equal the first two sizes, while
// 128 pages span 32768 bytes against a size of 20480. Operations that go by pages and those that
// go by size therefore differ on the third device.
const DeviceModel device_models[] = {{4096, 16}, {8192, 32}, {20480, 128}};

// Predicts the program's state from the plan alone. Each key is applied when it is read, before
// the program acts on it, so the model is one operation ahead until the next read, where check()
// compares the two. An operation that will read keys of its own queues them in `expected`.
class Model {
public:
    explicit Model(const Plan& plan) : plan_(plan) {
        files = plan.files;
        chip_size = plan.chip->size;
        // An empty plan.flash means a blank chip. The stuck cells are laid over either start, so
        // they win over the bytes of a given flash file.
        memory = plan.flash.empty() ? std::vector<std::uint8_t>(chip_size, 0xFF) : plan.flash;
        apply_stuck();
        // The load at start-up. Without a t0.rom it changes nothing: the length and sums stay 0
        // and the name stays "t0.rom".
        load("t0.rom");
    }

    // The key the program has just read, in the situation `read`.
    void take(Read read, int k) {
        switch (read) {
        case Read::menu: menu_key(k); break;
        case Read::dump:
            if (k == key::escape) {
                // back to the menu
            } else if (k == 's') {
                // The dump's 's' asks for a field. Only the line it uses up matters to the model.
                take_word(plan_.lines, next_line);
                expected.push_back(Read::dump);
            } else {
                // Any key but ESC leaves the dump open, so one more read in the dump follows.
                // After ESC nothing is queued, which means the menu.
                expected.push_back(Read::dump);
            }
            break;
        default: break;
        }
    }

    Read next_read() {
        // An empty queue means that no operation is under way. After a user break the order is
        // user_break, wait, then the menu.
        if (expected.empty()) return Read::menu;
        const Read r = expected.front();
        expected.pop_front();
        return r;
    }

    // Compares the program and the chip with the model. The byte under way at
    // a user break may or may not have been written; what the chip holds there
    // is taken once it is one of the two.
    void check(const Program& program, sim::Chip& chip, const FuzzConsole& console) {
        auto fail = [](const std::string& what) { throw Mismatch{what}; };
        if (ended) fail("the program reads a key after ESC at the menu");
        if (program.devices.chip_type != chip_type)
            fail("device " + std::to_string(program.devices.chip_type) + ", expected " +
                 std::to_string(chip_type));
        if (program.devices.page_count != device_models[chip_type].pages) fail("page count");
        if (program.emulating != emulating) fail("emulating " + std::to_string(program.emulating));
        if (program.buffer.image_length != image_length)
            fail("image_length " + std::to_string(program.buffer.image_length) + ", expected " +
                 std::to_string(image_length));
        if (program.buffer.sum0 != sum0) fail("sum0 " + std::to_string(program.buffer.sum0));
        if (program.buffer.sums != sums) fail("sums " + std::to_string(program.buffer.sums));
        if (program.buffer.file_name != file_name) fail("file_name differs");
        if (program.chip.blank_ok != blank_ok) fail("blank_ok " + std::to_string(program.chip.blank_ok));
        // The loop has no end condition of its own: memcmp has found a difference, so it stops at
        // the throw. The whole buffer is compared, not only the image, so a stray write behind the
        // image shows as well.
        if (std::memcmp(program.buffer.data(), buffer.data(), buffer.size()) != 0)
            for (std::size_t k = 0;; ++k)
                if (program.buffer[k] != buffer[k])
                    fail("buffer position " + std::to_string(k) + " holds " +
                     std::to_string(program.buffer[k]) + ", expected " + std::to_string(buffer[k]));
        // Settled before the full comparison below, which needs one definite value for each
        // address.
        if (ambiguous) {
            const std::uint8_t now = chip.code()[ambiguous->address];
            if (now != ambiguous->before && now != ambiguous->after)
                fail("byte under way at the break, address " + std::to_string(ambiguous->address) +
                     ", holds " + std::to_string(now));
            memory[ambiguous->address] = now;
            ambiguous.reset();
        }
        if (std::memcmp(chip.code(), memory.data(), chip_size) != 0)
            for (std::size_t a = 0;; ++a)
                if (chip.code()[a] != memory[a])
                    fail("chip address " + std::to_string(a) + " holds " + std::to_string(chip.code()[a]) +
                     ", expected " + std::to_string(memory[a]));
        if (chip.lock_bits() != locks) fail("lock bits " + std::to_string(chip.lock_bits()));
        if (console.next_line != next_line)
            fail("lines taken " + std::to_string(console.next_line) + ", expected " +
                 std::to_string(next_line));
        if (console.programming_runs != programming_runs)
            fail("programming runs " + std::to_string(console.programming_runs));
        if (console.shell_commands != shell_commands) fail("shell commands");
        // Each save is checked once, at the next stop; the end of the run goes over all files
        // again.
        if (last_saved) {
            std::ifstream in(*last_saved, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            // Without the is_open test a missing file would read as empty and pass for a saved
            // image of length 0.
            if (!in.is_open() || !holds_image(*last_saved, text.str()))
                fail("the saved file does not hold the buffer's first image_length bytes");
            last_saved.reset();
        }
    }

    // The reads that the operation under way has still to make before the menu returns.
    std::deque<Read> expected;
    bool ended = false;

    std::uint8_t chip_type = 0;
    std::uint8_t emulating = 0;
    std::uint8_t blank_ok = 0;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(code_buffer_size, 0);
    // sum0 is set by a successful load and sums by a read back from the chip; each keeps its old
    // value through all other keys.
    std::uint16_t image_length = 0, sum0 = 0, sums = 0;
    std::string file_name = "t0.rom";

    std::uint16_t chip_size = 0;
    std::vector<std::uint8_t> memory;
    std::uint8_t locks = 0;

    // Each file's image; a file saved under a HEX name holds it as Intel HEX.
    std::map<std::string, std::string> files;
    // Names from `files` whose content on disk is Intel HEX; `files` itself holds the plain image
    // bytes for these too.
    std::set<std::string> hex_files;
    std::optional<std::string> last_saved;

    // Whether a file's content is the image the model has for it.
    bool holds_image(const std::string& name, const std::string& content) const {
        // The name must be in `files`, since at() throws for an unknown one. HEX content is parsed
        // before it is compared, so the check does not depend on how the records are laid out.
        if (hex_files.count(name) == 0) return content == files.at(name);
        const HexImage image = parse_intel_hex(content);
        return image.fault == HexFault::none &&
               std::string(image.bytes.begin(), image.bytes.end()) == files.at(name);
    }

    // ".hex" or ".ihx" at the end, in any case.
    static bool hex_name(const std::string& name) {
        if (name.size() < 4) return false;
        std::string end = name.substr(name.size() - 4);
        for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return end == ".hex" || end == ".ihx";
    }
    std::size_t next_line = 0;
    std::size_t programming_runs = 0;
    unsigned shell_commands = 0;

private:
    struct Ambiguous {
        std::uint16_t address;
        std::uint8_t before, after;
    };

    // The addresses an operation covers. They follow the selected device, not the chip in the
    // socket, so they can be more or fewer than chip_size.
    unsigned range() const { return device_models[chip_type].pages * 256u; }

    void apply_stuck() {
        for (const StuckCell& cell : plan_.stuck) memory[cell.address] = cell.value;
    }
    // Lock bit 2 or 3 disables verification: the sim chip then reads 00H.
    std::uint8_t read(unsigned address) const {
        if (locks & 0x06) return 0x00;
        // Addresses past the chip's memory read as blank, so a small chip can pass the blank check
        // of a larger device.
        return address < chip_size ? memory[address] : 0xFF;
    }
    void erase() {
        // The stuck cells must be put back last, or the fill would hide them and the blank check
        // that follows would pass.
        std::fill(memory.begin(), memory.end(), 0xFF);
        // Nothing else in the model clears lock bits.
        locks = 0;
        apply_stuck();
    }
    void blank_check() {
        // Starts as blank and is withdrawn at the first other byte. A chip with lock bit 2 or 3
        // set reads 0x00 here and so counts as not blank.
        blank_ok = 1;
        for (unsigned a = 0; a < range(); ++a)
            if (read(a) != 0xFF) {
                blank_ok = 0;
                return;
            }
    }
    // Flash clears bits only.
    void write(unsigned address, std::uint8_t value) {
        // Any lock bit stops writing, while reading fails only with bit 2 or 3.
        if (locks != 0 || address >= chip_size) return;
        // A cell keeps only the bits set in both values: 0xF0 written with 0x3C becomes 0x30. That
        // is why programming starts with an erase.
        memory[address] &= value;
        apply_stuck();
    }
    void read_back() {
        const unsigned n = std::min<unsigned>(image_length, range());
        for (unsigned a = 0; a < n; ++a) buffer[a] = read(a);
        // The sum covers all of image_length. If the image is longer than the device's range, the
        // bytes past the range still come from the buffer, not from the chip.
        sums = sum_of(buffer, image_length);
    }

    bool load(const std::string& name) {
        const auto file = files.find(name);
        // A failed load leaves the buffer, the length and sum0 as they were.
        if (file == files.end()) return false;
        const std::string& bytes = file->second;
        // One byte past the limit is still stored. A file of 25000 bytes puts 24999 into the
        // buffer and gets a length of 24998.
        const std::size_t stored = std::min<std::size_t>(bytes.size(), load_cap_model + 1);
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(stored), buffer.begin());
        // A file within the limit is followed by a single 0xFF; the buffer behind that keeps what
        // earlier loads and reads left there.
        if (bytes.size() <= load_cap_model) buffer[bytes.size()] = 0xFF;
        image_length = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), load_cap_model));
        sum0 = sum_of(buffer, image_length);
        return true;
    }

    // A name the folder can take as a new or replaced regular file.
    static bool can_create(const std::string& name) {
        // A name with a slash counts as refused: the only one generated, nodir/x.rom, points into
        // a folder that does not exist.
        return !name.empty() && name.size() <= longest_name && name.find('/') == std::string::npos &&
               name != "." && name != ".." && name != flash_folder;
    }

    // Each menu key that works on the chip first ends emulation; the other keys leave it as it is.
    void chip_key() { emulating = 0; }

    void program() {
        erase();
        blank_check();
        // The run stops before its announcement, so it must not count in programming_runs.
        // Counting it would shift the break entries of all later runs against the console's.
        if (!blank_ok) {
            ++tally.not_blank_after_erase;
            return;
        }
        // -1: no break in this run.
        long at_break = -1;
        if (programming_runs < plan_.breaks.size() && plan_.breaks[programming_runs])
            at_break = *plan_.breaks[programming_runs];
        ++programming_runs;
        const unsigned n = std::min<unsigned>(image_length, range());
        for (unsigned a = 0; a < n; ++a) {
            if (static_cast<long>(a) == at_break) {
                // Bytes before the break are written for certain, this one only perhaps. Past the
                // end of the chip there is no cell to be in doubt about.
                if (a < chip_size) {
                    const std::uint8_t before = memory[a];
                    write(a, buffer[a]);
                    // memory holds the written value for now; check() accepts either value and
                    // stores the one found.
                    ambiguous = Ambiguous{static_cast<std::uint16_t>(a), before, memory[a]};
                }
                // The break reads a key of its own, and menu_key then adds the usual wait behind
                // it. Returning here skips the read back, so sums keeps its old value.
                expected.push_back(Read::user_break);
                ++tally.user_breaks;
                return;
            }
            write(a, buffer[a]);
        }
        read_back();
        ++tally.programmed;
    }

    // A case that breaks ends with a wait for a key, queued at the bottom. One that returns goes
    // straight back to the menu, ends the program, or has queued its own reads.
    void menu_key(int k) {
        switch (k) {
        case key::escape: ended = true; return;
        case key::space:
        case 'p': chip_key(); program(); break;
        case '1':
        case '2':
        case '3':
            chip_key();
            // '1', '2' and '3' set the masks 1, 2 and 4. Bits add up until an erase.
            locks |= static_cast<std::uint8_t>(1u << (k - '1'));
            ++tally.lock_writes;
            break;
        case 'R':
            chip_key();
            // The length becomes the device's size, not its page range: 20480 rather than 32768
            // for the third device. It must be set before read_back, which uses it as its limit.
            image_length = device_models[chip_type].size;
            read_back();
            ++tally.reads_all;
            break;
        case 'b': chip_key(); blank_check(); break;
        // The erase is followed by a blank check, so blank_ok can come out 0 where a cell is stuck
        // at another value.
        case 'e': chip_key(); erase(); blank_check(); break;
        case 'g': chip_key(); break;
        case 'r': chip_key(); read_back(); ++tally.verifies; break;
        case 'd': expected.push_back(Read::dump); ++tally.dumps; return;
        case 'h': break;
        case 'l': {
            // A name too long for the file system is refused before it
            // becomes the image's name.
            const std::string name = take_word(plan_.lines, next_line);
            // The name is replaced even if the load then fails, and by an empty one once the lines
            // have run out. A name of 256 bytes leaves the old name in place.
            if (name.size() <= longest_name) file_name = name;
            ++(name.size() <= longest_name && load(name) ? tally.loads : tally.failed_loads);
            break;
        }
        case 'o': ++shell_commands; break;
        case 's': {
            const std::string name = take_word(plan_.lines, next_line);
            if (can_create(name)) {
                // A copy taken at the time of the save; later changes to the buffer must not alter
                // what the file is expected to hold.
                files[name] = std::string(buffer.begin(), buffer.begin() + image_length);
                if (hex_name(name)) {
                    hex_files.insert(name);
                    ++tally.hex_saves;
                } else {
                    hex_files.erase(name);
                }
                last_saved = name;
                ++tally.saves;
            } else {
                // A refused save reads one key of its own before the usual wait.
                expected.push_back(Read::save_refused);
                ++tally.refused_saves;
            }
            break;
        }
        case 't':
            // Only the selection changes: the buffer, the sums and blank_ok keep the values found
            // with the previous device.
            chip_type = static_cast<std::uint8_t>((chip_type + 1) % 3);
            ++tally.type_changes;
            return;
        case 'x':
            emulating = static_cast<std::uint8_t>(1 - emulating);
            ++tally.emulations;
            return;
        default: return;
        }
        expected.push_back(Read::wait);
    }

    const Plan& plan_;
    // At most one at a time. The wait that follows a break runs check(), which settles it before
    // another programming run can start.
    std::optional<Ambiguous> ambiguous;
};

// ---- running one seed ----------------------------------------------------------

// Where a crash report can say which seed was running.
char crash_note[160];

extern "C" void print_crash_note() {
    // Runs inside a signal handler, where stdio must not be used, so the text is formatted
    // beforehand and goes out through write().
    const ssize_t ignored = ::write(STDERR_FILENO, crash_note, std::strlen(crash_note));
    (void)ignored;
}

extern "C" void on_crash(int signal_number) {
    print_crash_note();
    // With the default action restored, the raised signal does not enter this handler again, and
    // the process still ends by the signal that hit it.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void install_crash_note() {
#ifdef KARVO_HAVE_SANITIZER_CALLBACK
    // A sanitizer can end the process without any of the signals below, so the note is tied to its
    // exit as well.
    __sanitizer_set_death_callback(print_crash_note);
#endif
    for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(s, on_crash);
}

std::string escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // The backslash is escaped too and becomes \x5C, so that a real one cannot be mistaken for
        // the start of an escape.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string describe(const Plan& plan) {
    std::ostringstream text;
    text << "chip " << plan.chip->name << ", flash " << (plan.flash.empty() ? "none" : "given")
         << ", stuck cells " << plan.stuck.size() << "\nkeys:";
    for (int k : plan.keys) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %02X", k);
        text << hex;
        if (k > 0x20 && k < 0x7F) text << "'" << static_cast<char>(k) << "'";
    }
    text << "\nlines:";
    // Only the first 60 bytes of each line are shown; the seed gives back the rest.
    for (const std::string& line : plan.lines) text << "\n  \"" << escaped(line.substr(0, 60)) << "\"";
    return text.str();
}

// Each stuck cell adds an entry in hex: address 31 holding 0 becomes ",stuck=0x1F:0x0".
std::string sim_options(const Plan& plan) {
    std::string options = std::string("clock=virtual,chip=") +
                          (plan.chip == &sim::at89c51   ? "89c51"
                           : plan.chip == &sim::at89c52 ? "89c52"
                                                        : "89c55") +
                          ",flash=" + flash_file;
    for (const StuckCell& cell : plan.stuck) {
        char text[32];
        std::snprintf(text, sizeof text, ",stuck=0x%X:0x%X", cell.address, cell.value);
        options += text;
    }
    return options;
}

std::map<std::string, std::string> regular_files_in(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Folders are skipped, so the flash folder does not count as an unexpected file.
        if (entry.is_directory()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        found[entry.path().filename().string()] = text.str();
    }
    return found;
}

// The delay unit that calibration gives on the virtual clock. Measuring it
// costs more than a whole run of keys, so runs after the first take it as
// measured; the rest of start-up runs as the program runs it.
std::int32_t virtual_delay_unit() {
    // A function-local static, so the calibration runs on the first call and later calls return
    // the stored unit.
    static const std::int32_t unit = [] {
        VirtualClock clock;
        NoPort marks;
        test::FakeConsole console;
        DelayUnit delay(clock, marks);
        delay.calibrate_delay(console);
        return delay.delay_unit();
    }();
    return unit;
}

// Empty when the run matched the model; otherwise what went wrong. `folder`
// is the working folder, empty. Every `full_start_up_every`th seed runs the
// program's own start-up, calibration included.
constexpr std::uint64_t full_start_up_every = 50;

std::string run_one(const Plan& plan, const fs::path& folder) {
    // Made before the board opens, so that its flash file has a folder to go to. It also makes
    // "flash" a name that no save can create.
    fs::create_directories(folder / flash_folder);
    // Each stream is a temporary that closes at the end of the statement, so the files are
    // complete before the program reads them.
    for (const auto& [name, bytes] : plan.files) std::ofstream(folder / name, std::ios::binary) << bytes;
    if (!plan.flash.empty())
        std::ofstream(folder / flash_file, std::ios::binary)
            .write(reinterpret_cast<const char*>(plan.flash.data()),
                   static_cast<std::streamsize>(plan.flash.size()));

    Model model(plan);
    // These live outside the try block because the board must be destroyed, and its flash file
    // written, before the comparisons after it.
    std::vector<std::uint8_t> final_memory;
    std::string screen;
    try {
        OpenedPort opened = open_sim_port(sim_options(plan));
        auto& board = dynamic_cast<sim::Board&>(*opened.port);
        FuzzConsole console(plan, board, *opened.clock);
        Program program(console, *opened.port, *opened.clock);
        console.before_read = [&]() {
            const Read read = model.next_read();
            const bool at_prompt = console.tail.size() >= std::strlen(menu_prompt) &&
                                   console.tail.compare(console.tail.size() - std::strlen(menu_prompt),
                                                        std::string::npos, menu_prompt) == 0;
            // Checked in both directions: a prompt inside an operation is as wrong as a menu read
            // without one.
            if ((read == Read::menu) != at_prompt)
                throw Mismatch{read == Read::menu ? "expected the menu prompt before this key"
                                                  : "the menu prompt came where an operation was "
                                                    "expected to read a key"};
            // The other reads come in the middle of an operation, when the program need not yet
            // have reached the state the model already holds.
            if (read == Read::menu || read == Read::wait) {
                model.check(program, *board.chip(), console);
                if (board.running() != (model.emulating != 0)) throw Mismatch{"board run state"};
            }
            // From here on every read gives ESC, which soon leads back to the menu and out. A
            // final programming run with a break needs three extra reads: the break, the wait and
            // the menu.
            if (console.keys_read > plan.keys.size() + 8)
                throw Mismatch{"the program goes on reading keys after the end of the input"};
            // The console has not taken the key yet, so this is the one it will return. The ESC
            // past the end must match the fallback in read_key.
            const std::size_t k = console.next_key;
            model.take(read, k < plan.keys.size() ? plan.keys[k] : key::escape);
        };
        // Stays -1 if run() returns without a ProgramExit, which then counts as a failure.
        int code = -1;
        try {
            if (plan.seed % full_start_up_every == 0)
                program.start_up();
            else {
                program.delay.set_delay_unit(virtual_delay_unit());
                program.finish_start_up();
            }
            program.run({});
        } catch (const ProgramExit& exit) {
            code = exit.code;
        }
        screen = console.tail;
        if (code != 0) return "exit code " + std::to_string(code) + "\n" + screen;
        if (!model.ended) return "the program ended where the model did not\n" + screen;
        if (console.keys_read == 0) return "no key read";
        // Copied while the board still exists, for comparison with the model and with the flash
        // file.
        final_memory.assign(board.chip()->code(), board.chip()->code() + board.chip()->size());
        // The board writes its flash file when it goes away, here.
    } catch (const Mismatch& mismatch) {
        return mismatch.what;
    }
    if (final_memory != model.memory) return "chip memory at the end";

    std::map<std::string, std::string> found = regular_files_in(folder);
    std::map<std::string, std::string> flash = regular_files_in(folder / flash_folder);
    // Exactly one file must be there, even when the plan gave none at the start.
    if (flash.size() != 1 || flash.begin()->second != std::string(final_memory.begin(), final_memory.end()))
        return "the flash file does not hold the chip's memory";
    for (const auto& [name, bytes] : model.files) {
        const auto file = found.find(name);
        if (file == found.end()) return "missing file \"" + escaped(name) + "\"";
        if (!model.holds_image(name, file->second))
            return "file \"" + escaped(name) + "\" holds other bytes";
        // Files that match are taken out, so whatever is left over was never asked for.
        found.erase(file);
    }
    if (!found.empty()) return "unexpected file \"" + escaped(found.begin()->first) + "\"";
    return {};
}

std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    // Base 0 accepts decimal and 0x forms, and reads a leading 0 as octal. Text without a number
    // gives 0.
    return std::strtoull(text, nullptr, 0);
}

// A temporary folder that is the current one while the object lives.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/karvo-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path = pattern;
        was = fs::current_path();
        fs::current_path(path);
    }
    ~Folder() {
        // The old folder is made current before the removal, so the process is not left in a
        // folder that is gone. The error code keeps remove_all from throwing in a destructor.
        fs::current_path(was);
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path, was;
};

TEST(KeyStreamFuzz, EveryRunEndsAndMatchesTheModel) {
    const std::uint64_t first = from_environment("KARVO_FUZZ_SEED", default_first_seed);
    const std::uint64_t runs = from_environment("KARVO_FUZZ_RUNS", default_runs);
    Folder folder;
    install_crash_note();
    const fs::path work = folder.path / "run";
    unsigned failures = 0;
    // Stops after three failing seeds, since each one prints its whole plan.
    for (std::uint64_t seed = first; seed < first + runs && failures < 3; ++seed) {
        // Set before the plan is made, so a crash in the generator also names its seed.
        std::snprintf(crash_note, sizeof crash_note,
                      "\nkarvo key-stream fuzz: crashed in seed %llu; replay with "
                      "KARVO_FUZZ_SEED=%llu KARVO_FUZZ_RUNS=1\n",
                      static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
        const Plan plan = make_plan(seed);
        // Each seed starts from an empty folder, so files saved by the one before cannot count as
        // unexpected.
        fs::remove_all(work);
        fs::create_directories(work);
        fs::current_path(work);
        const std::string problem = run_one(plan, work);
        // Moves out of the run's folder before the next pass deletes it.
        fs::current_path(folder.path);
        if (!problem.empty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ": " << problem << "\n"
                          << describe(plan) << "\nreplay: KARVO_FUZZ_SEED=" << seed
                          << " KARVO_FUZZ_RUNS=1 tests/test_reliability --gtest_filter='KeyStreamFuzz.*'";
        }
    }
    // The handlers stay installed after this test, so the note is emptied to keep a later crash
    // from being blamed on the last seed.
    crash_note[0] = '\0';

    std::printf("paths taken: programmed %u, user breaks %u, not blank after erase %u, reads of "
                "the whole chip %u, verifications %u, lock writes %u, loads %u, failed loads %u, "
                "saves %u, refused saves %u, HEX saves %u, dumps %u, emulation toggles %u, type changes %u\n",
                tally.programmed, tally.user_breaks, tally.not_blank_after_erase, tally.reads_all,
                tally.verifies, tally.lock_writes, tally.loads, tally.failed_loads, tally.saves,
                tally.refused_saves, tally.hex_saves, tally.dumps, tally.emulations, tally.type_changes);
    // A generator that no longer reaches a path would pass silently.
    if (runs >= default_runs) {
        for (unsigned count : {tally.programmed, tally.user_breaks, tally.not_blank_after_erase,
                               tally.reads_all, tally.verifies, tally.lock_writes, tally.loads,
                               tally.failed_loads, tally.saves, tally.refused_saves, tally.hex_saves, tally.dumps,
                               tally.emulations, tally.type_changes})
            EXPECT_GT(count, 0u) << "a path the fuzzer should reach was never taken";
    }
}

}  // namespace
}  // namespace karvo
