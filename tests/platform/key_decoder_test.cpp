/*
 * Feeds raw terminal bytes to a KeyDecoder and checks the key codes that come out, with the pause
 * after an escape reported by a call instead of measured by a clock. A table of byte strings and
 * expected codes runs through one helper, which drains the decoder after each byte, reports a
 * pause if the case asks for one, and checks that nothing is left pending. Two more tests drive
 * the decoder by hand, to see its state in the middle of a sequence and to show that a pause
 * outside one has no effect.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace karvo {
namespace {

using Keys = std::vector<int>;

// A special key comes out as two codes, this prefix and then a scan code, so X stands before each
// scan code in the expected lists.
constexpr int X = key::extended;
constexpr int ESC = key::escape;

struct Case {
    const char* name;
    std::string bytes;
    bool pause_at_end;  // no further byte came within the escape wait
    Keys keys;
};

Keys decode(const std::string& bytes, bool pause_at_end) {
    KeyDecoder decoder;
    Keys keys;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up positive where char is signed: 0xC3 must arrive as
        // 195, not as -61.
        decoder.feed(static_cast<unsigned char>(c));
        while (decoder.has_key()) keys.push_back(decoder.take());
    }
    if (pause_at_end) decoder.input_paused();
    while (decoder.has_key()) keys.push_back(decoder.take());
    // A case must end outside a sequence, so an entry whose bytes stop inside one needs
    // pause_at_end set.
    EXPECT_FALSE(decoder.waiting());
    return keys;
}

// The explicit size keeps zero bytes: the text "\0a" with size 2 stays two bytes long, while
// converting the bare literal would stop at the first zero.
std::string s(const char* text, std::size_t size) { return std::string(text, size); }

const Case cases[] = {
    {"plain bytes", "aZ 1\r\x7f", false, {'a', 'Z', ' ', '1', '\r', 0x7F}},
    {"high bytes pass", "\xc3\xa4", false, {0xC3, 0xA4}},
    {"NUL is dropped", s("\0a", 2), false, {'a'}},
    {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", false,
     {X, key::scan_up, X, key::scan_down, X, key::scan_right, X, key::scan_left}},
    {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", false,
     {X, key::scan_up, X, key::scan_down, X, key::scan_right, X, key::scan_left}},
    {"home end CSI and SS3", "\x1b[H\x1b[F\x1bOH\x1bOF", false,
     {X, key::scan_home, X, key::scan_end, X, key::scan_home, X, key::scan_end}},
    {"VT220 editing keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~", false,
     {X, key::scan_home, X, key::scan_insert, X, key::scan_delete, X, key::scan_end,
      X, key::scan_page_up, X, key::scan_page_down, X, key::scan_home, X, key::scan_end}},
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", false, {X, 59, X, 60, X, 61, X, 62}},
    {"F1-F10 CSI n~", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     false, {X, 59, X, 60, X, 61, X, 62, X, 63, X, 64, X, 65, X, 66, X, 67, X, 68}},
    {"F11 and F12", "\x1b[23~\x1b[24~", false, {X, 133, X, 134}},
    {"linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", false,
     {X, 59, X, 60, X, 61, X, 62, X, 63}},
    {"modifiers ignored", "\x1b[1;5A\x1b[5;2~\x1bO5P", false,
     {X, key::scan_up, X, key::scan_page_up, X, key::scan_f1}},
    {"lone ESC by pause", "\x1b", true, {ESC}},
    {"ESC then a normal byte", "\x1bx", false, {ESC, 'x'}},
    {"two ESC then pause", "\x1b\x1b", true, {ESC, ESC}},
    {"ESC then an arrow", "\x1b\x1b[A", false, {ESC, X, key::scan_up}},
    {"unknown sequences dropped whole",
     "\x1b[99~\x1b[Z\x1b[25~\x1b[12;40R\x1b[?1h\x1b[2A\x1bOx\x1b[[Z\x1b[ q" "b", false, {'b'}},
    {"sequence cut short by pause", "\x1b[1", true, {}},
    {"CSI alone cut short", "\x1b[", true, {}},
    {"control byte ends a sequence", "\x1b[1\r\x1b[A", false, {'\r', X, key::scan_up}},
    {"overlong sequence dropped", "\x1b[" + std::string(100, '1') + "A" + "z", false, {'z'}},
};

TEST(KeyDecoder, TurnsByteSequencesIntoPcKeys) {
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes, c.pause_at_end), c.keys) << c.name;
    }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForItsEnd) {
    KeyDecoder decoder;
    EXPECT_FALSE(decoder.waiting());
    // ESC may be a key or the start of a sequence, so it is held back without a key until more
    // bytes or a pause settle it.
    decoder.feed(0x1B);
    EXPECT_TRUE(decoder.waiting());
    EXPECT_FALSE(decoder.has_key());
    decoder.feed('[');
    decoder.feed('2');
    EXPECT_TRUE(decoder.waiting());
    EXPECT_FALSE(decoder.has_key());
    decoder.feed('~');
    EXPECT_FALSE(decoder.waiting());
    ASSERT_TRUE(decoder.has_key());
    EXPECT_EQ(decoder.peek(), X);  // peek leaves the key
    EXPECT_EQ(decoder.take(), X);
    EXPECT_EQ(decoder.take(), key::scan_insert);
    EXPECT_FALSE(decoder.has_key());
}

TEST(KeyDecoder, PauseOutsideASequenceChangesNothing) {
    KeyDecoder decoder;
    decoder.feed('q');
    decoder.input_paused();
    ASSERT_TRUE(decoder.has_key());
    EXPECT_EQ(decoder.take(), 'q');
    EXPECT_FALSE(decoder.has_key());
}

}  // namespace
}  // namespace karvo
