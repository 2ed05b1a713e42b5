// SWAPINT13 at register level: a loaded copy with its filter hooked by hand
// in front of a previous handler written in C++, and requests made as a
// requester makes them.
#include "trkswap_copy.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace trkswaptest {
namespace {

using emupc::CallResult;
using emupc::CountRegion;
using emupc::HostCall;
namespace flag = emupc::flag;

constexpr uint8_t kRead = 0x02, kWrite = 0x03, kVerify = 0x04, kReadLong = 0x0A,
                  kWriteLong = 0x0B, kSeek = 0x0C;
constexpr uint16_t kFrameFlagBits = 0x0FD7;  // what an 8086 keeps of a pushed flags word

// A requester's disk request; its flags carry CF, ZF and IF, so that every
// one of them is seen to be replaced.
Registers disk_request(uint8_t function, uint8_t drive, uint8_t cylinder, uint8_t cl = 0x03,
                       uint8_t head = 1) {
    Registers r;
    r.ax = uint16_t(function << 8 | 0x01);
    r.cx = uint16_t(cylinder << 8 | cl);
    r.dx = uint16_t(head << 8 | drive);
    r.bx = 0x0200;
    r.es = 0x3000;
    r.si = 0x1111;
    r.di = 0x2222;
    r.bp = 0x3333;
    r.ds = 0x4444;
    r.flags = 0x0002 | flag::CF | flag::ZF | flag::IF;
    return r;
}

// What the previous handler leaves: every register but SS:SP changed.
void answer_everything(Registers& r) {
    r.ax = 0x0001;
    r.bx = 0xB0B1;
    r.cx = 0xCCDD;
    r.dx = 0xD0D1;
    r.si = 0x5151;
    r.di = 0xD1D1;
    r.bp = 0xB9B9;
    r.ds = 0x0D5D;
    r.es = 0x0E5E;
    r.flags = 0x0002 | flag::DF | flag::OF | flag::SF;
}

class SwapFilter : public ::testing::Test {
protected:
    SwapFilter()
        : m(testbench::make_machine()), map(testbench::program_map("TRKSWAP")),
          copy{*m, map, m->load("TRKSWAP.EXE").cs} {
        copy.set_far("PREVINT13", m->host_handler([this](HostCall& c) {
            ++calls;
            seen = c.regs;
            entry_flags = c.entry_flags;
            returns_to = c.return_address;
            answer(c.regs);
        }));
        m->set_vector(0x13, copy.entry("SWAPINT13"));
        m->bios().set_keyboard_flags(emupc::bda::kScrollLock);
    }

    CallResult request(const Registers& in) {
        calls = 0;
        return m->call(0x13, in, {resident_code(), scroll_test()});
    }
    CountRegion resident_code() const { return {copy.at("MUXID"), copy.at("RESIDENTEND")}; }
    CountRegion scroll_test() const { return {copy.at("SCROLLTEST"), copy.at("KBDSEG")}; }
    std::vector<uint8_t> block() const { return m->memory().read(copy.at("MUXID"), 0x23); }

