// The command tail: which way on each tail takes, with which track, and
// the output byte for byte; the digits shown for a resident copy's track.
#include "trkswap_copy.hpp"

#include <gtest/gtest.h>

namespace trkswaptest {
namespace {

enum class Way { Install, Invalid, Usage, Removal };

struct TailCase {
    std::string tail;
    Way way;
    uint8_t track = kDefaultTrack;
    bool given = false;
};

TEST(CommandLine, EveryTailTakesItsWayWithItsTrack) {
    const TailCase cases[] = {
        {"", Way::Install},
        {" ", Way::Install},
        {"     ", Way::Install},
        {" 0", Way::Invalid},
        {" 00", Way::Invalid},
        {" 000", Way::Invalid},
        {" 1", Way::Install, 1, true},
        {" 01", Way::Install, 1, true},
        {" 001", Way::Install, 1, true},
        {" 9", Way::Install, 9, true},
        {" 040", Way::Install, 40, true},
        {" 0040", Way::Install, 40, true},
        {" 0000079", Way::Install, 79, true},
        {" 81", Way::Install, 81, true},
        {" 081", Way::Install, 81, true},
        {"  81 ", Way::Install, 81, true},
        {"40", Way::Install, 40, true},  // no blank between name and number
        {" 82", Way::Invalid},
        {" 99", Way::Invalid},
        {" 100", Way::Invalid},
        {" 810", Way::Invalid},
        {" 4 0", Way::Install, 4, true},
        {" 40 junk", Way::Install, 40, true},
        {" 40 /U", Way::Install, 40, true},
        {" 40/U", Way::Invalid},
        {" 8x", Way::Invalid},
        {" x8", Way::Invalid},
        {" u", Way::Invalid},
        {" ?", Way::Invalid},
        {" 0 5", Way::Invalid},
        {" \t40", Way::Invalid},
        {" 40\t", Way::Invalid},
        {" /u", Way::Removal},
        {" /U", Way::Removal},
        {" -r", Way::Removal},
        {" -R", Way::Removal},
        {" /q", Way::Removal},
        {" / q", Way::Removal},
        {" -  Q", Way::Removal},
        {" /uninstall", Way::Removal},
        {" /?", Way::Usage},
        {" -h", Way::Usage},
        {" /H", Way::Usage},
        {" /help", Way::Usage},
        {" - ?", Way::Usage},
        {" /", Way::Install},
        {" -", Way::Install},
        {" /x", Way::Install},
        {" //u", Way::Install},
        {" /40", Way::Install},
        {" /\t?", Way::Install},
        {" /\x1F", Way::Install},  // becomes "?" only when lower-cased
        {" /\x55", Way::Removal},   // "U"
    };
    SymbolMap map = testbench::program_map("TRKSWAP");
    for (const auto& c : cases) {
        SCOPED_TRACE("tail \"" + c.tail + "\"");
        auto m = testbench::make_machine();
        auto vectors = m->vectors();
        auto r = m->run("TRKSWAP", c.tail);
        switch (c.way) {
        case Way::Install: {
            EXPECT_EQ(r.output, msg::kBanner + msg::kInstalled);
            EXPECT_EQ(r.end, emupc::EndKind::Resident);
            Copy copy = copy_of_run(*m, map, r);
            EXPECT_EQ(copy.byte("SWAPTRACK"), c.track);
            EXPECT_EQ(copy.byte("TRACKGIVEN"), c.given ? 1 : 0);
            continue;
        }
        case Way::Invalid:
            EXPECT_EQ(r.output, msg::kBanner + msg::kInvalid + msg::kUsage);
            break;
        case Way::Usage:
            EXPECT_EQ(r.output, msg::kBanner + msg::kUsage);
            break;
        case Way::Removal:
            EXPECT_EQ(r.output, msg::kBanner + msg::kNotInstalled);
            break;
        }
        EXPECT_EQ(r.end, emupc::EndKind::Normal);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(m->vectors(), vectors) << "nothing hooked";
    }
}

// A tail that fills the PSP up to offset 0FFh with no CR (length byte 7Fh)
// ends with the PSP: the image behind it (its first byte MUXID, FFh) is not
// read as part of the tail. DOS itself
// always ends the tail with a CR, so the tail is written while the program
// runs its multiplex scan, before it reads the tail.
TEST(CommandLine, TailWithNoCrEndsWithThePsp) {
    const struct {
        std::string tail;  // 127 bytes
        uint8_t track;
        bool given;
    } cases[] = {
        {std::string(127, ' '), kDefaultTrack, false},
        {std::string(125, ' ') + "40", 40, true},
        {std::string(126, ' ') + "7", 7, true},
        {std::string(124, ' ') + "/ u", kDefaultTrack, false},
    };
    SymbolMap map = testbench::program_map("TRKSWAP");
    for (const auto& c : cases) {
        SCOPED_TRACE("tail ending \"" + c.tail.substr(120) + "\"");
        ASSERT_EQ(c.tail.size(), 127u);
        auto m = testbench::make_machine();
        bool written = false;
        m->set_vector(0x2F, m->host_handler([&](emupc::HostCall& call) {
            if (written) return;
            written = true;
            uint32_t psp = emupc::linear(call.machine.dos().current_psp(), 0);
            call.machine.memory().write8(psp + 0x80, 0x7F);
            call.machine.memory().write(psp + 0x81, std::vector<uint8_t>(c.tail.begin(), c.tail.end()));
        }));
        auto r = m->run("TRKSWAP");
        if (c.tail.back() == 'u') {
            EXPECT_EQ(r.output, msg::kBanner + msg::kNotInstalled) << "the switch letter is read";
            continue;
        }
        EXPECT_EQ(r.output, msg::kBanner + msg::kInstalled);
        EXPECT_EQ(r.end, emupc::EndKind::Resident);
        Copy copy = copy_of_run(*m, map, r);
        EXPECT_EQ(copy.byte("SWAPTRACK"), c.track);
        EXPECT_EQ(copy.byte("TRACKGIVEN"), c.given ? 1 : 0);
    }
}

// Before DOS 3.0 neither the multiplex interrupt nor the get-PSP service is
// there: whatever the tail, the program says so in one line and ends with
// status 0, asking for neither. From 3.0 on it runs as usual.
TEST(CommandLine, BeforeDos3OnlyThatIsSaid) {
    const struct {
        uint8_t major, minor;
        const char* tail;
        bool runs;
    } cases[] = {
        {2, 0, "", false},   {2, 11, "", false},   {2, 11, " 40", false},
        {2, 11, " /u", false}, {1, 0, " /?", false}, {3, 0, "", true},
        {3, 30, " 40", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("DOS " + std::to_string(c.major) + "." + std::to_string(c.minor) +
                     ", tail \"" + c.tail + "\"");
        auto m = testbench::make_machine();
        m->dos().set_version(c.major, c.minor);
        int multiplex_calls = 0;
        m->set_vector(0x2F, m->host_handler([&](emupc::HostCall&) { ++multiplex_calls; }));
        auto vectors = m->vectors();
        auto blocks = m->dos_memory().blocks();
        auto r = m->run("TRKSWAP", c.tail);
        EXPECT_TRUE(m->dos().unsupported().empty()) << "no service that this DOS lacks";
        if (c.runs) {
            EXPECT_EQ(r.output, msg::kBanner + msg::kInstalled);
            EXPECT_EQ(r.end, emupc::EndKind::Resident);
            EXPECT_GT(multiplex_calls, 0);
            continue;
        }
        EXPECT_EQ(r.output, msg::kOldDos);
        EXPECT_EQ(r.end, emupc::EndKind::Normal);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(multiplex_calls, 0);
        EXPECT_EQ(m->vectors(), vectors);
        EXPECT_EQ(m->dos_memory().blocks(), blocks);
    }
}

TEST(CommandLine, ResidentTrackIsShownInDecimal) {
    const std::pair<uint8_t, std::string> cases[] = {
        {0, "00"}, {5, "05"}, {7, "07"}, {39, "39"}, {81, "81"},
        {99, "99"}, {100, "100"}, {200, "200"}, {255, "255"},
    };
    SymbolMap map = testbench::program_map("TRKSWAP");
    auto m = testbench::make_machine();
    Copy resident = copy_of_run(*m, map, m->run("TRKSWAP"));
    for (const auto& [track, digits] : cases) {
        SCOPED_TRACE(int(track));
        resident.set_byte("SWAPTRACK", track);
        auto r = m->run("TRKSWAP");
        EXPECT_EQ(r.output, msg::kBanner + msg::status(digits));
        EXPECT_EQ(r.exit_code, 0);
        // The change line takes its digits from the command line's track.
        r = m->run("TRKSWAP 7");
        EXPECT_EQ(r.output, msg::kBanner + msg::status(track == 7 ? "07" : digits) +
                                (track == 7 ? "" : msg::change("07")));
    }
}

}  // namespace
}  // namespace trkswaptest
