// BEEP: the tone of a remembered failure, its length in virtual time at an
// XT's speed and at a thousand times that, and where it falls in the request;
// the first beep of a run when the timer tick cannot arrive.
#include "skipbad_in_memory.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <stdexcept>

namespace skipbadtest {
namespace {

constexpr uint64_t kTickNs = emupc::Timer::kTickNs;

struct Speed {
    uint64_t instructions_per_second;
    int beeps;
};

TEST(Beep, SoundsAt3500HzForTenMillisecondsAfterACalibratedFirstBeep) {
    const Speed speeds[] = {{318'000, 4}, {318'000'000, 2}};
    for (const Speed& speed : speeds) {
        SCOPED_TRACE(testing::Message() << speed.instructions_per_second << " instructions/s");
        LoadedFilter f({speed.instructions_per_second});
        uint64_t returned_at = 0;
        f.answer = [&](Registers& r) {
            Answer{0x1000, true}.apply(r);
            returned_at = f.m->now_ns();
        };
        uint32_t calibration = 0;
        const uint64_t calibration_ticks = f.map["CAL_TICKS"];
        for (int i = 0; i < speed.beeps; ++i) {
            SCOPED_TRACE(i);
            CallResult r = f.request(disk_request(kRead, 1, pack_cx(uint16_t(10 + i), 1), 0));
            EXPECT_EQ(r.regs.ax, 0x1000);
            EXPECT_TRUE(r.regs.carry());
            ASSERT_EQ(f.tones(), std::size_t(i + 1)) << "one beep per remembered failure";
            const emupc::Tone& t = f.m->speaker().tones().back();
            EXPECT_EQ(t.divisor, f.map["BEEP_DIVISOR"]);
            EXPECT_NEAR(t.hz, 3509.4, 0.5);
            EXPECT_GE(t.start_ns, returned_at) << "after the previous handler has returned";
            EXPECT_LE(t.end_ns, f.m->now_ns()) << "before the requester gets the answer";
            uint64_t len = t.length_ns();
            std::printf("[ figures  ] %llu instructions/s, beep %d: %.2f ms\n",
                        (unsigned long long)speed.instructions_per_second, i + 1, double(len) / kMs);
            uint32_t loops = f.m->memory().read32(f.at("LOOPSPERMS"));
            if (i == 0) {
                // The timing waits for a tick's edge and then counts three
                // ticks; those 165 ms count towards the 10 ms, so the beep
                // ends at the third counted edge, not 10 ms after it. The
                // ticks fall due at multiples of kTickNs.
                EXPECT_GE(len, calibration_ticks * kTickNs) << "the timing of the delay loop";
                EXPECT_LE(len, (calibration_ticks + 1) * kTickNs);
                EXPECT_EQ(t.end_ns / kTickNs - t.start_ns / kTickNs, calibration_ticks + 1)
                    << "the first edge and the three counted";
                EXPECT_LT(t.end_ns % kTickNs, kMs) << "the timing's time counts towards the wait";
                EXPECT_NE(loops, 0u);
                calibration = loops;
            } else {
                EXPECT_GE(len, 8 * kMs);
                EXPECT_LE(len, 11 * kMs);
                EXPECT_EQ(loops, calibration) << "timed once a run";
            }
        }
        // The repeats of the last failure are silent.
        f.request(disk_request(kReset, 0, 0, 0));
        f.request(disk_request(kRead, 1, pack_cx(uint16_t(10 + speed.beeps - 1), 1), 0));
        EXPECT_EQ(f.tones(), std::size_t(speed.beeps));
    }
}

// The first beep's timing reads timer channel 0 through a latch: a control
// word, then the count's low and high byte. A tick whose handler reads or
// reprograms channel 0 in between would take SKIPBAD's latched count for its
// own, or leave the chip's byte order one byte off for every reader after
// it; so no tick may come between the latch and the second read. The tick
// falls at another place of the timing's loop at each speed, so the first
// beep is made at speeds all round an XT's; a tick handler (INT 1Ch) notes
// where each tick interrupted SKIPBAD.
TEST(Beep, NoTickComesBetweenTheLatchOfTheTimersCountAndItsTwoReads) {
    int in_timing = 0, between = 0;
    for (uint64_t ips = 300'000; ips < 340'000; ips += 97) {
        LoadedFilter f({ips});
        const uint16_t latched = uint16_t(f.map["TICKSTILL.latched"]);
        const uint16_t read = uint16_t(f.map["TICKSTILL.read"]);
        const uint16_t from = uint16_t(f.map["CALIBRATE"]), to = uint16_t(f.map["NEWINT23"]);
        f.m->set_vector(0x1C, f.m->host_handler([&](HostCall& c) {
            // INT 08h's frame, under the one of INT 1Ch, holds the place
            FarPtr at = c.machine.memory().read_far(emupc::linear(c.regs.ss, uint16_t(c.regs.sp + 6)));
            if (at.segment != f.seg) return;
            if (at.offset >= from && at.offset < to) ++in_timing;
            if (at.offset >= latched && at.offset < read) ++between;
        }));
        f.answer = [](Registers& r) { Answer{0x1000, true}.apply(r); };
        f.request(disk_request(kRead, 1, pack_cx(10, 1), 0));
    }
    EXPECT_GT(in_timing, 1000) << "ticks that came while the timing ran";
    EXPECT_EQ(between, 0);
}

// BEEP sets timer channel 2 going (the mode byte, then the divisor's two
// bytes) and turns the speaker on before it lets the ticks in for its wait:
// a tick handler that sounds the speaker itself (a key click, background
// music) and came in between would have its tone or SKIPBAD's set wrong,
// and the chip's byte order one byte off. The clock is moved on in the
// previous handler's failed answer so that the tick falls due a chosen
// number of instructions later, at every place up to and through BEEP's
// start; a tick handler (INT 1Ch) notes where each tick interrupted SKIPBAD.
TEST(Beep, NoTickComesWhileTheToneIsSetUp) {
    constexpr uint64_t kIps = emupc::kXtInstructionsPerSecond;
    int in_beep = 0, between = 0;
    for (uint64_t k = 1; k <= 60; ++k) {
        LoadedFilter f({kIps});
        const uint16_t beep = uint16_t(f.map["BEEP"]), delay = uint16_t(f.map["DELAY"]);
        const uint16_t mode = uint16_t(f.map["BEEP.mode"]);
        const uint16_t sounding = uint16_t(f.map["BEEP.sounding"]);
        f.m->set_vector(0x1C, f.m->host_handler([&](HostCall& c) {
            // INT 08h's frame, under the one of INT 1Ch, holds the place
            FarPtr at = c.machine.memory().read_far(emupc::linear(c.regs.ss, uint16_t(c.regs.sp + 6)));
            if (at.segment != f.seg) return;
            if (at.offset >= beep && at.offset < delay) ++in_beep;
            if (at.offset >= mode && at.offset < sounding) ++between;
        }));
        f.answer = [&](Registers& r) {
            Answer{0x1000, true}.apply(r);
            r.flags |= flag::IF;  // as a BIOS returns, with RET 2
            const uint64_t now = f.m->cpu().executed();
            const uint64_t left = f.m->timer().next_tick_at(now) - now;
            if (left > k) f.m->timer().advance((left - k) * 1'000'000'000u / kIps);
            f.m->cpu().end_slice();  // the tick is looked at with the time moved on
        };
        f.request(disk_request(kRead, 1, pack_cx(10, 1), 0));
    }
    EXPECT_GT(in_beep, 0) << "ticks that came in BEEP's own code";
    EXPECT_EQ(between, 0);
}

// BEEP waits with interrupts enabled, also after the first beep has timed
// the loop: the previous handler hands its failure back with interrupts
// disabled here, and a wait of 10 ms with them off would hold back the
// tick, the keyboard and every other interrupt for that long at each
// failure. The clock is moved on in the previous handler's answer so that a
// tick falls due about 1 ms into each later beep's wait; a tick handler
// (INT 1Ch) notes where each tick interrupted SKIPBAD.
TEST(Beep, LaterBeepsWaitWithInterruptsEnabled) {
    constexpr uint64_t kIps = emupc::kXtInstructionsPerSecond;
    constexpr int kLaterBeeps = 3;
    LoadedFilter f({kIps});
    const uint16_t delay = uint16_t(f.map["DELAY"]), calibrate = uint16_t(f.map["CALIBRATE"]);
    int in_wait = 0;
    bool first = true;
    f.m->set_vector(0x1C, f.m->host_handler([&](HostCall& c) {
        // INT 08h's frame, under the one of INT 1Ch, holds the place
        FarPtr at = c.machine.memory().read_far(emupc::linear(c.regs.ss, uint16_t(c.regs.sp + 6)));
        if (!first && at.segment == f.seg && at.offset >= delay && at.offset < calibrate) ++in_wait;
    }));
    f.answer = [&](Registers& r) {
        Answer{0x1000, true}.apply(r);  // with the filter's flags: interrupts disabled
        if (first) return;
        const uint64_t now = f.m->cpu().executed();
        const uint64_t left = f.m->timer().next_tick_at(now) - now;
        const uint64_t into_wait = kIps / 1000;  // about 1 ms
        if (left > into_wait) f.m->timer().advance((left - into_wait) * 1'000'000'000u / kIps);
        f.m->cpu().end_slice();
    };
    f.request(disk_request(kRead, 1, pack_cx(10, 1), 0));
    first = false;
    for (int i = 1; i <= kLaterBeeps; ++i)
        f.request(disk_request(kRead, 1, pack_cx(uint16_t(10 + i), 1), 0));
    ASSERT_EQ(f.tones(), std::size_t(1 + kLaterBeeps));
    EXPECT_EQ(in_wait, kLaterBeeps) << "one tick in each later beep's wait";
}

// The run's first failure is a read made while the BIOS tick count cannot
// move: the timer's IRQ 0 held back at the interrupt controller (masked at
// port 21h by the tool around its read, or in service because the tool
// reads from INT 1Ch), a tool's own INT 08h handler that ends the interrupt
// and does not chain to the BIOS's, or timer channel 0 stopped. The timing
// of that beep must give up within a fraction of a second and go on; the
// next failure, read the ordinary way, beeps about 10 ms with what the
// first beep settled, not the hours that a loop timed without a tick gives.
// And one read while the tick works though channel 0 runs sixteen times
// faster, its every 16th interrupt passed on to the BIOS: that timing must
// not give up, so the first beep times the loop over its three ticks and a
// later one lasts its 10 ms at every speed.
struct HeldCase {
    const char* name;
    const char* mode;  // HELDREAD's
    uint64_t instructions_per_second;
    uint64_t first_at_most_ns;
    uint64_t later_at_least_ns;
    bool first_times_the_loop = false;  // the first beep lasts the timing's ticks
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldTick : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldTick, FirstBeepEndsAndALaterBeepLastsAboutTenMilliseconds) {
    const HeldCase& c = GetParam();
    auto m = testbench::make_machine({c.instructions_per_second});
    mount_blank(*m);
    m->floppy().inject({5, 0, 1}, {0x04, -1});
    m->floppy().inject({5, 0, 2}, {0x10, -1});
    RunResult r;
    try {
        r = m->run(std::string("SKIPBAD HELDREAD ") + c.mode + " 5 0 1 5 0 2");
    } catch (const std::runtime_error& e) {
        FAIL() << e.what();
    }
    EXPECT_NE(r.output.find("ERROR 04\r\nERROR 10\r\n"), std::string::npos) << r.output;
    const auto& tones = m->speaker().tones();
    ASSERT_EQ(tones.size(), 2u) << "one beep for each remembered failure";
    EXPECT_FALSE(m->speaker().sounding());
    for (const emupc::Tone& t : tones) EXPECT_EQ(t.divisor, figure("BEEP_DIVISOR"));
    std::printf("[ figures  ] %s, %llu instructions/s: first beep %.2f ms, later %.3f ms\n",
                c.mode, (unsigned long long)c.instructions_per_second,
                double(tones[0].length_ns()) / kMs, double(tones[1].length_ns()) / kMs);
    EXPECT_LE(tones[0].length_ns(), c.first_at_most_ns);
    if (c.first_times_the_loop)
        EXPECT_GE(tones[0].length_ns(), figure("CAL_TICKS") * kTickNs) << "the timing gave up";
    EXPECT_GE(tones[1].length_ns(), c.later_at_least_ns);
    EXPECT_LE(tones[1].length_ns(), 11 * kMs);
}

// On an XT the give-up comes within some 0.2 s and a later beep with
// LOOPS_DEFAULT lasts a little less than 10 ms; a thousand times faster the
// give-up takes as long (it is counted in the timer chip's time) and a
// later beep is short, never long.
constexpr uint64_t kXt = 318'000, kFast = 318'000'000;
const HeldCase kHeldCases[] = {
    {"MaskedXt", "M", kXt, 400 * kMs, 7 * kMs},
    {"InServiceXt", "T", kXt, 400 * kMs, 7 * kMs},
    {"OwnInt08Xt", "E", kXt, 400 * kMs, 7 * kMs},
    {"ChannelStoppedXt", "S", kXt, 400 * kMs, 7 * kMs},
    {"MaskedFast", "M", kFast, 400 * kMs, 0},
    {"InServiceFast", "T", kFast, 400 * kMs, 0},
    {"OwnInt08Fast", "E", kFast, 400 * kMs, 0},
    {"ChannelStoppedFast", "S", kFast, 400 * kMs, 0},
    {"FastTimerXt", "F", kXt, 400 * kMs, 8 * kMs, true},
    {"FastTimerFast", "F", kFast, 400 * kMs, 8 * kMs, true},
};

INSTANTIATE_TEST_SUITE_P(, HeldTick, ::testing::ValuesIn(kHeldCases),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace skipbadtest