    std::unique_ptr<Machine> m;
    SymbolMap map;
    Copy copy;
    std::function<void(Registers&)> answer = answer_everything;
    int calls = 0;
    Registers seen;
    uint16_t entry_flags = 0;
    FarPtr returns_to;
};

// Checks a request that went through the call to the previous handler.
void expect_called_path(const Registers& in, uint8_t cylinder_seen, const Registers& seen,
                        uint16_t entry_flags, FarPtr returns_to, const Copy& copy,
                        const CallResult& r) {
    EXPECT_EQ(seen.ch(), cylinder_seen);
    EXPECT_EQ(seen.ax, in.ax);
    EXPECT_EQ(seen.cl(), in.cl()) << "sector and cylinder bits 8-9 go on unchanged";
    EXPECT_EQ(seen.dx, in.dx);
    EXPECT_EQ(seen.bx, in.bx);
    EXPECT_EQ(seen.es, in.es);
    EXPECT_EQ(returns_to.segment, copy.seg) << "called from the filter, not jumped to";
    EXPECT_EQ(seen.sp, kRequesterFrameSp - 6) << "a call frame right below the requester's";
    EXPECT_EQ(entry_flags & flag::IF, 0) << "entered with interrupts as the filter was";
    EXPECT_EQ(seen.flags & flag::IF, 0) << "the filter's own flags are pushed";
    Registers want;
    answer_everything(want);
    EXPECT_EQ(r.regs.ch(), in.ch()) << "the requester's own CH comes back";
    EXPECT_EQ(r.regs.cl(), want.cl());
    EXPECT_EQ(r.regs.ax, want.ax);
    EXPECT_EQ(r.regs.bx, want.bx);
    EXPECT_EQ(r.regs.dx, want.dx);
    EXPECT_EQ(r.regs.si, want.si);
    EXPECT_EQ(r.regs.di, want.di);
    EXPECT_EQ(r.regs.bp, want.bp) << "BP only borrowed";
    EXPECT_EQ(r.regs.ds, want.ds);
    EXPECT_EQ(r.regs.es, want.es);
    EXPECT_EQ(r.regs.flags, want.flags) << "the previous handler's flags, whole";
    EXPECT_EQ(r.regs.sp, emupc::Dos::kHostStackTop);
}

struct SwapCase {
    uint8_t function;
    uint8_t cylinder;
    uint8_t cl;
    uint8_t track;  // SWAPTRACK
    uint8_t cylinder_seen;
};

TEST_F(SwapFilter, SwapsCylinderZeroAndSwapTrackAndCallsForEveryOtherCylinder) {
    const SwapCase cases[] = {
        {kRead, 0, 0x03, 39, 39},      {kWrite, 39, 0x03, 39, 0},   {kVerify, 0, 0x01, 39, 39},
        {kReadLong, 39, 0x09, 39, 0},  {kWriteLong, 0, 0x12, 39, 39}, {kSeek, 0, 0x01, 39, 39},
        {kSeek, 39, 0x01, 39, 0},      {kRead, 12, 0x03, 39, 12},   {kWrite, 1, 0x03, 39, 1},
        {kRead, 0, 0xC3, 39, 39},  // cylinder bits 8-9 in CL: only CH counts
        {kRead, 39, 0x43, 39, 0},      {kRead, 0, 0x03, 0, 0},      {kRead, 39, 0x03, 0, 39},
        {kRead, 0, 0x03, 200, 200},    {kRead, 200, 0x03, 200, 0},  {kRead, 255, 0x03, 39, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "function " << int(c.function) << " cylinder "
                                        << int(c.cylinder) << " CL " << int(c.cl) << " track "
                                        << int(c.track));
        copy.set_byte("SWAPTRACK", c.track);
        Registers in = disk_request(c.function, 0, c.cylinder, c.cl);
        CallResult r = request(in);
        ASSERT_EQ(calls, 1);
        expect_called_path(in, c.cylinder_seen, seen, entry_flags, returns_to, copy, r);
        EXPECT_EQ(copy.byte("SAVECH"), c.cylinder) << "the requester's CH is kept in the block";
        EXPECT_EQ(copy.byte("BUSY"), 0) << "the slots are free again";
    }
}

struct PassCase {
    uint8_t function;
    uint8_t drive;
    uint8_t cylinder;
    bool scroll_lock;
};

TEST_F(SwapFilter, PassesEveryOtherRequestOnWithTheRequestersOwnFrame) {
    const PassCase cases[] = {
        {0x00, 0, 0, true},    {0x01, 0, 0, true},    {0x05, 0, 0, true},  {0x06, 0, 39, true},
        {0x08, 0, 0, true},    {0x09, 0, 0, true},    {0x0D, 0, 0, true},  {0x15, 0, 0, true},
        {0xFF, 0, 0, true},    {kRead, 1, 0, true},   {kSeek, 1, 39, true}, {kWrite, 0x80, 0, true},
        {kVerify, 0x80, 39, true}, {kRead, 0xFF, 0, true}, {kRead, 0, 0, false},
        {kWrite, 0, 39, false}, {kSeek, 0, 0, false}, {kWriteLong, 0, 39, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "function " << int(c.function) << " drive "
                                        << int(c.drive) << " cylinder " << int(c.cylinder)
                                        << " Scroll Lock " << c.scroll_lock);
        m->bios().set_keyboard_flags(c.scroll_lock ? emupc::bda::kScrollLock : 0);
        Registers in = disk_request(c.function, c.drive, c.cylinder);
        auto before = block();
        CallResult r = request(in);
        ASSERT_EQ(calls, 1);
        for (auto [got, want] : {std::pair{seen.ax, in.ax}, {seen.bx, in.bx}, {seen.cx, in.cx},
                                 {seen.dx, in.dx}, {seen.si, in.si}, {seen.di, in.di},
                                 {seen.bp, in.bp}, {seen.ds, in.ds}, {seen.es, in.es}})
            EXPECT_EQ(got, want) << "registers as the requester made them";
        EXPECT_EQ(seen.sp, kRequesterFrameSp) << "the requester's frame on top of the stack";
        EXPECT_EQ(returns_to, kRequesterReturn);
        EXPECT_EQ(seen.flags, in.flags & kFrameFlagBits) << "the requester's flags in the frame";
        Registers want;
        answer_everything(want);
        EXPECT_EQ(r.regs.cx, want.cx) << "straight back: even CH as the previous handler left it";
        EXPECT_EQ(r.regs.flags, want.flags);
        EXPECT_EQ(block(), before) << "the resident block is not touched";
        bool takes_function = (c.function >= kRead && c.function <= kVerify) ||
                              (c.function >= kReadLong && c.function <= kSeek);
        if (c.drive != 0 || !takes_function) {
            EXPECT_EQ(r.regions.at(1).instructions, 0u) << "Scroll Lock is not read";
            EXPECT_EQ(r.stack_bytes, 0u);
        } else {
            EXPECT_GT(r.regions.at(1).instructions, 0u);
            EXPECT_LE(r.stack_bytes, 8u) << "four words at most during the Scroll Lock test";
        }
    }
}

TEST_F(SwapFilter, HandsTheFlagsOfThePreviousHandlerBackWhole) {
    const uint16_t base = 0x0002;
    const uint16_t answers[] = {
        base,                              // success: the requester's CF, ZF and IF are dropped
        base | flag::CF,                   // failure
        base | flag::IF,                   // the previous handler enabled interrupts
        base | flag::DF | flag::CF,        // and left the direction flag set
        base | flag::TF | flag::ZF,        // and the trace flag
        base | flag::OF | flag::SF | flag::PF | flag::AF | flag::IF,
    };
    for (uint16_t f : answers) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << f);
        answer = [f](Registers& r) {
            r.ax = (f & flag::CF) ? 0x0400 : 0x0001;
            r.flags = f;
        };
        Registers in = disk_request(kRead, 0, 0);
        CallResult r = request(in);
        ASSERT_EQ(calls, 1);
        EXPECT_EQ(r.regs.flags & ~flag::TF, f & ~flag::TF);
        EXPECT_EQ(r.regs.flags & flag::TF, f & flag::TF);
        EXPECT_EQ(r.regs.ax, (f & flag::CF) ? 0x0400 : 0x0001) << "AH the status, AL the count";
        EXPECT_EQ(r.regs.ch(), 0) << "the requester's own cylinder after a failure too";
    }
}

