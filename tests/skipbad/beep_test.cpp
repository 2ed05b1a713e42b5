// BEEP: the tone of a remembered failure, its length in virtual time at an
// XT's speed and at a thousand times that, and where it falls in the request.
#include "skipbad_copy.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace skipbadtest {
namespace {

constexpr uint64_t kTickNs = emupc::Timer::kTickNs;
constexpr int kCalibrationTicks = 3;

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
        for (int i = 0; i < speed.beeps; ++i) {
            SCOPED_TRACE(i);
            CallResult r = f.request(disk_request(kRead, 1, chs_cx(uint16_t(10 + i), 1), 0));
            EXPECT_EQ(r.regs.ax, 0x1000);
            EXPECT_TRUE(r.regs.carry());
            ASSERT_EQ(f.tones(), std::size_t(i + 1)) << "one beep per remembered failure";
            const emupc::Tone& t = f.m->speaker().tones().back();
            EXPECT_EQ(t.divisor, kBeepDivisor);
            EXPECT_NEAR(t.hz, 3509.4, 0.5);
            EXPECT_GE(t.start_ns, returned_at) << "after the previous handler has returned";
            EXPECT_LE(t.end_ns, f.m->now_ns()) << "before the requester gets the answer";
            uint64_t len = t.length_ns();
            std::printf("[ figures  ] %llu instructions/s, beep %d: %.2f ms\n",
                        (unsigned long long)speed.instructions_per_second, i + 1, double(len) / kMs);
            uint32_t loops = f.m->memory().read32(f.at("LOOPSPERMS"));
            if (i == 0) {
                EXPECT_GE(len, kCalibrationTicks * kTickNs) << "the timing of the delay loop";
                EXPECT_LE(len, (kCalibrationTicks + 1) * kTickNs + 10 * kMs);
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
        f.request(disk_request(kRead, 1, chs_cx(uint16_t(10 + speed.beeps - 1), 1), 0));
        EXPECT_EQ(f.tones(), std::size_t(speed.beeps));
    }
}

}  // namespace
}  // namespace skipbadtest
