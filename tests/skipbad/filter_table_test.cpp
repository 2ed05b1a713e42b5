// NEWINT13 at register level: SKIPBAD loaded, its filter hooked by hand in
// front of a previous handler written in C++, and requests made one after
// the other as a disk tool makes them.
#include "skipbad_copy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skipbadtest {
namespace {

constexpr int32_t kAny = -1;

// One request of a story: what is asked, what the previous handler answers
// if it is called, and what must come of it.
struct Step {
    const char* what;
    uint8_t function, count;
    uint16_t cx, dx;
    Answer previous;     // used only when the request reaches it
    bool reaches;        // the previous handler is called (once)
    uint16_t ax;         // what the requester gets
    bool carry;
    int beeps;           // tones sounded by this request
    uint16_t lasterr;    // the state afterwards
    int32_t lastcx = kAny, lastdx = kAny;
};

struct Story {
    const char* name;
    std::vector<Step> steps;
    uint8_t retries = 0;  // n of the /Rn switch
};

constexpr uint16_t kC5S1 = 0x0501, kC5S3 = 0x0503, kC5S4 = 0x0504, kH0A = 0x0000, kH1A = 0x0100;
constexpr uint16_t kNotFound = 0x0400, kCrc = 0x1000;

const Story kStories[] = {
    {"a failed read, its repeats and resets, then another drive",
     {
         {"read of 2 sectors served", kRead, 2, kC5S3, kH1A, {0x0002, false}, true, 0x0002, false, 0, 0, kC5S3, kH1A},
         {"the same read fails: remembered", kRead, 2, kC5S3, kH1A, {kNotFound, true}, true, kNotFound, true, 1, kNotFound, kC5S3, kH1A},
         {"reset with AL 5Ah: reset answer", kReset, 0x5A, 0x1234, 0x0000, {}, false, 0x005A, false, 0, kNotFound, kC5S3, kH1A},
         {"repeat of 2 sectors into another buffer", kRead, 2, kC5S3, kH1A, {}, false, kNotFound, true, 0, kNotFound},
         {"verify of the same 2 sectors", kVerify, 2, kC5S3, kH1A, {}, false, kNotFound, true, 0, kNotFound},
         {"reset of drive 80h", kReset, 0x33, 0x0000, 0x0080, {}, false, 0x0033, false, 0, kNotFound},
         {"read of cylinder 0 fails: plain, not remembered", kRead, 1, 0x0001, 0x0000, {kCrc, true}, true, kCrc, true, 0, kNotFound, kC5S3, kH1A},
         {"write of the failed sector", kWrite, 1, kC5S3, kH1A, {0x0001, false}, true, 0x0001, false, 0, kNotFound, kC5S3, kH1A},
         {"read after the write: still a repeat", kRead, 2, kC5S3, kH1A, {}, false, kNotFound, true, 0, kNotFound},
         {"status (01h) failing: plain", 0x01, 0, kC5S3, kH1A, {0x0700, true}, true, 0x0700, true, 0, kNotFound},
         {"format (05h) failing: plain", 0x05, 18, kC5S3, kH1A, {0x0300, true}, true, 0x0300, true, 0, kNotFound},
         {"parameters (08h): plain", 0x08, 0, kC5S3, kH1A, {0x0000, false}, true, 0x0000, false, 0, kNotFound},
         {"drive type (15h) failing: plain", 0x15, 0, kC5S3, kH1A, {0x0100, true}, true, 0x0100, true, 0, kNotFound},
         {"same CX on drive 1: recorded call", kRead, 1, kC5S3, 0x0101, {0x0001, false}, true, 0x0001, false, 0, 0, kC5S3, 0x0101},
         {"reset now reaches the handler", kReset, 0, 0x0000, 0x0000, {0x0000, false}, true, 0x0000, false, 0, 0, 0x0000, 0x0000},
     }},
    {"another sector of the same track ends the pending failure",
     {
         {"read fails", kRead, 1, kC5S3, kH1A, {kNotFound, true}, true, kNotFound, true, 1, kNotFound, kC5S3, kH1A},
         {"next sector served: nothing pending", kRead, 1, kC5S4, kH1A, {0x0001, false}, true, 0x0001, false, 0, 0, kC5S4, kH1A},
         {"reset reaches the handler", kReset, 0, kC5S4, 0x0000, {0x0000, false}, true, 0x0000, false, 0, 0, kC5S4, 0x0000},
         {"next sector fails", kRead, 1, kC5S4, kH1A, {kCrc, true}, true, kCrc, true, 1, kCrc, kC5S4, kH1A},
         {"another failing sector replaces it", kRead, 1, kC5S3, kH1A, {kNotFound, true}, true, kNotFound, true, 1, kNotFound, kC5S3, kH1A},
     }},
    {"cylinder 0 is never answered from memory",
     {
         {"read of cylinder 0 fails: remembered", kRead, 1, 0x0001, 0x0000, {kCrc, true}, true, kCrc, true, 1, kCrc, 0x0001, 0x0000},
         {"its repeat reaches the handler, no beep", kRead, 1, 0x0001, 0x0000, {kCrc, true}, true, kCrc, true, 0, kCrc, 0x0001, 0x0000},
         {"reset: reset answer", kReset, 0, 0x0001, 0x0000, {}, false, 0x0000, false, 0, kCrc},
         {"verify of it reaches the handler", kVerify, 1, 0x0001, 0x0000, {0x0001, false}, true, 0x0001, false, 0, kCrc, 0x0001, 0x0000},
     }},
    {"cylinder 256 (CL bit 6) is not cylinder 0",
     {
         {"read of cylinder 256 fails", kRead, 1, chs_cx(256, 1), 0x0000, {kNotFound, true}, true, kNotFound, true, 1, kNotFound, 0x0041, 0x0000},
         {"its repeat: repeat answer", kRead, 1, chs_cx(256, 1), 0x0000, {}, false, kNotFound, true, 0, kNotFound},
         {"cylinder 0, same sector: another request", kRead, 1, chs_cx(0, 1), 0x0000, {0x0001, false}, true, 0x0001, false, 0, kNotFound, 0x0041, 0x0000},
     }},
    {"a failing reset is remembered with its own CX and DX",
     {
         {"reset with AL 1 fails", kReset, 1, 0x0A0B, 0x0000, {0x0400, true}, true, 0x0400, true, 1, 0x0400, 0x0A0B, 0x0000},
         {"next reset: reset answer", kReset, 0x07, 0x0000, 0x0000, {}, false, 0x0007, false, 0, 0x0400},
         {"read of 1 with the reset's CX and DX: repeat answer", kRead, 1, 0x0A0B, 0x0000, {}, false, 0x0400, true, 0, 0x0400},
     }},
    {"another count is another request",
     {
         {"read of the whole track fails", kRead, 9, kC5S1, kH0A, {kNotFound, true}, true, kNotFound, true, 1, kNotFound, kC5S1, kH0A},
         {"read of its first sector alone reaches the drive", kRead, 1, kC5S1, kH0A, {0x0001, false}, true, 0x0001, false, 0, 0, kC5S1, kH0A},
         {"reset reaches the handler", kReset, 0, kC5S1, kH0A, {0x0000, false}, true, 0x0000, false, 0, 0},
         {"the whole track fails again", kRead, 9, kC5S1, kH0A, {kNotFound, true}, true, kNotFound, true, 1, kNotFound},
         {"the first sector alone fails too: pending with count 1", kRead, 1, kC5S1, kH0A, {kCrc, true}, true, kCrc, true, 1, kCrc, kC5S1, kH0A},
         {"its repeat: repeat answer", kRead, 1, kC5S1, kH0A, {}, false, kCrc, true, 0, kCrc},
         {"verify of 1 sector: repeat answer", kVerify, 1, kC5S1, kH0A, {}, false, kCrc, true, 0, kCrc},
         {"verify of the whole track: recorded call", kVerify, 9, kC5S1, kH0A, {0x0009, false}, true, 0x0009, false, 0, 0},
     }},
    {"/R2: the next two repeats of a failure reach the drive, the third does not",
     {
         {"read fails: remembered", kRead, 1, kC5S3, kH1A, {kCrc, true}, true, kCrc, true, 1, kCrc, kC5S3, kH1A},
         {"reset: reset answer", kReset, 0, kC5S3, 0x0000, {}, false, 0x0000, false, 0, kCrc},
         {"first repeat reaches the drive, fails: no beep, pending", kRead, 1, kC5S3, kH1A, {kNotFound, true}, true, kNotFound, true, 0, kCrc, kC5S3, kH1A},
         {"second repeat reaches the drive, fails", kRead, 1, kC5S3, kH1A, {kCrc, true}, true, kCrc, true, 0, kCrc},
         {"third repeat: repeat answer", kRead, 1, kC5S3, kH1A, {}, false, kCrc, true, 0, kCrc},
         {"verify of it: repeat answer", kVerify, 1, kC5S3, kH1A, {}, false, kCrc, true, 0, kCrc},
         {"another sector fails: remembered, two repeats again", kRead, 1, kC5S4, kH1A, {kCrc, true}, true, kCrc, true, 1, kCrc, kC5S4, kH1A},
         {"its first repeat reaches the drive and reads: nothing pending", kRead, 1, kC5S4, kH1A, {0x0001, false}, true, 0x0001, false, 0, 0, kC5S4, kH1A},
         {"reset reaches the handler", kReset, 0, kC5S4, 0x0000, {0x0000, false}, true, 0x0000, false, 0, 0},
     }, 2},
    {"/R1 on cylinder 0 and with another count: as without it",
     {
         {"read of cylinder 0 fails", kRead, 1, 0x0001, 0x0000, {kCrc, true}, true, kCrc, true, 1, kCrc},
         {"its repeat reaches the drive as always", kRead, 1, 0x0001, 0x0000, {kCrc, true}, true, kCrc, true, 0, kCrc},
         {"read of 9 fails", kRead, 9, kC5S3, kH1A, {kCrc, true}, true, kCrc, true, 1, kCrc},
         {"read of 1 of it: another request", kRead, 1, kC5S3, kH1A, {kCrc, true}, true, kCrc, true, 1, kCrc},
         {"its repeat reaches the drive once", kRead, 1, kC5S3, kH1A, {kCrc, true}, true, kCrc, true, 0, kCrc},
         {"then from memory", kRead, 1, kC5S3, kH1A, {}, false, kCrc, true, 0, kCrc},
     }, 1},
    {"a failure with AX 0000h beeps but leaves nothing pending",
     {
         {"read fails with AX 0000h", kRead, 1, kC5S3, kH1A, {0x0000, true}, true, 0x0000, true, 1, 0, kC5S3, kH1A},
         {"reset reaches the handler", kReset, 0, kC5S3, 0x0000, {0x0000, false}, true, 0x0000, false, 0, 0},
         {"the read again reaches the handler", kRead, 1, kC5S3, kH1A, {0x0001, false}, true, 0x0001, false, 0, 0},
     }},
    {"after a failure the CX and DX that the handler returned are remembered",
     {
         {"read fails, handler changes CX and DX", kRead, 1, kC5S3, kH1A, {kNotFound, true, 0x0599, 0x0000}, true, kNotFound, true, 1, kNotFound, 0x0599, 0x0000},
         {"read naming the returned CX and DX: repeat answer", kRead, 1, 0x0599, 0x0000, {}, false, kNotFound, true, 0, kNotFound},
     }},
};

TEST(FilterServing, EachRequestIsServedAsTheTableSays) {
    for (const Story& story : kStories) {
        SCOPED_TRACE(story.name);
        LoadedFilter f;
        f.m->memory().write8(f.at("RETRIES"), story.retries);
        for (std::size_t i = 0; i < story.steps.size(); ++i) {
            const Step& s = story.steps[i];
            SCOPED_TRACE(s.what);
            Registers in = disk_request(s.function, s.count, s.cx, s.dx);
            in.bx = uint16_t(0x0200 + 0x0400 * i);  // a buffer of its own each time
            f.answer = [&](Registers& r) { s.previous.apply(r); };
            std::size_t tones = f.tones();
            CallResult r = f.request(in);

            ASSERT_EQ(f.seen.size(), s.reaches ? 1u : 0u) << "calls of the previous handler";
            if (s.reaches) {
                const Seen& got = f.seen[0];
                for (auto [reg, want] : {std::pair{got.regs.ax, in.ax}, {got.regs.bx, in.bx},
                                         {got.regs.cx, in.cx}, {got.regs.dx, in.dx},
                                         {got.regs.si, in.si}, {got.regs.di, in.di},
                                         {got.regs.bp, in.bp}, {got.regs.ds, in.ds},
                                         {got.regs.es, in.es}})
                    EXPECT_EQ(reg, want) << "the requester's registers, AX included";
                EXPECT_EQ(got.return_address.segment, f.seg) << "called from the filter";
                EXPECT_EQ(got.regs.flags & flag::IF, 0) << "the filter's own flags pushed";
            }
            EXPECT_EQ(r.regs.ax, s.ax);
            EXPECT_EQ(r.regs.carry(), s.carry);
            EXPECT_EQ(f.tones() - tones, std::size_t(s.beeps)) << "beeps";
            // Three words for the call or the answer; a beep adds its own
            // saves and a timer interrupt's frame.
            EXPECT_LE(r.stack_bytes, s.beeps ? 32u : 6u) << "of the requester's stack";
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
}

TEST(FilterServing, StartsWithNothingPending) {
    LoadedFilter f;
    EXPECT_EQ(f.word("LASTERR"), 0);
    f.request(disk_request(kReset, 0, 0, 0));
    EXPECT_EQ(f.seen.size(), 1u) << "the first reset of a run reaches the handler";
}

// A previous handler that changes every register it may, DS and BP
// included, and returns flags of its own: the requester gets them whole,
// on a recorded call and on a plain pass-through, also after a failure that
// beeps with interrupts on.
TEST(FilterServing, CallsHandTheHandlersRegistersAndFlagsBackWhole) {
    struct Case {
        const char* what;
        uint8_t function;
        uint16_t cx;
        bool pending_first;  // a failure of cylinder 5 is pending before
        uint16_t flags;      // returned by the handler
        int beeps;
    };
    const uint16_t odd = 0x0002 | flag::DF | flag::OF | flag::SF | flag::ZF;
    const Case cases[] = {
        {"recorded call served", kRead, kC5S4, false, odd, 0},
        {"recorded call served, IF returned", kRead, kC5S4, false, odd | flag::IF, 0},
        {"recorded call failing", kRead, kC5S4, false, odd | flag::CF, 1},
        {"recorded call failing, IF returned", kRead, kC5S4, false, 0x0002 | flag::IF | flag::CF, 1},
        {"recorded reset failing", kReset, 0, false, flag::PF | flag::CF | 0x0002, 1},
        {"plain write", kWrite, kC5S4, true, odd | flag::CF, 0},
        {"plain read of cylinder 0", kRead, 0x0001, true, odd, 0},
        {"plain seek", 0x0C, kC5S4, false, odd | flag::IF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedFilter f;
        if (c.pending_first) {
            f.answer = [](Registers& r) { Answer{kNotFound, true}.apply(r); };
            f.request(disk_request(kRead, 1, kC5S3, kH1A));
        }
        f.answer = [&](Registers& r) {
            r.ax = 0x0C01;
            r.bx = 0xB0B1;
            r.cx = 0xCCDD;
            r.dx = 0xD0D1;
            r.si = 0x5151;
            r.di = 0xD1D1;
            r.es = 0x0E5E;
            r.ds = 0x0D5D;
            r.bp = 0xB9B9;
            r.flags = c.flags;
        };
        std::size_t tones = f.tones();
        Registers in = disk_request(c.function, 1, c.cx, kH1A);
        CallResult r = f.request(in);
        ASSERT_EQ(f.seen.size(), 1u);
        EXPECT_EQ(r.regs.ax, 0x0C01);
        EXPECT_EQ(r.regs.bx, 0xB0B1);
        EXPECT_EQ(r.regs.cx, 0xCCDD);
        EXPECT_EQ(r.regs.dx, 0xD0D1);
        EXPECT_EQ(r.regs.si, 0x5151);
        EXPECT_EQ(r.regs.di, 0xD1D1);
        EXPECT_EQ(r.regs.es, 0x0E5E);
        EXPECT_EQ(r.regs.ds, 0x0D5D);
        EXPECT_EQ(r.regs.bp, 0xB9B9);
        EXPECT_EQ(r.regs.flags & kFrameFlagBits, c.flags & kFrameFlagBits)
            << "the handler's flags, not those that BEEP leaves";
        EXPECT_EQ(r.regs.sp, emupc::Dos::kHostStackTop) << "the requester's flags word dropped";
        EXPECT_EQ(f.tones() - tones, std::size_t(c.beeps));
    }
}

// The reset and repeat answers: no call, the requester's registers but AX,
// carry as the answer says, DF as the requester had it, TF off, and IF as
// the requester had it in its frame, so that a requester that asked with
// interrupts enabled gets them back.
TEST(FilterServing, ResetAndRepeatAnswersKeepTheRequestersRegistersAndInterruptFlag) {
    const uint16_t requester_flags[] = {
        0x0002, flag::IF | 0x0002, flag::DF | 0x0002, flag::IF | flag::DF | flag::CF | 0x0002,
        flag::ZF | flag::SF | 0x0002,
    };
    LoadedFilter f;
    f.answer = [](Registers& r) { Answer{kNotFound, true}.apply(r); };
    f.request(disk_request(kRead, 1, kC5S3, kH1A));
    ASSERT_EQ(f.word("LASTERR"), kNotFound);
    for (uint16_t flags : requester_flags) {
        for (bool reset : {true, false}) {
            SCOPED_TRACE(testing::Message() << (reset ? "reset" : "repeat") << " with flags "
                                            << std::hex << flags);
            Registers in = reset ? disk_request(kReset, 0x5A, 0x4321, 0x0080, flags)
                                 : disk_request(kRead, 1, kC5S3, kH1A, flags);
            CallResult r = f.request(in);
            EXPECT_TRUE(f.seen.empty());
            EXPECT_EQ(r.regs.ax, reset ? 0x005A : kNotFound);
            EXPECT_EQ(r.regs.carry(), !reset);
            EXPECT_EQ(r.regs.flags & flag::IF, flags & flag::IF);
            EXPECT_EQ(r.regs.flags & flag::DF, flags & flag::DF);
            EXPECT_EQ(r.regs.flags & flag::TF, 0);
            for (auto [reg, want] : {std::pair{r.regs.bx, in.bx}, {r.regs.cx, in.cx},
                                     {r.regs.dx, in.dx}, {r.regs.si, in.si}, {r.regs.di, in.di},
                                     {r.regs.bp, in.bp}, {r.regs.ds, in.ds}, {r.regs.es, in.es}})
                EXPECT_EQ(reg, want);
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
        std::size_t reads = 0, resets = 0;
        for (const auto& d : m->floppy().log()) {
            if (d.function() == kRead) ++reads;
            if (d.function() == kReset) ++resets;
        }
        EXPECT_EQ(reads, under ? 1u : 5u);
        EXPECT_EQ(resets, under ? 0u : 4u);
        EXPECT_EQ(m->speaker().tones().size(), under ? 1u : 0u);
    }
}

// Statuses that describe the drive, the door or the buffer (06h disk
// changed, 08h DMA overrun, 09h DMA boundary, 80h timeout) are handed back
// as they came, without a beep, and leave nothing pending, so that a retry
// (after the door is closed, say) reaches the drive; every other status is
// remembered. The same holds when another failure was pending before.
TEST(FilterServing, OnlyFailuresOfTheSectorsAreRemembered) {
    struct Case {
        uint8_t status;
        bool remembered;
    };
    const Case cases[] = {
        {0x06, false}, {0x08, false}, {0x09, false}, {0x80, false}, {0x01, true}, {0x02, true},
        {0x03, true},  {0x04, true},  {0x10, true},  {0x20, true},  {0x40, true}, {0x07, true},
    };
    for (const Case& c : cases) {
        for (bool pending_before : {false, true}) {
            SCOPED_TRACE(testing::Message() << "status " << std::hex << int(c.status)
                                            << (pending_before ? ", another failure pending" : ""));
            LoadedFilter f;
            if (pending_before) {
                f.answer = [](Registers& r) { Answer{kCrc, true}.apply(r); };
                f.request(disk_request(kRead, 1, kC5S4, kH1A));
            }
            const uint16_t ax = uint16_t(c.status << 8);
            f.answer = [&](Registers& r) { Answer{ax, true}.apply(r); };
            std::size_t tones = f.tones();
            CallResult r = f.request(disk_request(kRead, 1, kC5S3, kH1A));
            ASSERT_EQ(f.seen.size(), 1u);
            EXPECT_EQ(r.regs.ax, ax);
            EXPECT_TRUE(r.regs.carry());
            EXPECT_EQ(f.tones() - tones, c.remembered ? 1u : 0u) << "beeps";
            EXPECT_EQ(f.word("LASTERR"), c.remembered ? ax : 0);

            f.answer = [](Registers& r) { Answer{0x0001, false}.apply(r); };
            CallResult again = f.request(disk_request(kRead, 1, kC5S3, kH1A));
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
            std::size_t reads = 0;
            for (const auto& d : m->floppy().log())
                if (d.function() == kRead) ++reads;
            EXPECT_EQ(reads, 2u);
            EXPECT_TRUE(m->speaker().tones().empty());
        }
    }
}

// End to end: DOSREAD tries a sector 5 times with a reset between. A sector
// that fails k times and then reads is read under SKIPBAD /Rn when n >= k,
// with n + 1 reads of it at the drive; otherwise its failure is kept.
TEST(FilterServing, UnderTheRetrySwitchAMarginalSectorIsRead) {
    struct Case {
        const char* command;
        int failures;
        const char* output;
        std::size_t reads;
    };
    const Case cases[] = {
        {"SKIPBAD DOSREAD 5 0 3", 1, "ERROR 10\r\n", 1},
        {"SKIPBAD /R0 DOSREAD 5 0 3", 1, "ERROR 10\r\n", 1},
        {"SKIPBAD /R1 DOSREAD 5 0 3", 1, "OK\r\n", 2},
        {"SKIPBAD /r1 DOSREAD 5 0 3", 1, "OK\r\n", 2},
        {"SKIPBAD /R1 DOSREAD 5 0 3", 2, "ERROR 10\r\n", 2},
        {"SKIPBAD /R2 DOSREAD 5 0 3", 2, "OK\r\n", 3},
        {"SKIPBAD /R9 DOSREAD 5 0 3", 3, "OK\r\n", 4},
        {"SKIPBAD /R9 DOSREAD 5 0 3", -1, "ERROR 10\r\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << ", fails " << c.failures << " times");
        auto m = testbench::make_machine();
        mount_blank(*m);
        m->floppy().inject({5, 0, 3}, {0x10, c.failures});
        RunResult r = m->run(c.command);
        EXPECT_EQ(r.output, msg::kSignOn + c.output);
        std::size_t reads = 0, resets = 0;
        for (const auto& d : m->floppy().log()) {
            if (d.function() == kRead) ++reads;
            if (d.function() == kReset) ++resets;
        }
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(resets, 0u) << "resets are answered from memory";
        EXPECT_EQ(m->speaker().tones().size(), 1u) << "one beep for the failure, none for its retries";
    }
}

// A surface scan that reads each track whole, then the sectors of a track
// that fails one by one, reports exactly the bad sectors, alone and under
// SKIPBAD: the single-sector read of a failed track's first sector is not
// the failed whole-track read and reaches the drive.
TEST(FilterServing, ASurfaceScanReportsExactlyTheBadSectors) {
    struct Case {
        const char* what;
        std::vector<emupc::Chs> bad;
    };
    const Case cases[] = {
        {"a bad sector in the middle of a track", {{5, 0, 5}}},
        {"the track's first sector bad", {{5, 1, 1}}},
        {"two bad sectors of one track, the last among them", {{7, 1, 2}, {7, 1, 9}}},
        {"a bad sector on cylinder 0", {{0, 0, 5}}},
    };
    for (const Case& c : cases) {
        for (bool under : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (under ? ", under SKIPBAD" : ", alone"));
            auto m = testbench::make_machine();
            m->floppy().mount(std::vector<uint8_t>(368'640, 0));  // 360 KB: 40 x 2 x 9
            std::string want;
            for (const auto& at : c.bad) {
                m->floppy().inject(at, {0x10, -1});
                want += "BAD " + std::to_string(at.cylinder) + " " + std::to_string(at.head) + " " +
                        std::to_string(at.sector) + "\r\n";
            }
            want += "BAD SECTORS " + std::to_string(c.bad.size()) + "\r\n";
            RunResult r = m->run(under ? "SKIPBAD SCAN 10 2 9" : "SCAN 10 2 9");
            EXPECT_EQ(r.output, (under ? msg::kSignOn : std::string()) + want);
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
