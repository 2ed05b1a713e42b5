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
