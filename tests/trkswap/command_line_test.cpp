// The command tail: which way on each tail takes, with which track, and
// the output byte for byte; the digits shown for a resident copy's track.
#include "trkswap_in_memory.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace trkswaptest {
namespace {

enum class Way { Install, Invalid, Usage, Removal };

struct TailCase {
    std::string tail;
    Way way;
    uint8_t track = kDefaultTrack;
    bool given = false;
};

// The rows, by the way each tail takes.
TailCase installs(std::string tail) { return {.tail = std::move(tail), .way = Way::Install}; }
TailCase installs(std::string tail, uint8_t track) {
    return {.tail = std::move(tail), .way = Way::Install, .track = track, .given = true};
}
TailCase invalid(std::string tail) { return {.tail = std::move(tail), .way = Way::Invalid}; }
TailCase usage(std::string tail) { return {.tail = std::move(tail), .way = Way::Usage}; }
TailCase removal(std::string tail) { return {.tail = std::move(tail), .way = Way::Removal}; }

// A test name for a tail: letters and digits as they are, a blank as "_",
// the switch characters and "?" by name, anything else (and "x" itself)
// as "x" and its code.
std::string name_of_tail(const std::string& tail) {
    if (tail.empty()) return "Empty";
    std::string name;
    for (unsigned char c : tail) {
        if (c == ' ') name += '_';
        else if (c == '/') name += "Slash";
        else if (c == '-') name += "Dash";
        else if (c == '?') name += "Query";
        else if (c == '\t') name += "Tab";
        else if (std::isalnum(c) && c != 'x') name += char(c);
        else name += "x" + emupc::hex(c, 2);
    }
    return name;
}

void PrintTo(const TailCase& c, std::ostream* os) { *os << "tail \"" << c.tail << "\""; }

class CommandTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, TakesItsWayWithItsTrack) {
    const TailCase& c = GetParam();
    SymbolMap map = testbench::program_map("TRKSWAP");
    auto m = testbench::make_machine();
    switch (c.way) {
    case Way::Install: {
        auto r = m->run("TRKSWAP", c.tail);
        EXPECT_EQ(r.output, msg::kBanner + msg::kInstalled);
        EXPECT_EQ(r.end, emupc::EndKind::Resident);
        Copy copy = copy_of_run(*m, map, r);
        EXPECT_EQ(copy.byte("SWAPTRACK"), c.track);
        EXPECT_EQ(copy.byte("TRACKGIVEN"), c.given ? 1 : 0);
        break;
    }
    case Way::Invalid:
        expect_run_changes_nothing(*m, "TRKSWAP", c.tail,
                                   msg::kBanner + msg::kInvalid + msg::kUsage);
        break;
    case Way::Usage:
        expect_run_changes_nothing(*m, "TRKSWAP", c.tail, msg::kBanner + msg::kUsage);
        break;
    case Way::Removal:
        expect_run_changes_nothing(*m, "TRKSWAP", c.tail, msg::kBanner + msg::kNotInstalled);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , CommandTail,
    ::testing::Values(
        installs(""), installs(" "), installs("     "),
        invalid(" 0"), invalid(" 00"), invalid(" 000"),
        installs(" 1", 1), installs(" 01", 1), installs(" 001", 1), installs(" 9", 9),
        installs(" 040", 40), installs(" 0040", 40), installs(" 0000079", 79),
        installs(" 81", 81), installs(" 081", 81), installs("  81 ", 81),
        installs("40", 40),  // no blank between name and number
        invalid(" 82"), invalid(" 99"),
        invalid(" 100"), invalid(" 810"),
        installs(" 4 0", 4), installs(" 40 junk", 40), installs(" 40 /U", 40),
        invalid(" 40/U"), invalid(" 8x"), invalid(" x8"),
        invalid(" u"), invalid(" ?"),
        invalid(" 0 5"),
        invalid(" \t40"), invalid(" 40\t"),
        removal(" /u"), removal(" /U"), removal(" -r"), removal(" -R"), removal(" /q"),
        removal(" / q"), removal(" -  Q"), removal(" /uninstall"),
        usage(" /?"), usage(" -h"), usage(" /H"), usage(" /help"), usage(" - ?"),
        installs(" /"), installs(" -"), installs(" /x"), installs(" //u"), installs(" /40"),
        installs(" /\t?"),
        installs(" /\x1F")),  // becomes "?" only when lower-cased
    [](const ::testing::TestParamInfo<TailCase>& info) { return name_of_tail(info.param.tail); });

// A tail that fills the PSP up to offset 0FFh with no CR (length byte 7Fh)
// ends with the PSP: the image behind it (its first byte MUXID, FFh) is not
// read as part of the tail. DOS itself always ends the tail with a CR, so
// the tail is written while the program runs its multiplex scan, before it
// reads the tail.
struct NoCrCase {
    const char* name;
    std::string tail;  // 127 bytes
    Way way;           // Install or Removal
    uint8_t track = kDefaultTrack;
    bool given = false;
};

void PrintTo(const NoCrCase& c, std::ostream* os) { *os << c.name; }

class TailWithNoCr : public ::testing::TestWithParam<NoCrCase> {};

TEST_P(TailWithNoCr, EndsWithThePsp) {
    const NoCrCase& c = GetParam();
    ASSERT_EQ(c.tail.size(), 127u);
    SymbolMap map = testbench::program_map("TRKSWAP");
    auto m = testbench::make_machine();
    bool written = false;
    m->set_vector(dos::vec::kMultiplex, m->host_handler([&](emupc::HostCall& call) {
        if (written) return;
        written = true;
        uint32_t psp = emupc::linear(call.machine.dos().current_psp(), 0);
        call.machine.memory().write8(psp + 0x80, 0x7F);
        call.machine.memory().write(psp + 0x81, std::vector<uint8_t>(c.tail.begin(), c.tail.end()));
    }));
    auto r = m->run("TRKSWAP");
    if (c.way == Way::Removal) {
        EXPECT_EQ(r.output, msg::kBanner + msg::kNotInstalled) << "the switch letter is read";
        return;
    }
    EXPECT_EQ(r.output, msg::kBanner + msg::kInstalled);
    EXPECT_EQ(r.end, emupc::EndKind::Resident);
    Copy copy = copy_of_run(*m, map, r);
    EXPECT_EQ(copy.byte("SWAPTRACK"), c.track);
    EXPECT_EQ(copy.byte("TRACKGIVEN"), c.given ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    , TailWithNoCr,
    ::testing::Values(
        NoCrCase{.name = "Blanks", .tail = std::string(127, ' '), .way = Way::Install},
        NoCrCase{.name = "Track40",
                 .tail = std::string(125, ' ') + "40",
                 .way = Way::Install,
                 .track = 40,
                 .given = true},
        NoCrCase{.name = "Track7",
                 .tail = std::string(126, ' ') + "7",
                 .way = Way::Install,
                 .track = 7,
                 .given = true},
        NoCrCase{.name = "Removal", .tail = std::string(124, ' ') + "/ u", .way = Way::Removal}),
    [](const ::testing::TestParamInfo<NoCrCase>& info) { return std::string(info.param.name); });

// Before DOS 3.0 neither the multiplex interrupt nor the get-PSP service is
// there: whatever the tail, the program says so in one line and ends with
// status 0, asking for neither. DOS 1 has no end-program function 4Ch
// either (it comes back with AL 0), so the line is said once and the program
// ends there too, by a call that DOS has. From 3.0 on it runs as usual.
struct VersionCase {
    uint8_t major, minor;
    const char* tail;
    bool runs;
};

std::string name_of(const VersionCase& c) {
    return "Dos" + std::to_string(c.major) + "_" + std::to_string(c.minor) +
           (*c.tail ? name_of_tail(c.tail) : "");
}
void PrintTo(const VersionCase& c, std::ostream* os) { *os << name_of(c); }

class DosVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(DosVersion, BeforeDos3OnlyThatIsSaid) {
    const VersionCase& c = GetParam();
    auto m = testbench::make_machine();
    m->dos().set_version(c.major, c.minor);
    int multiplex_calls = 0;
    m->set_vector(dos::vec::kMultiplex,
                  m->host_handler([&](emupc::HostCall&) { ++multiplex_calls; }));
    if (c.runs) {
        auto r = m->run("TRKSWAP", c.tail);
        EXPECT_EQ(r.output, msg::kBanner + msg::kInstalled);
        EXPECT_EQ(r.end, emupc::EndKind::Resident);
        EXPECT_GT(multiplex_calls, 0);
    } else {
        expect_run_changes_nothing(*m, "TRKSWAP", c.tail, msg::kOldDos);
        EXPECT_EQ(multiplex_calls, 0);
    }
    EXPECT_TRUE(m->dos().unsupported().empty()) << "no service that this DOS lacks";
}

INSTANTIATE_TEST_SUITE_P(
    , DosVersion,
    ::testing::Values(VersionCase{.major = 2, .minor = 0, .tail = "", .runs = false},
                      VersionCase{.major = 2, .minor = 11, .tail = "", .runs = false},
                      VersionCase{.major = 2, .minor = 11, .tail = " 40", .runs = false},
                      VersionCase{.major = 2, .minor = 11, .tail = " /u", .runs = false},
                      VersionCase{.major = 1, .minor = 0, .tail = " /?", .runs = false},
                      VersionCase{.major = 1, .minor = 10, .tail = "", .runs = false},
                      VersionCase{.major = 1, .minor = 25, .tail = " 40", .runs = false},
                      VersionCase{.major = 1, .minor = 25, .tail = " /u", .runs = false},
                      VersionCase{.major = 3, .minor = 0, .tail = "", .runs = true},
                      VersionCase{.major = 3, .minor = 30, .tail = " 40", .runs = true}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return name_of(info.param); });

// A resident copy's track in the status line, and the command line's track
// in the change line, in decimal.
struct DigitsCase {
    uint8_t track;
    const char* digits;
};

void PrintTo(const DigitsCase& c, std::ostream* os) { *os << "track " << int(c.track); }

class ResidentTrack : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(ResidentTrack, IsShownInDecimal) {
    const auto& [track, digits] = GetParam();
    SymbolMap map = testbench::program_map("TRKSWAP");
    auto m = testbench::make_machine();
    Copy resident = copy_of_run(*m, map, m->run("TRKSWAP"));
    resident.set_byte("SWAPTRACK", track);
    auto r = m->run("TRKSWAP");
    EXPECT_EQ(r.output, msg::kBanner + msg::status(digits));
    EXPECT_EQ(r.exit_code, 0);
    // The change line takes its digits from the command line's track.
    r = m->run("TRKSWAP 7");
    EXPECT_EQ(r.output, msg::kBanner + msg::status(track == 7 ? "07" : digits) +
                            (track == 7 ? "" : msg::change("07")));
}

INSTANTIATE_TEST_SUITE_P(
    , ResidentTrack,
    ::testing::Values(DigitsCase{0, "00"}, DigitsCase{5, "05"}, DigitsCase{7, "07"},
                      DigitsCase{39, "39"}, DigitsCase{81, "81"}, DigitsCase{99, "99"},
                      DigitsCase{100, "100"}, DigitsCase{200, "200"}, DigitsCase{255, "255"}),
    [](const ::testing::TestParamInfo<DigitsCase>& info) {
        return "Track" + std::to_string(info.param.track);
    });

}  // namespace
}  // namespace trkswaptest
