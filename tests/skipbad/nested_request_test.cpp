// A disk request made by a timer interrupt handler while NEWINT13 serves a
// recorded call: once while the previous handler waits with interrupts
// enabled, once while BEEP does.
#include "skipbad_in_memory.hpp"

#include <gtest/gtest.h>

namespace skipbadtest {
namespace {

constexpr uint16_t kOuterCx = 0x0503, kOuterDx = 0x0100, kInnerCx = 0x0701;

struct Case {
    const char* what;
    bool during_beep;  // else while the previous handler waits
    Answer outer;      // what the previous handler answers each
    uint8_t inner_function;
    Answer inner;
    int beeps;
    uint16_t lasterr;  // the state afterwards: the outer request's
};

constexpr Answer kFails{0x0400, true}, kServed{0x0001, false};

const Case kCases[] = {
    {"outer fails, inner read served", false, kFails, kRead, kServed, 1, 0x0400},
    {"outer fails, inner read fails", false, kFails, kRead, {0x1000, true}, 1, 0x0400},
    {"outer served, inner read fails", false, kServed, kRead, {0x1000, true}, 0, 0},
    {"outer fails, inner reset", false, kFails, kReset, {0x0000, false}, 1, 0x0400},
    {"inner read fails during the beep", true, kFails, kRead, {0x1000, true}, 1, 0x0400},
    {"inner reset during the beep", true, kFails, kReset, {0x0000, false}, 1, 0x0400},
};

TEST(NestedRequest, EachRequestGetsItsOwnAnswerAndTheStateIsTheOuterOnes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        LoadedFilter f({}, "TICKREQ");
        SymbolMap tick = testbench::fixture_map("TICKREQ");
        auto at = [&](const char* name) { return emupc::linear(f.first_psp, uint16_t(tick[name])); };
        int outer_calls = 0, inner_calls = 0;
        f.answer = [&](Registers& r) {
            bool inner = r.cx == kInnerCx;
            ++(inner ? inner_calls : outer_calls);
            (inner ? c.inner : c.outer).apply(r);
        };
        Machine& m = *f.m;
        m.memory().write_far(at("NEXT13"), f.previous);
        m.memory().write16(at("REQAX"), uint16_t(c.inner_function << 8 | 1));
        m.memory().write16(at("REQCX"), kInnerCx);
        m.memory().write16(at("REQDX"), 0x0000);
        if (c.during_beep)
            m.memory().write8(at("ARMED"), 1);  // the first tick comes once BEEP enables them
        else
            f.set_far("OLDINT13", {uint16_t(tick["WAITINT13"]), f.first_psp});

        CallResult r = f.request(disk_request(kRead, 1, kOuterCx, kOuterDx));

        ASSERT_EQ(m.memory().read8(at("MADE")), 1) << "the inner request was made";
        EXPECT_EQ(outer_calls, 1);
        EXPECT_EQ(inner_calls, 1) << "the inner request reached the previous handler";
        EXPECT_EQ(r.regs.ax, c.outer.ax);
        EXPECT_EQ(r.regs.carry(), c.outer.carry);
        EXPECT_EQ(m.memory().read16(at("GOTAX")), c.inner.ax) << "the inner one's own answer";
        EXPECT_EQ((m.memory().read16(at("GOTFLAGS")) & flag::CF) != 0, c.inner.carry);
        EXPECT_EQ(f.tones(), std::size_t(c.beeps)) << "only the outer request may beep";
        EXPECT_EQ(f.word("LASTERR"), c.lasterr);
        EXPECT_EQ(f.word("LASTCX"), kOuterCx);
        EXPECT_EQ(f.word("LASTDX"), kOuterDx);
        EXPECT_EQ(f.byte("BUSY"), 0);

        // What follows goes on from the outer request's state.
        f.set_far("OLDINT13", f.previous);
        f.request(disk_request(kRead, 1, kOuterCx, kOuterDx));
        EXPECT_EQ(f.seen.size(), c.lasterr ? 0u : 1u) << "a repeat of the outer request";
    }
}

}  // namespace
}  // namespace skipbadtest
