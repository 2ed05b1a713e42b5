// NEWINT13 at register level: SKIPBAD loaded, its filter hooked by hand in
// front of a previous handler written in C++, and requests made one after
// the other as a disk tool makes them.
#include "skipbad_in_memory.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace skipbadtest {
namespace {

constexpr int32_t kAny = -1;

// A request as the requester makes it.
struct Ask {
    uint8_t function, count;
    uint16_t cx, dx;
};

// What the requester gets back.
struct Got {
    uint16_t ax;
    bool carry;
};

// One request of a story: what is asked, what the previous handler answers
// when the request reaches it, and what must come of it.
struct Step {
    const char* what;
    Ask ask;
    std::optional<Answer> previous = {};  // the previous handler is called once; none: not called
    Got got;
    int beeps = 0;                   // tones sounded by this request
    uint16_t lasterr = 0;            // the state afterwards
    int32_t lastcx = kAny, lastdx = kAny;
};

// Requests made one after the other on one loaded copy.
struct Story {
    const char* name;     // the test's name
    const char* what;
    uint8_t retries = 0;  // n of the /Rn switch
    std::vector<Step> steps;
};

void PrintTo(const Story& s, std::ostream* os) { *os << s.what; }

// Where the stories' requests go, as CX and DX: on cylinder 5, the sector
// a story starts on, the sector behind it, and the track's first sector;
// head 1 or head 0 of drive A:.
constexpr uint16_t kSector = pack_cx(5, 3), kNextSector = pack_cx(5, 4),
                   kTrackStart = pack_cx(5, 1);
constexpr uint16_t kHead1OfA = 0x0100, kHead0OfA = 0x0000;
// AX of a failure: the status in AH, no sector transferred.
constexpr uint16_t kNotFoundAx = int13::kNotFound << 8, kCrcAx = int13::kCrc << 8;

const Story kStories[] = {
    {.name = "FailedReadItsRepeatsAndResetsThenAnotherDrive",
     .what = "a failed read, its repeats and resets, then another drive",
     .steps = {
         {.what = "read of 2 sectors served", .ask = {kRead, 2, kSector, kHead1OfA},
          .previous = Answer{0x0002, false}, .got = {0x0002, false}, .lastcx = kSector,
          .lastdx = kHead1OfA},
         {.what = "the same read fails: remembered", .ask = {kRead, 2, kSector, kHead1OfA},
          .previous = Answer{kNotFoundAx, true}, .got = {kNotFoundAx, true}, .beeps = 1,
          .lasterr = kNotFoundAx, .lastcx = kSector, .lastdx = kHead1OfA},
         {.what = "reset with AL 5Ah: reset answer", .ask = {kReset, 0x5A, 0x1234, 0x0000},
          .got = {0x005A, false}, .lasterr = kNotFoundAx, .lastcx = kSector, .lastdx = kHead1OfA},
         {.what = "repeat of 2 sectors into another buffer", .ask = {kRead, 2, kSector, kHead1OfA},
          .got = {kNotFoundAx, true}, .lasterr = kNotFoundAx},
         {.what = "verify of the same 2 sectors", .ask = {kVerify, 2, kSector, kHead1OfA},
          .got = {kNotFoundAx, true}, .lasterr = kNotFoundAx},
         {.what = "reset of drive 80h", .ask = {kReset, 0x33, 0x0000, 0x0080},
          .got = {0x0033, false}, .lasterr = kNotFoundAx},
         {.what = "read of cylinder 0 fails: plain, not remembered", .ask = {kRead, 1, 0x0001, 0x0000},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .lasterr = kNotFoundAx,
          .lastcx = kSector, .lastdx = kHead1OfA},
         {.what = "write of the failed sector", .ask = {kWrite, 1, kSector, kHead1OfA},
          .previous = Answer{0x0001, false}, .got = {0x0001, false}, .lasterr = kNotFoundAx,
          .lastcx = kSector, .lastdx = kHead1OfA},
         {.what = "read after the write: still a repeat", .ask = {kRead, 2, kSector, kHead1OfA},
          .got = {kNotFoundAx, true}, .lasterr = kNotFoundAx},
         {.what = "status (01h) failing: plain", .ask = {0x01, 0, kSector, kHead1OfA},
          .previous = Answer{0x0700, true}, .got = {0x0700, true}, .lasterr = kNotFoundAx},
         {.what = "format (05h) failing: plain", .ask = {0x05, 18, kSector, kHead1OfA},
          .previous = Answer{0x0300, true}, .got = {0x0300, true}, .lasterr = kNotFoundAx},
         {.what = "parameters (08h): plain", .ask = {0x08, 0, kSector, kHead1OfA},
          .previous = Answer{0x0000, false}, .got = {0x0000, false}, .lasterr = kNotFoundAx},
         {.what = "drive type (15h) failing: plain", .ask = {0x15, 0, kSector, kHead1OfA},
          .previous = Answer{0x0100, true}, .got = {0x0100, true}, .lasterr = kNotFoundAx},
         {.what = "same CX on drive 1: recorded call", .ask = {kRead, 1, kSector, 0x0101},
          .previous = Answer{0x0001, false}, .got = {0x0001, false}, .lastcx = kSector,
          .lastdx = 0x0101},
         {.what = "reset now reaches the handler", .ask = {kReset, 0, 0x0000, 0x0000},
          .previous = Answer{0x0000, false}, .got = {0x0000, false}, .lastcx = 0x0000,
          .lastdx = 0x0000},
     }},
    {.name = "AnotherSectorOfTheSameTrackEndsThePendingFailure",
     .what = "another sector of the same track ends the pending failure",
     .steps = {
         {.what = "read fails", .ask = {kRead, 1, kSector, kHead1OfA},
          .previous = Answer{kNotFoundAx, true}, .got = {kNotFoundAx, true}, .beeps = 1,
          .lasterr = kNotFoundAx, .lastcx = kSector, .lastdx = kHead1OfA},
         {.what = "next sector served: nothing pending", .ask = {kRead, 1, kNextSector, kHead1OfA},
          .previous = Answer{0x0001, false}, .got = {0x0001, false}, .lastcx = kNextSector,
          .lastdx = kHead1OfA},
         {.what = "reset reaches the handler", .ask = {kReset, 0, kNextSector, 0x0000},
          .previous = Answer{0x0000, false}, .got = {0x0000, false}, .lastcx = kNextSector,
          .lastdx = 0x0000},
         {.what = "next sector fails", .ask = {kRead, 1, kNextSector, kHead1OfA},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .beeps = 1, .lasterr = kCrcAx,
          .lastcx = kNextSector, .lastdx = kHead1OfA},
         {.what = "another failing sector replaces it", .ask = {kRead, 1, kSector, kHead1OfA},
          .previous = Answer{kNotFoundAx, true}, .got = {kNotFoundAx, true}, .beeps = 1,
          .lasterr = kNotFoundAx, .lastcx = kSector, .lastdx = kHead1OfA},
     }},
    {.name = "Cylinder0IsNeverAnsweredFromMemory",
     .what = "cylinder 0 is never answered from memory",
     .steps = {
         {.what = "read of cylinder 0 fails: remembered", .ask = {kRead, 1, 0x0001, 0x0000},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .beeps = 1, .lasterr = kCrcAx,
          .lastcx = 0x0001, .lastdx = 0x0000},
         {.what = "its repeat reaches the handler, no beep", .ask = {kRead, 1, 0x0001, 0x0000},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .lasterr = kCrcAx,
          .lastcx = 0x0001, .lastdx = 0x0000},
         {.what = "reset: reset answer", .ask = {kReset, 0, 0x0001, 0x0000},
          .got = {0x0000, false}, .lasterr = kCrcAx},
         {.what = "verify of it reaches the handler", .ask = {kVerify, 1, 0x0001, 0x0000},
          .previous = Answer{0x0001, false}, .got = {0x0001, false}, .lasterr = kCrcAx,
          .lastcx = 0x0001, .lastdx = 0x0000},
     }},
    {.name = "Cylinder256IsNotCylinder0",
     .what = "cylinder 256 (CL bit 6) is not cylinder 0",
     .steps = {
         {.what = "read of cylinder 256 fails", .ask = {kRead, 1, pack_cx(256, 1), 0x0000},
          .previous = Answer{kNotFoundAx, true}, .got = {kNotFoundAx, true}, .beeps = 1,
          .lasterr = kNotFoundAx, .lastcx = 0x0041, .lastdx = 0x0000},
         {.what = "its repeat: repeat answer", .ask = {kRead, 1, pack_cx(256, 1), 0x0000},
          .got = {kNotFoundAx, true}, .lasterr = kNotFoundAx},
         {.what = "cylinder 0, same sector: another request", .ask = {kRead, 1, pack_cx(0, 1), 0x0000},
          .previous = Answer{0x0001, false}, .got = {0x0001, false}, .lasterr = kNotFoundAx,
          .lastcx = 0x0041, .lastdx = 0x0000},
     }},
    {.name = "FailingResetIsRememberedWithItsOwnCxAndDx",
     .what = "a failing reset is remembered with its own CX and DX",
     .steps = {
         {.what = "reset with AL 1 fails", .ask = {kReset, 1, 0x0A0B, 0x0000},
          .previous = Answer{0x0400, true}, .got = {0x0400, true}, .beeps = 1, .lasterr = 0x0400,
          .lastcx = 0x0A0B, .lastdx = 0x0000},
         {.what = "next reset: reset answer", .ask = {kReset, 0x07, 0x0000, 0x0000},
          .got = {0x0007, false}, .lasterr = 0x0400},
         {.what = "read of 1 with the reset's CX and DX: repeat answer", .ask = {kRead, 1, 0x0A0B, 0x0000},
          .got = {0x0400, true}, .lasterr = 0x0400},
     }},
    {.name = "AnotherCountIsAnotherRequest",
     .what = "another count is another request",
     .steps = {
         {.what = "read of the whole track fails", .ask = {kRead, 9, kTrackStart, kHead0OfA},
          .previous = Answer{kNotFoundAx, true}, .got = {kNotFoundAx, true}, .beeps = 1,
          .lasterr = kNotFoundAx, .lastcx = kTrackStart, .lastdx = kHead0OfA},
         {.what = "read of its first sector alone reaches the drive", .ask = {kRead, 1, kTrackStart, kHead0OfA},
          .previous = Answer{0x0001, false}, .got = {0x0001, false}, .lastcx = kTrackStart,
          .lastdx = kHead0OfA},
         {.what = "reset reaches the handler", .ask = {kReset, 0, kTrackStart, kHead0OfA},
          .previous = Answer{0x0000, false}, .got = {0x0000, false}},
         {.what = "the whole track fails again", .ask = {kRead, 9, kTrackStart, kHead0OfA},
          .previous = Answer{kNotFoundAx, true}, .got = {kNotFoundAx, true}, .beeps = 1,
          .lasterr = kNotFoundAx},
         {.what = "the first sector alone fails too: pending with count 1", .ask = {kRead, 1, kTrackStart, kHead0OfA},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .beeps = 1, .lasterr = kCrcAx,
          .lastcx = kTrackStart, .lastdx = kHead0OfA},
         {.what = "its repeat: repeat answer", .ask = {kRead, 1, kTrackStart, kHead0OfA},
          .got = {kCrcAx, true}, .lasterr = kCrcAx},
         {.what = "verify of 1 sector: repeat answer", .ask = {kVerify, 1, kTrackStart, kHead0OfA},
          .got = {kCrcAx, true}, .lasterr = kCrcAx},
         {.what = "verify of the whole track: recorded call", .ask = {kVerify, 9, kTrackStart, kHead0OfA},
          .previous = Answer{0x0009, false}, .got = {0x0009, false}},
     }},
    {.name = "R2TheNextTwoRepeatsReachTheDriveTheThirdDoesNot",
     .what = "/R2: the next two repeats of a failure reach the drive, the third does not",
     .retries = 2,
     .steps = {
         {.what = "read fails: remembered", .ask = {kRead, 1, kSector, kHead1OfA},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .beeps = 1, .lasterr = kCrcAx,
          .lastcx = kSector, .lastdx = kHead1OfA},
         {.what = "reset: reset answer", .ask = {kReset, 0, kSector, 0x0000},
          .got = {0x0000, false}, .lasterr = kCrcAx},
         {.what = "first repeat reaches the drive, fails: no beep, pending", .ask = {kRead, 1, kSector, kHead1OfA},
          .previous = Answer{kNotFoundAx, true}, .got = {kNotFoundAx, true}, .lasterr = kCrcAx,
          .lastcx = kSector, .lastdx = kHead1OfA},
         {.what = "second repeat reaches the drive, fails", .ask = {kRead, 1, kSector, kHead1OfA},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .lasterr = kCrcAx},
         {.what = "third repeat: repeat answer", .ask = {kRead, 1, kSector, kHead1OfA},
          .got = {kCrcAx, true}, .lasterr = kCrcAx},
         {.what = "verify of it: repeat answer", .ask = {kVerify, 1, kSector, kHead1OfA},
          .got = {kCrcAx, true}, .lasterr = kCrcAx},
         {.what = "another sector fails: remembered, two repeats again", .ask = {kRead, 1, kNextSector, kHead1OfA},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .beeps = 1, .lasterr = kCrcAx,
          .lastcx = kNextSector, .lastdx = kHead1OfA},
         {.what = "its first repeat reaches the drive and reads: nothing pending", .ask = {kRead, 1, kNextSector, kHead1OfA},
          .previous = Answer{0x0001, false}, .got = {0x0001, false}, .lastcx = kNextSector,
          .lastdx = kHead1OfA},
         {.what = "reset reaches the handler", .ask = {kReset, 0, kNextSector, 0x0000},
          .previous = Answer{0x0000, false}, .got = {0x0000, false}},
     }},
    {.name = "R1OnCylinder0AndWithAnotherCountAsWithoutIt",
     .what = "/R1 on cylinder 0 and with another count: as without it",
     .retries = 1,
     .steps = {
         {.what = "read of cylinder 0 fails", .ask = {kRead, 1, 0x0001, 0x0000},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .beeps = 1, .lasterr = kCrcAx},
         {.what = "its repeat reaches the drive as always", .ask = {kRead, 1, 0x0001, 0x0000},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .lasterr = kCrcAx},
         {.what = "read of 9 fails", .ask = {kRead, 9, kSector, kHead1OfA},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .beeps = 1, .lasterr = kCrcAx},
         {.what = "read of 1 of it: another request", .ask = {kRead, 1, kSector, kHead1OfA},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .beeps = 1, .lasterr = kCrcAx},
         {.what = "its repeat reaches the drive once", .ask = {kRead, 1, kSector, kHead1OfA},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .lasterr = kCrcAx},
         {.what = "then from memory", .ask = {kRead, 1, kSector, kHead1OfA},
          .got = {kCrcAx, true}, .lasterr = kCrcAx},
     }},
    {.name = "FailureWithAx0000BeepsButLeavesNothingPending",
     .what = "a failure with AX 0000h beeps but leaves nothing pending",
     .steps = {
         {.what = "read fails with AX 0000h", .ask = {kRead, 1, kSector, kHead1OfA},
          .previous = Answer{0x0000, true}, .got = {0x0000, true}, .beeps = 1, .lastcx = kSector,
          .lastdx = kHead1OfA},
         {.what = "reset reaches the handler", .ask = {kReset, 0, kSector, 0x0000},
          .previous = Answer{0x0000, false}, .got = {0x0000, false}},
         {.what = "the read again reaches the handler", .ask = {kRead, 1, kSector, kHead1OfA},
          .previous = Answer{0x0001, false}, .got = {0x0001, false}},
     }},
    {.name = "SameCxAndCountOnAnotherHeadOrDriveIsAnotherRequest",
     .what = "the same CX and count on another head, or on another drive, is another request",
     .steps = {
         {.what = "read of head 1, drive 0 fails", .ask = {kRead, 1, kSector, kHead1OfA},
          .previous = Answer{kNotFoundAx, true}, .got = {kNotFoundAx, true}, .beeps = 1,
          .lasterr = kNotFoundAx, .lastcx = kSector, .lastdx = kHead1OfA},
         {.what = "head 0 of the same drive: recorded call", .ask = {kRead, 1, kSector, kHead0OfA},
          .previous = Answer{0x0001, false}, .got = {0x0001, false}, .lastcx = kSector,
          .lastdx = kHead0OfA},
         {.what = "head 1, drive 0 fails again", .ask = {kRead, 1, kSector, kHead1OfA},
          .previous = Answer{kCrcAx, true}, .got = {kCrcAx, true}, .beeps = 1, .lasterr = kCrcAx,
          .lastcx = kSector, .lastdx = kHead1OfA},
         {.what = "head 1 of drive 1: recorded call", .ask = {kRead, 1, kSector, 0x0101},
          .previous = Answer{0x0001, false}, .got = {0x0001, false}, .lastcx = kSector,
          .lastdx = 0x0101},
     }},
    {.name = "AfterAFailureTheReturnedCxAndDxAreRemembered",
     .what = "after a failure the CX and DX that the handler returned are remembered",
     .steps = {
         {.what = "read fails, handler changes CX and DX", .ask = {kRead, 1, kSector, kHead1OfA},
          .previous = Answer{kNotFoundAx, true, 0x0599, 0x0000}, .got = {kNotFoundAx, true},
          .beeps = 1, .lasterr = kNotFoundAx, .lastcx = 0x0599, .lastdx = 0x0000},
         {.what = "read naming the returned CX and DX: repeat answer", .ask = {kRead, 1, 0x0599, 0x0000},
          .got = {kNotFoundAx, true}, .lasterr = kNotFoundAx},
     }},
};

class FilterStory : public ::testing::TestWithParam<Story> {};

TEST_P(FilterStory, EachRequestIsServedAsTheStorySays) {
    const Story& story = GetParam();
    LoadedFilter f;
    f.m->memory().write8(f.at("RETRIES"), story.retries);
    for (std::size_t i = 0; i < story.steps.size(); ++i) {
        const Step& s = story.steps[i];
        SCOPED_TRACE(s.what);
        Registers in = disk_request(s.ask.function, s.ask.count, s.ask.cx, s.ask.dx);
        in.bx = uint16_t(0x0200 + 0x0400 * i);  // a buffer of its own each time
        f.answer = [&](Registers& r) {
            if (s.previous) s.previous->apply(r);
        };
        std::size_t tones = f.tones();
        CallResult r = f.request(in);

        EXPECT_EQ(f.seen.size(), s.previous ? 1u : 0u) << "calls of the previous handler";
        if (s.previous && !f.seen.empty()) {
            const Seen& got = f.seen[0];
            EXPECT_TRUE(same_registers(got.regs, in)) << "the requester's registers, AX included";
            EXPECT_EQ(got.return_address.segment, f.seg) << "called from the filter";
            EXPECT_EQ(got.regs.flags & flag::IF, 0) << "the filter's own flags pushed";
        }
        EXPECT_EQ(r.regs.ax, s.got.ax);
        EXPECT_EQ(r.regs.carry(), s.got.carry);
        EXPECT_EQ(f.tones() - tones, std::size_t(s.beeps)) << "beeps";
        // Six words for the call (the requester's DS and BP, a near
        // return, the interrupt frame of the call) or three for the answer;
        // a beep adds its own saves and a timer interrupt's frame.
        EXPECT_LE(r.stack_bytes, s.beeps ? 38u : 12u) << "of the requester's stack";
        EXPECT_EQ(f.word("LASTERR"), s.lasterr);
        if (s.lastcx != kAny) {
            EXPECT_EQ(f.word("LASTCX"), s.lastcx);
        }
        if (s.lastdx != kAny) {
            EXPECT_EQ(f.word("LASTDX"), s.lastdx);
        }
        EXPECT_EQ(f.byte("BUSY"), 0);
        EXPECT_FALSE(f.m->speaker().sounding());
    }
}

INSTANTIATE_TEST_SUITE_P(, FilterStory, ::testing::ValuesIn(kStories),
                         [](const ::testing::TestParamInfo<Story>& info) {
                             return std::string(info.param.name);
                         });

TEST(FilterServing, StartsWithNothingPending) {
    LoadedFilter f;
    EXPECT_EQ(f.word("LASTERR"), 0);
    f.request(disk_request(kReset, 0, 0, 0));
    EXPECT_EQ(f.seen.size(), 1u) << "the first reset of a run reaches the handler";
}

// A previous handler that changes every register it may, DS and BP
// included, and returns flags of its own: the requester gets them whole but
// DS and BP, which it gets as it gave them (no INT 13h function returns
// anything there), on a recorded call, a plain pass-through and a /Rn
// repeat that reaches the handler, also after a failure that beeps with
// interrupts on.
TEST(FilterServing, CallsHandTheHandlersRegistersAndFlagsBackWhole) {
    struct Case {
        const char* what;
        uint8_t function;
        uint16_t cx;
        bool pending_first;  // a failure of cylinder 5 is pending before
        uint16_t flags;      // returned by the handler
        int beeps;
        uint8_t retries = 0; // n of the /Rn switch
        bool nested = false; // made while another request owns the state
    };
    const uint16_t odd = 0x0002 | flag::DF | flag::OF | flag::SF | flag::ZF;
    const Case cases[] = {
        {"recorded call served", kRead, kNextSector, false, odd, 0},
        {"recorded call served, IF returned", kRead, kNextSector, false, odd | flag::IF, 0},
        {"recorded call failing", kRead, kNextSector, false, odd | flag::CF, 1},
        {"recorded call failing, IF returned", kRead, kNextSector, false, 0x0002 | flag::IF | flag::CF, 1},
        {"recorded reset failing", kReset, 0, false, flag::PF | flag::CF | 0x0002, 1},
        {"plain write", kWrite, kNextSector, true, odd | flag::CF, 0},
        {"plain read of cylinder 0", kRead, 0x0001, true, odd, 0},
        {"plain seek", 0x0C, kNextSector, false, odd | flag::IF, 0},
        {"plain read while a request owns the state", kRead, kNextSector, false, odd, 0, 0, true},
        {"/R1 repeat reaching the handler, failing", kRead, kSector, true, odd | flag::CF, 0, 1},
        {"/R1 repeat reaching the handler, served", kRead, kSector, true, odd, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedFilter f;
        f.m->memory().write8(f.at("RETRIES"), c.retries);
        f.m->memory().write8(f.at("BUSY"), c.nested);
        if (c.pending_first) {
            f.answer = [](Registers& r) { Answer{kNotFoundAx, true}.apply(r); };
            f.request(disk_request(kRead, 1, kSector, kHead1OfA));
        }
        // Every data register changed, DS and BP included.
        auto change_all = [](Registers& r) {
            r.ax = 0x0C01;
            r.bx = 0xB0B1;
            r.cx = 0xCCDD;
            r.dx = 0xD0D1;
            r.si = 0x5151;
            r.di = 0xD1D1;
            r.es = 0x0E5E;
            r.ds = 0x0D5D;
            r.bp = 0xB9B9;
        };
        Registers in = disk_request(c.function, 1, c.cx, kHead1OfA);
        Registers handed;
        change_all(handed);
        handed.ds = in.ds;
        handed.bp = in.bp;
        f.answer = [&](Registers& r) {
            change_all(r);
            r.flags = c.flags;
        };
        std::size_t tones = f.tones();
        CallResult r = f.request(in);
        EXPECT_EQ(f.seen.size(), 1u);
        EXPECT_TRUE(same_registers(r.regs, handed));
        EXPECT_EQ(r.regs.flags & kFrameFlagBits, c.flags & kFrameFlagBits)
            << "the handler's flags, not those that BEEP leaves";
        EXPECT_EQ(r.regs.sp, emupc::Dos::kHostStackTop) << "the requester's flags word dropped";
        EXPECT_EQ(f.tones() - tones, std::size_t(c.beeps));
    }
}

// The reset and repeat answers: no call, the requester's registers but AX,
// carry as the answer says, DF as the requester had it, TF off, and IF as
// the requester had it in its frame, so that a requester that asked with
// interrupts enabled gets them back. Of the requester's flags word only IF
// is taken: a requester traced by a debugger (TF) would otherwise trap
// inside SKIPBAD at the answer's POPF, and OF, like the other status
// flags, is the filter's own.
TEST(FilterServing, ResetAndRepeatAnswersKeepTheRequestersRegistersAndInterruptFlag) {
    const uint16_t requester_flags[] = {
        0x0002, flag::IF | 0x0002, flag::DF | 0x0002, flag::IF | flag::DF | flag::CF | 0x0002,
        flag::ZF | flag::SF | 0x0002, flag::OF | flag::IF | 0x0002, flag::TF | flag::OF | 0x0002,
        flag::TF | flag::IF | flag::DF | 0x0002,
    };
    LoadedFilter f;
    f.answer = [](Registers& r) { Answer{kNotFoundAx, true}.apply(r); };
    f.request(disk_request(kRead, 1, kSector, kHead1OfA));
    ASSERT_EQ(f.word("LASTERR"), kNotFoundAx);
    for (uint16_t flags : requester_flags) {
        for (bool reset : {true, false}) {
            SCOPED_TRACE(testing::Message() << (reset ? "reset" : "repeat") << " with flags "
                                            << std::hex << flags);
            Registers in = reset ? disk_request(kReset, 0x5A, 0x4321, 0x0080, flags)
                                 : disk_request(kRead, 1, kSector, kHead1OfA, flags);
            CallResult r = f.request(in);
            EXPECT_TRUE(f.seen.empty());
            EXPECT_EQ(r.regs.ax, reset ? 0x005A : kNotFoundAx);
            EXPECT_EQ(r.regs.carry(), !reset);
            EXPECT_EQ(r.regs.flags & flag::IF, flags & flag::IF);
            EXPECT_EQ(r.regs.flags & flag::DF, flags & flag::DF);
            EXPECT_EQ(r.regs.flags & flag::TF, 0);
            EXPECT_EQ(r.regs.flags & flag::OF, 0) << "the filter's own, clear";
            EXPECT_TRUE(same_registers(r.regs, in, {Reg::BX, Reg::CX, Reg::DX, Reg::SI, Reg::DI,
                                                    Reg::BP, Reg::DS, Reg::ES}));
            EXPECT_EQ(r.regs.sp, emupc::Dos::kHostStackTop);
            EXPECT_EQ(f.byte("BUSY"), 0);
        }
    }
    EXPECT_EQ(f.tones(), 1u);
}

// End to end with the emulated drive: a tool that retries a bad sector with
// resets in between gets its repeats at once.
TEST(FilterServing, RetriesOfABadSectorReachTheDriveOnceUnderSkipbad) {
    for (bool under : {false, true}) {
        SCOPED_TRACE(under ? "under SKIPBAD" : "alone");
        auto m = testbench::make_machine();
        mount_blank(*m);
        m->floppy().inject({5, 1, 3}, {0x10, -1});
        RunResult r = m->run(under ? "SKIPBAD DOSREAD 5 1 3" : "DOSREAD 5 1 3");
        EXPECT_NE(r.output.find("ERROR 10\r\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.exit_code, 1) << "DOSREAD's own status";
        EXPECT_EQ(requests_at_drive(*m, kRead), under ? 1u : 5u);
        EXPECT_EQ(requests_at_drive(*m, kReset), under ? 0u : 4u);
        EXPECT_EQ(m->speaker().tones().size(), under ? 1u : 0u);
    }
}

// Statuses that describe the drive, the door or the buffer (06h disk
// changed, 08h DMA overrun, 09h DMA boundary, 80h timeout) are handed back
// as they came, without a beep, and leave nothing pending, so that a retry
// (after the door is closed, say) reaches the drive; so is 11h, a hard
// disk's data corrected by ECC, whose buffer holds the sectors read: a
// repeat answered from memory would get the status and no data. Every
// other status is remembered. The same holds when another failure was
// pending before.
TEST(FilterServing, OnlyFailuresOfTheSectorsAreRemembered) {
    struct Case {
        uint8_t status;
        bool remembered;
    };
    const Case cases[] = {
        {0x06, false}, {0x08, false}, {0x09, false}, {0x11, false}, {0x80, false}, {0x01, true},
        {0x02, true},  {0x03, true},  {0x04, true},  {0x10, true},  {0x20, true},  {0x40, true},
        {0x07, true},
    };
    for (const Case& c : cases) {
        for (bool pending_before : {false, true}) {
            SCOPED_TRACE(testing::Message() << "status " << std::hex << int(c.status)
                                            << (pending_before ? ", another failure pending" : ""));
            LoadedFilter f;
            if (pending_before) {
                f.answer = [](Registers& r) { Answer{kCrcAx, true}.apply(r); };
                f.request(disk_request(kRead, 1, kNextSector, kHead1OfA));
            }
            const uint16_t ax = uint16_t(c.status << 8);
            f.answer = [&](Registers& r) { Answer{ax, true}.apply(r); };
            std::size_t tones = f.tones();
            CallResult r = f.request(disk_request(kRead, 1, kSector, kHead1OfA));
            EXPECT_EQ(f.seen.size(), 1u);
            EXPECT_EQ(r.regs.ax, ax);
            EXPECT_TRUE(r.regs.carry());
            EXPECT_EQ(f.tones() - tones, c.remembered ? 1u : 0u) << "beeps";
            EXPECT_EQ(f.word("LASTERR"), c.remembered ? ax : 0);

            f.answer = [](Registers& r) { Answer{0x0001, false}.apply(r); };
            CallResult again = f.request(disk_request(kRead, 1, kSector, kHead1OfA));
            EXPECT_EQ(f.seen.size(), c.remembered ? 0u : 1u) << "the retry reaches the drive";
            EXPECT_EQ(again.regs.carry(), c.remembered);
        }
    }
}

// End to end: a read that fails once with such a status and then reads is
// read under SKIPBAD as it is alone.
TEST(FilterServing, AFailureThatARetryCuresIsCuredUnderSkipbad) {
    for (uint8_t status : {0x06, 0x80}) {
        for (bool under : {false, true}) {
            SCOPED_TRACE(testing::Message() << "status " << std::hex << int(status)
                                            << (under ? ", under SKIPBAD" : ", alone"));
            auto m = testbench::make_machine();
            mount_blank(*m);
            m->floppy().inject({5, 0, 3}, {status, 1});
            RunResult r = m->run(under ? "SKIPBAD DOSREAD 5 0 3" : "DOSREAD 5 0 3");
            EXPECT_EQ(r.output, (under ? msg::kSignOn : std::string()) + "OK\r\n");
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(requests_at_drive(*m, kRead), 2u);
            EXPECT_TRUE(m->speaker().tones().empty());
        }
    }
}

// A run of a tool under SKIPBAD on a diskette whose sector 5/0/3 fails a
// number of times and then reads (-1: always fails): what the tool says,
// the reads of the drive, no reset at the drive, the beeps.
struct FailingSectorRun {
    const char* command;
    int failures;
    const char* output;
    std::size_t reads;
    std::size_t beeps = 1;
    const char* what = "";
};

void expect_run(const FailingSectorRun& c) {
    SCOPED_TRACE(testing::Message() << c.what << " " << c.command << ", fails " << c.failures << " times");
    auto m = testbench::make_machine();
    mount_blank(*m);
    m->floppy().inject({5, 0, 3}, {0x10, c.failures});
    RunResult r = m->run(c.command);
    EXPECT_EQ(r.output, msg::kSignOn + c.output);
    EXPECT_EQ(requests_at_drive(*m, kRead), c.reads);
    EXPECT_EQ(requests_at_drive(*m, kReset), 0u) << "resets are answered from memory";
    EXPECT_EQ(m->speaker().tones().size(), c.beeps);
}

// End to end: DOSREAD tries a sector 5 times with a reset between. A sector
// that fails k times and then reads is read under SKIPBAD /Rn when n >= k,
// with n + 1 reads of it at the drive; otherwise its failure is kept. One
// beep for the failure, none for its retries.
TEST(FilterServing, UnderTheRetrySwitchAMarginalSectorIsRead) {
    const FailingSectorRun runs[] = {
        {"SKIPBAD DOSREAD 5 0 3", 1, "ERROR 10\r\n", 1},
        {"SKIPBAD /R0 DOSREAD 5 0 3", 1, "ERROR 10\r\n", 1},
        {"SKIPBAD /R1 DOSREAD 5 0 3", 1, "OK\r\n", 2},
        {"SKIPBAD /r1 DOSREAD 5 0 3", 1, "OK\r\n", 2},
        {"SKIPBAD /R1 DOSREAD 5 0 3", 2, "ERROR 10\r\n", 2},
        {"SKIPBAD /R2 DOSREAD 5 0 3", 2, "OK\r\n", 3},
        {"SKIPBAD /R9 DOSREAD 5 0 3", 3, "OK\r\n", 4},
        {"SKIPBAD /R9 DOSREAD 5 0 3", -1, "ERROR 10\r\n", 5},
    };
    for (const FailingSectorRun& c : runs) expect_run(c);
}

// A person's Retry: DOS's driver makes its five tries of a failed read,
// asks "Abort, Retry, Fail?", and the person answers Retry after a pause
// (having cleaned the diskette, say); ASKREAD reads so, with the pause in
// ticks. The driver's own repeats come within microseconds and get the
// repeat answer; a repeat more than RETRY_PAUSE ticks (about a second)
// after the failure's last answer reaches the drive once, and a failure
// there is remembered (and beeps) anew. An answer given at once, as a
// program gives it, is a repeat like the driver's, and so are rounds that
// go on for longer than that in all, each within the pause of the last.
TEST(FilterServing, APersonsRetryReachesTheDriveOnce) {
    const FailingSectorRun runs[] = {
        {"SKIPBAD ASKREAD 5 0 3 2 3", -1, "ERROR 10\r\nERROR 10\r\nERROR 10\r\n", 1, 1,
         "answered at once:"},
        {"SKIPBAD ASKREAD 5 0 3 18 2", 1, "ERROR 10\r\nERROR 10\r\n", 1, 1,
         "answered after RETRY_PAUSE ticks:"},
        {"SKIPBAD ASKREAD 5 0 3 10 5", 1,
         "ERROR 10\r\nERROR 10\r\nERROR 10\r\nERROR 10\r\nERROR 10\r\n", 1, 1,
         "rounds 10 ticks apart, 40 in all:"},
        {"SKIPBAD ASKREAD 5 0 3 19 2", 1, "ERROR 10\r\nOK\r\n", 2, 1, "answered after a tick more:"},
        {"SKIPBAD ASKREAD 5 0 3 40 3", -1, "ERROR 10\r\nERROR 10\r\nERROR 10\r\n", 3, 3,
         "each Retry of a sector that stays bad:"},
        {"SKIPBAD /R2 ASKREAD 5 0 3 40 2", 4, "ERROR 10\r\nOK\r\n", 5, 2,
         "/R2, the Retry's repeats as the first round's:"},
    };
    for (const FailingSectorRun& c : runs) expect_run(c);
}

// A surface scan that reads each track whole, then the sectors of a track
// that fails one by one, reports exactly the bad sectors, alone and under
// SKIPBAD: the single-sector read of a failed track's first sector is not
// the failed whole-track read and reaches the drive. Under SKIPBAD each bad
// sector off cylinder 0 beeps twice (the track, then the sector), a second
// one of the same track once more, and failures on cylinder 0 once in all.
// On a 21-sector diskette (DMF) the scan takes the geometry from its
// command line, as INT 13h 08h answers the 1.44M drive's 18 sectors.
TEST(FilterServing, ASurfaceScanReportsExactlyTheBadSectors) {
    struct Case {
        const char* what;
        std::vector<emupc::Chs> bad;
        std::size_t beeps;
        uint32_t bytes = 368'640;       // 360 KB: 40 x 2 x 9
        const char* scan = "SCAN 10 2 9";
    };
    const Case cases[] = {
        {"a bad sector in the middle of a track", {{5, 0, 5}}, 2},
        {"the track's first sector bad", {{5, 1, 1}}, 2},
        {"two bad sectors of one track, the last among them", {{7, 1, 2}, {7, 1, 9}}, 3},
        {"a bad sector on cylinder 0", {{0, 0, 5}}, 1},
        {"DMF: a bad sector past the 18th", {{5, 0, 20}}, 2, 1'720'320, "SCAN 80 2 21"},
        {"DMF: two on one track, the last sector among them", {{7, 1, 19}, {7, 1, 21}}, 3, 1'720'320,
         "SCAN 80 2 21"},
        {"DMF: the diskette's last sector and one on cylinder 0", {{0, 1, 21}, {79, 1, 21}}, 3,
         1'720'320, "SCAN 80 2 21"},
    };
    for (const Case& c : cases) {
        for (bool under : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (under ? ", under SKIPBAD" : ", alone"));
            auto m = testbench::make_machine();
            m->floppy().mount(std::vector<uint8_t>(c.bytes, 0));
            std::string want;
            for (const auto& at : c.bad) {
                m->floppy().inject(at, {0x10, -1});
                want += "BAD " + std::to_string(at.cylinder) + " " + std::to_string(at.head) + " " +
                        std::to_string(at.sector) + "\r\n";
            }
            want += "BAD SECTORS " + std::to_string(c.bad.size()) + "\r\n";
            RunResult r = m->run(under ? std::string("SKIPBAD ") + c.scan : std::string(c.scan));
            EXPECT_EQ(r.output, (under ? msg::kSignOn : std::string()) + want);
            EXPECT_EQ(m->speaker().tones().size(), under ? c.beeps : 0u);
        }
    }
}

// A requester that waits for the timer after each reset and repeat without
// enabling interrupts itself would wait for ever if the answers came back
// with interrupts disabled.
TEST(FilterServing, TickWaitUnderSkipbadDoesNotHang) {
    auto m = testbench::make_machine();
    m->set_max_instructions(40'000'000);
    mount_blank(*m);
    m->floppy().inject({5, 0, 3}, {0x04, -1});
    RunResult r = m->run("SKIPBAD TICKWAIT 5 0 3 3");
    EXPECT_NE(r.output.find("TICK OK\r\n"), std::string::npos) << r.output;
    ASSERT_EQ(m->floppy().log().size(), 1u) << "only the first read reached the drive";
}

}  // namespace
}  // namespace skipbadtest
