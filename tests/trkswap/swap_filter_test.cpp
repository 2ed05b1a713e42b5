// SWAPINT13 at register level: a loaded copy with its filter hooked by hand
// in front of a previous handler written in C++, and requests made as a
// requester makes them.
#include "trkswap_in_memory.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace trkswaptest {
namespace {

using emupc::CallResult;
using emupc::CountRegion;
using emupc::HostCall;
using testbench::kFrameFlagBits;
using testbench::Reg;
using testbench::same_registers;
namespace flag = emupc::flag;
using emupc::int13::kFormat;
using emupc::int13::kRead;
using emupc::int13::kReadLong;
using emupc::int13::kReset;
using emupc::int13::kSeek;
using emupc::int13::kVerify;
using emupc::int13::kWrite;
using emupc::int13::kWriteLong;

// A requester's request of one sector at head 1, CL as given (sector 3 and
// cylinder bits 8-9 0 unless told); its flags carry CF, ZF and IF, so that
// every one of them is seen to be replaced.
Registers disk_request(uint8_t function, uint8_t drive, uint8_t cylinder, uint8_t cl = 0x03) {
    return testbench::disk_request(function, 0x01, uint16_t(cylinder << 8 | cl),
                                   uint16_t(0x0100 | drive),
                                   0x0002 | flag::CF | flag::ZF | flag::IF);
}

// What the previous handler leaves: every register but SS:SP changed.
void answer_everything(Registers& r) {
    r.ax = 0x0001;
    mark_registers(r, 0xB0B1, 0x0101);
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
        m->set_vector(int13::kVector, copy.entry("SWAPINT13"));
        m->bios().set_keyboard_flags(emupc::bda::kScrollLock);
    }

    CallResult request(const Registers& in) {
        calls = 0;
        return m->call(int13::kVector, in, {resident_code(), scroll_test()});
    }
    CountRegion resident_code() const { return {copy.at("MUXID"), copy.at("RESIDENT_END")}; }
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
    EXPECT_EQ(seen.cl(), in.cl()) << "sector and cylinder bits 8-9 go on unchanged";
    EXPECT_TRUE(same_registers(seen, in, {Reg::AX, Reg::BX, Reg::DX, Reg::ES}));
    EXPECT_EQ(returns_to.segment, copy.seg) << "called from the filter, not jumped to";
    EXPECT_EQ(seen.sp, kRequesterFrameSp - 6) << "a call frame right below the requester's";
    EXPECT_EQ(entry_flags & flag::IF, 0) << "entered with interrupts as the filter was";
    EXPECT_EQ(seen.flags & flag::IF, 0) << "the filter's own flags are pushed";
    // What the previous handler left, but the requester's own CH; BP only
    // borrowed; the previous handler's flags, whole.
    Registers want;
    answer_everything(want);
    want.set_ch(in.ch());
    want.sp = emupc::Dos::kHostStackTop;
    EXPECT_TRUE(same_registers(r.regs, want,
                               {Reg::AX, Reg::BX, Reg::CX, Reg::DX, Reg::SI, Reg::DI, Reg::BP,
                                Reg::DS, Reg::ES, Reg::SP, Reg::FLAGS}));
}

// A case's name begins with its function's name, capitalised.
std::string function_name(uint8_t function) {
    std::string name(int13::function_name(function));
    if (name.empty()) return "Function" + emupc::hex(function, 2);
    name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

// A request that the filter takes up (drive A:, Scroll Lock on), and the
// cylinder that PREVINT13 sees for it. Every one goes through the call.
struct SwapCase {
    uint8_t function;
    uint8_t cylinder;
    uint8_t cl;
    uint8_t track;  // SWAPTRACK
    uint8_t cylinder_seen;
};

std::string name_of(const SwapCase& c) {
    return function_name(c.function) + "Cyl" + std::to_string(c.cylinder) + "Cl" +
           emupc::hex(c.cl, 2) + "Track" + std::to_string(c.track);
}
void PrintTo(const SwapCase& c, std::ostream* os) { *os << name_of(c); }

class SwapTable : public SwapFilter, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwapTable, CallsThePreviousHandler) {
    const SwapCase& c = GetParam();
    copy.set_byte("SWAPTRACK", c.track);
    Registers in = disk_request(c.function, 0, c.cylinder, c.cl);
    CallResult r = request(in);
    ASSERT_EQ(calls, 1);
    expect_called_path(in, c.cylinder_seen, seen, entry_flags, returns_to, copy, r);
    EXPECT_EQ(copy.byte("SAVECH"), c.cylinder) << "the requester's CH is kept in the block";
    EXPECT_EQ(copy.byte("BUSY"), 0) << "the slots are free again";
}

