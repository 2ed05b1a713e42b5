// A disk request that arrives while another is inside the filter: the
// previous handler (NEST13) enables interrupts and waits, and its timer
// handler makes a request of its own through INT 13h.
#include "trkswap_in_memory.hpp"

#include <gtest/gtest.h>

namespace trkswaptest {
namespace {

namespace flag = emupc::flag;

class NestedRequest : public ::testing::Test {
protected:
    NestedRequest()
        : m(testbench::make_machine()), map(testbench::program_map("TRKSWAP")),
          nest_map(testbench::fixture_map("NEST13")) {
        nest_psp = m->run("NEST13").psp;
        auto r = m->run("TRKSWAP");
        EXPECT_EQ(r.end, emupc::EndKind::Resident);
        seg = copy_of_run(*m, map, r).seg;
    }
    uint16_t word(const std::string& name) const {
        return m->memory().read16(emupc::linear(nest_psp, uint16_t(nest_map[name])));
    }
    uint8_t byte(const std::string& name) const {
        return m->memory().read8(emupc::linear(nest_psp, uint16_t(nest_map[name])));
    }

    std::unique_ptr<Machine> m;
    SymbolMap map, nest_map;
    uint16_t nest_psp = 0, seg = 0;
};

TEST_F(NestedRequest, EachRequestGetsItsOwnCylinderAndFlagsBack) {
    Copy copy{*m, map, seg};
    ASSERT_EQ(copy.far("PREVINT13"),
              (FarPtr{uint16_t(nest_map["NESTINT13"]), nest_psp}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Registers in;
        in.ax = 0x0201;
        in.cx = 0x2701;  // cylinder 39, sector 1
        in.dx = 0x0000;
        in.flags = 0x0002 | flag::ZF;
        auto r = m->call(int13::kVector, in, {{copy.at("MUXID"), copy.at("RESIDENT_END")}});
        ::testing::Test::RecordProperty("filter instructions, outer and inner request",
                                        int(r.regions.at(0).instructions));

        EXPECT_EQ(byte("ARMED"), 0) << "the timer handler made its request";
        EXPECT_EQ(word("OUTERCX") >> 8, 0) << "outer request: cylinder 39 swapped to 0";
        EXPECT_EQ(word("INNERCX") >> 8, 39) << "inner request: cylinder 0 swapped to 39";

        EXPECT_EQ(r.regs.ch(), 39) << "the outer requester's own CH";
        EXPECT_EQ(r.regs.ax, nest_map["OUTERAX"]);
        EXPECT_TRUE(r.regs.flags & flag::CF) << "the outer answer failed";
        EXPECT_TRUE(r.regs.flags & flag::IF) << "and came back with interrupts enabled";

        uint16_t tick_flags = word("TICKFLAGS");
        EXPECT_EQ(word("TICKCX") >> 8, nest_map["INNERREQCH"]) << "the inner requester's own CH";
        EXPECT_EQ(word("TICKAX"), nest_map["INNERAX"]);
        EXPECT_FALSE(tick_flags & flag::CF) << "the inner answer succeeded";
        EXPECT_FALSE(tick_flags & flag::IF) << "with interrupts as the timer handler had them";

        EXPECT_EQ(copy.byte("BUSY"), 0) << "the slots are free once both have returned";
        EXPECT_EQ(copy.byte("SAVECH"), 39) << "only the outer request used the slots";

        // Stack used beyond each requester's frame when the previous handler
        // is entered: the outer one takes the normal path with its three-word
        // call frame, the inner one keeps its CH on the stack as well.
        EXPECT_EQ(kRequesterFrameSp - word("OUTERSP"), 6);
        uint16_t inner_frame = uint16_t(word("TICKSP") - 6);
        EXPECT_EQ(inner_frame - word("INNERSP"), 8);
    }
}

}  // namespace
}  // namespace trkswaptest