TEST_F(SwapFilter, ChangedCylinderBxAndEsComeBackExceptCh) {
    answer = [](Registers& r) {
        r.set_ch(0x4F);
        r.bx = uint16_t(r.bx + 0x200);  // the buffer moved on by a sector
        r.es = 0x2FFF;
        r.ax = 0x0001;
        r.flags = 0x0002;
    };
    Registers in = disk_request(kRead, 0, 39);
    CallResult r = request(in);
    EXPECT_EQ(seen.ch(), 0);
    EXPECT_EQ(r.regs.ch(), 39);
    EXPECT_EQ(r.regs.bx, 0x0400);
    EXPECT_EQ(r.regs.es, 0x2FFF);
}

TEST_F(SwapFilter, ReadsSwapTrackAfreshAtEveryRequest) {
    auto seen_for = [&](uint8_t cylinder) {
        request(disk_request(kRead, 0, cylinder));
        return seen.ch();
    };
    EXPECT_EQ(seen_for(0), 39);
    copy.set_byte("SWAPTRACK", 79);
    EXPECT_EQ(seen_for(0), 79);
    EXPECT_EQ(seen_for(39), 39) << "39 is no longer swapped";
    EXPECT_EQ(seen_for(79), 0);
}

TEST_F(SwapFilter, ScrollLockSwitchesTheSwapAtTheNextRequest) {
    request(disk_request(kRead, 0, 0));
    EXPECT_EQ(returns_to.segment, copy.seg);
    m->bios().set_keyboard_flags(0xEF);  // every other bit set
    request(disk_request(kRead, 0, 0));
    EXPECT_EQ(returns_to, kRequesterReturn) << "Scroll Lock off: passed on";
    EXPECT_EQ(seen.ch(), 0);
    m->bios().set_keyboard_flags(0x10);
    request(disk_request(kRead, 0, 0));
    EXPECT_EQ(seen.ch(), 39);
    EXPECT_EQ(m->bios().keyboard_flags(), 0x10) << "the filter only reads the flags";
}

// The filter's stack use beyond the requester's frame, with a previous
// handler that pushes nothing: at most four words during the Scroll Lock
// test and three for the call frame, so never more than 14 bytes.
TEST_F(SwapFilter, StaysWithinItsStackBoundOnEveryPath) {
    struct Path {
        const char* name;
        Registers in;
        bool scroll_lock;
    };
    const Path paths[] = {
        {"swap", disk_request(kRead, 0, 0), true},
        {"call, cylinder kept", disk_request(kRead, 0, 12), true},
        {"Scroll Lock off", disk_request(kRead, 0, 0), false},
        {"other drive", disk_request(kRead, 1, 0), true},
        {"other function", disk_request(0x00, 0, 0), true},
    };
    for (const auto& p : paths) {
        m->bios().set_keyboard_flags(p.scroll_lock ? emupc::bda::kScrollLock : 0);
        CallResult r = request(p.in);
        EXPECT_LE(r.stack_bytes, 14u) << p.name;
        ::testing::Test::RecordProperty(std::string(p.name) + " stack bytes",
                                        int(r.stack_bytes));
        ::testing::Test::RecordProperty(std::string(p.name) + " instructions",
                                        int(r.regions.at(0).instructions));
    }
}

}  // namespace
}  // namespace trkswaptest