INSTANTIATE_TEST_SUITE_P(
    , SwapTable,
    ::testing::Values(
        SwapCase{.function = kRead, .cylinder = 0, .cl = 0x03, .track = 39, .cylinder_seen = 39},
        SwapCase{.function = kWrite, .cylinder = 39, .cl = 0x03, .track = 39, .cylinder_seen = 0},
        SwapCase{.function = kVerify, .cylinder = 0, .cl = 0x01, .track = 39, .cylinder_seen = 39},
        SwapCase{.function = kReadLong, .cylinder = 39, .cl = 0x09, .track = 39,
                 .cylinder_seen = 0},
        SwapCase{.function = kWriteLong, .cylinder = 0, .cl = 0x12, .track = 39,
                 .cylinder_seen = 39},
        SwapCase{.function = kSeek, .cylinder = 0, .cl = 0x01, .track = 39, .cylinder_seen = 39},
        SwapCase{.function = kSeek, .cylinder = 39, .cl = 0x01, .track = 39, .cylinder_seen = 0},
        SwapCase{.function = kRead, .cylinder = 12, .cl = 0x03, .track = 39, .cylinder_seen = 12},
        SwapCase{.function = kWrite, .cylinder = 1, .cl = 0x03, .track = 39, .cylinder_seen = 1},
        // Cylinder bits 8-9 in CL: only CH counts.
        SwapCase{.function = kRead, .cylinder = 0, .cl = 0xC3, .track = 39, .cylinder_seen = 39},
        SwapCase{.function = kRead, .cylinder = 39, .cl = 0x43, .track = 39, .cylinder_seen = 0},
        // SWAPTRACK 0: nothing changes places, yet the call path is taken.
        SwapCase{.function = kRead, .cylinder = 0, .cl = 0x03, .track = 0, .cylinder_seen = 0},
        SwapCase{.function = kRead, .cylinder = 39, .cl = 0x03, .track = 0, .cylinder_seen = 39},
        // A track that the command line refuses, set by another program.
        SwapCase{.function = kRead, .cylinder = 0, .cl = 0x03, .track = 200,
                 .cylinder_seen = 200},
        SwapCase{.function = kRead, .cylinder = 200, .cl = 0x03, .track = 200,
                 .cylinder_seen = 0},
        SwapCase{.function = kRead, .cylinder = 255, .cl = 0x03, .track = 39,
                 .cylinder_seen = 255}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return name_of(info.param); });

// A request that the filter passes on by a far jump.
struct PassCase {
    uint8_t function;
    uint8_t drive;
    uint8_t cylinder;
    bool scroll_lock;
};

std::string name_of(const PassCase& c) {
    return function_name(c.function) + "Drive" + emupc::hex(c.drive, 2) + "Cyl" +
           std::to_string(c.cylinder) + (c.scroll_lock ? "" : "ScrollLockOff");
}
void PrintTo(const PassCase& c, std::ostream* os) { *os << name_of(c); }

class PassTable : public SwapFilter, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassTable, PassesOnWithTheOwnFrame) {
    const PassCase& c = GetParam();
    m->bios().set_keyboard_flags(c.scroll_lock ? emupc::bda::kScrollLock : 0);
    Registers in = disk_request(c.function, c.drive, c.cylinder);
    auto before = block();
    CallResult r = request(in);
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(same_registers(seen, in)) << "registers as the requester made them";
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

INSTANTIATE_TEST_SUITE_P(
    , PassTable,
    ::testing::Values(
        // Functions that the filter leaves alone, on drive A: with the swap on.
        PassCase{.function = 0x00, .drive = 0, .cylinder = 0, .scroll_lock = true},
        PassCase{.function = 0x01, .drive = 0, .cylinder = 0, .scroll_lock = true},
        PassCase{.function = 0x05, .drive = 0, .cylinder = 0, .scroll_lock = true},
        PassCase{.function = 0x06, .drive = 0, .cylinder = 39, .scroll_lock = true},
        PassCase{.function = 0x08, .drive = 0, .cylinder = 0, .scroll_lock = true},
        PassCase{.function = 0x09, .drive = 0, .cylinder = 0, .scroll_lock = true},
        PassCase{.function = 0x0D, .drive = 0, .cylinder = 0, .scroll_lock = true},
        PassCase{.function = 0x15, .drive = 0, .cylinder = 0, .scroll_lock = true},
        PassCase{.function = 0xFF, .drive = 0, .cylinder = 0, .scroll_lock = true},
        // Other drives.
        PassCase{.function = kRead, .drive = 1, .cylinder = 0, .scroll_lock = true},
        PassCase{.function = kSeek, .drive = 1, .cylinder = 39, .scroll_lock = true},
        PassCase{.function = kWrite, .drive = 0x80, .cylinder = 0, .scroll_lock = true},
        PassCase{.function = kVerify, .drive = 0x80, .cylinder = 39, .scroll_lock = true},
        PassCase{.function = kRead, .drive = 0xFF, .cylinder = 0, .scroll_lock = true},
        // Scroll Lock off.
        PassCase{.function = kRead, .drive = 0, .cylinder = 0, .scroll_lock = false},
        PassCase{.function = kWrite, .drive = 0, .cylinder = 39, .scroll_lock = false},
        PassCase{.function = kSeek, .drive = 0, .cylinder = 0, .scroll_lock = false},
        PassCase{.function = kWriteLong, .drive = 0, .cylinder = 39, .scroll_lock = false}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return name_of(info.param); });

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
        EXPECT_EQ(calls, 1);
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
