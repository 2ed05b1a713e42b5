// Random command tails run through the real program and through a small
// model of the command-line decision written here: both must choose the
// same way on and the same track, and no tail may hang or crash the program.
#include "trkswap_in_memory.hpp"

#include "emupc/guest_error.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string_view>

namespace trkswaptest {
namespace {

enum class Way { Install, Invalid, Usage, Removal };

struct Decision {
    Way way;
    uint8_t track = kDefaultTrack;
    bool given = false;
    bool operator==(const Decision&) const = default;
};

// The decision table of the command line: blanks (only 20h) skipped, then
// CR, a switch character with its letter, or a track number of 1 to 81
// with leading zeros, ended by CR or a blank.
Decision decide(std::string_view tail) {
    std::string t(tail);
    t.push_back('\r');
    std::size_t i = 0;
    auto skip_blanks = [&] {
        while (t[i] == ' ') ++i;
    };
    skip_blanks();
    char first = t[i];
    if (first == '\r') return {Way::Install};
    if (first == '/' || first == '-') {
        ++i;
        skip_blanks();
        switch (t[i]) {
        case '?': case 'h': case 'H': return {Way::Usage};
        case 'u': case 'U': case 'q': case 'Q': case 'r': case 'R': return {Way::Removal};
        default: return {Way::Install};
        }
    }
    while (t[i] == '0') ++i;
    int value = 0, digits = 0;
    for (; t[i] != '\r' && t[i] != ' '; ++i) {
        if (t[i] < '0' || t[i] > '9' || digits == 2) return {Way::Invalid};
        value = value * 10 + (t[i] - '0');
        ++digits;
    }
    if (digits == 0 || value > 81) return {Way::Invalid};
    return {Way::Install, uint8_t(value), true};
}

std::string printable(std::string_view s) {
    std::ostringstream os;
    os << '"';
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') os << char(c);
        else os << "\\x" << std::hex << (c >> 4) << (c & 15) << std::dec;
    }
    os << '"';
    return os.str();
}

// Tails weighted towards what the decision turns on: digits (zeros most),
// blanks, switch characters and letters, TAB; now and then any byte but CR.
// Some begin with a switch character.
std::string random_tail(std::mt19937& rng) {
    static constexpr std::string_view kInteresting[] = {
        "0123456789", "0", " ", "/-", "?hH", "uUqQrR", "xX\x1F", "\t", "18", "9"};
    std::uniform_int_distribution<int> pick(0, 99);
    int shape = pick(rng);
    int max_length = shape < 50 ? 6 : shape < 85 ? 20 : 126;
    int length = std::uniform_int_distribution<int>(0, max_length)(rng);
    std::string tail;
    if (pick(rng) < 30) {  // a switch character after a few blanks
        tail.append(std::size_t(pick(rng) % 3), ' ');
        tail.push_back(pick(rng) < 50 ? '/' : '-');
        tail.append(std::size_t(pick(rng) % 3 == 0), ' ');
    }
    for (int n = int(tail.size()); n < length; ++n) {
        int kind = pick(rng);
        if (kind < 12) {
            int c = std::uniform_int_distribution<int>(0, 254)(rng);
            tail.push_back(char(c >= '\r' ? c + 1 : c));  // any byte but CR
        } else {
            std::string_view set = kInteresting[std::size_t(kind) % std::size(kInteresting)];
            tail.push_back(set[std::uniform_int_distribution<std::size_t>(0, set.size() - 1)(rng)]);
        }
    }
    return tail;
}

TEST(CommandTailFuzz, ProgramAndModelAgreeOnEveryTail) {
    constexpr int kTails = 5000;
    std::mt19937 rng(0x7A5C0DE);
    SymbolMap map = testbench::program_map("TRKSWAP");
    auto m = testbench::make_machine({.max_instructions = 2'000'000});
    auto vectors = m->vectors();
    auto blocks = m->dos_memory().blocks();
    int failures = 0, ways[4] = {};
    for (int n = 0; n < kTails && failures < 10; ++n) {
        std::string tail = random_tail(rng);
        Decision want = decide(tail);
        SCOPED_TRACE("tail " + printable(tail));
        emupc::RunResult r;
        try {
            r = m->run("TRKSWAP", tail);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            ++failures;
            m = testbench::make_machine({.max_instructions = 2'000'000});
            continue;
        }
        Decision got{Way::Invalid};
        const std::string& out = r.output;
        if (out == msg::kBanner + msg::kInstalled && r.end == emupc::EndKind::Resident) {
            Copy copy = copy_of_run(*m, map, r);
            got = {Way::Install, copy.byte("SWAPTRACK"), copy.byte("TRACKGIVEN") == 1};
            // Take the copy out again so that every tail meets the same PC.
            m->set_vector(dos::vec::kMultiplex, vectors[dos::vec::kMultiplex]);
            m->set_vector(int13::kVector, vectors[int13::kVector]);
            m->dos_memory().free_owned_by(r.psp);
            m->bios().set_keyboard_flags(0);
        } else if (out == msg::kBanner + msg::kInvalid + msg::kUsage) {
            got = {Way::Invalid};
        } else if (out == msg::kBanner + msg::kUsage) {
            got = {Way::Usage};
        } else if (out == msg::kBanner + msg::kNotInstalled) {
            got = {Way::Removal};
        } else {
            ADD_FAILURE() << "unexpected output " << printable(out);
            ++failures;
            continue;
        }
        if (got.way != Way::Install) {
            EXPECT_EQ(r.end, emupc::EndKind::Normal);
            EXPECT_EQ(r.exit_code, 0);
        }
        if (!(got == want)) {
            ADD_FAILURE() << "program: way " << int(got.way) << " track " << int(got.track)
                          << " given " << got.given << "; model: way " << int(want.way)
                          << " track " << int(want.track) << " given " << want.given;
            ++failures;
        }
        ++ways[int(got.way)];
        ASSERT_EQ(m->vectors(), vectors);
        ASSERT_EQ(m->dos_memory().blocks(), blocks);
    }
    const char* names[] = {"install", "invalid", "usage", "removal"};
    for (int w = 0; w < 4; ++w) ::testing::Test::RecordProperty(names[w], ways[w]);
    for (int w = 0; w < 4; ++w)
        EXPECT_GT(ways[w], 50) << "the generator reaches way " << w << " too seldom";
}

}  // namespace
}  // namespace trkswaptest
