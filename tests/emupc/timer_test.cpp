// Timer channel 0 as the guest reaches it through ports 40h and 43h: the
// counter read through a latch steps down as the BIOS's mode 3 leaves it
// and starts again from its reload value twice a tick; a control word that
// sets a mode stops counter and ticks until a count is written.
#include "emupc/timer.hpp"

#include <gtest/gtest.h>

#include <cstdint>

using namespace emupc;

namespace {

constexpr uint8_t kLatch = 0x00;      // channel 0, latch the count
constexpr uint8_t kMode2 = 0x34;      // channel 0, low then high byte, mode 2
constexpr uint8_t kMode3 = 0x36;      // channel 0, low then high byte, mode 3

// At 1,193,182 instructions a second, one instruction lasts one input clock.
constexpr uint64_t kIps = Timer::kInputHz;

uint16_t latched(Timer& t, uint64_t executed) {
    t.control(kLatch, executed);
    uint8_t low = t.read_count(executed);
    uint8_t high = t.read_count(executed + 1000);  // the latch holds its value
    return uint16_t(low | (high << 8));
}

TEST(Timer, Mode3CountStepsByTwoAndStartsAgainTwiceATick) {
    Timer t(kIps);
    // Virtual time is kept in whole nanoseconds: a count may lag a clock.
    EXPECT_NEAR(latched(t, 100), 65536 - 200, 2);
    EXPECT_NEAR(latched(t, 32768 + 100), 65536 - 200, 2) << "the second half of the tick";
    EXPECT_LT(latched(t, 32768 - 10), 30) << "near the end of a half";
    EXPECT_GT(latched(t, 65536 + 10), 65500) << "started again from 65536";
}

TEST(Timer, Mode2CountStepsByOneOnceAPeriodOfItsReload) {
    Timer t(kIps);
    t.control(kMode2, 0);
    t.write_count(0x00, 0);
    t.write_count(0x10, 0);  // reload 1000h
    EXPECT_NEAR(latched(t, 0x100), 0x1000 - 0x100, 1);
    EXPECT_NEAR(latched(t, 0x1000 + 0x10), 0x1000 - 0x10, 1);
    EXPECT_FALSE(t.tick_due(0x1000 - 2));
    EXPECT_TRUE(t.tick_due(0x1000 + 1)) << "a tick every 1000h clocks";
}

TEST(Timer, AModeWithoutACountStopsCounterAndTicksUntilACountIsWritten) {
    Timer t(kIps);
    const uint64_t at = 1000;
    t.control(kMode3, at);
    EXPECT_TRUE(t.stopped());
    const uint16_t frozen = latched(t, at);
    EXPECT_EQ(latched(t, at + 10 * 65536), frozen);
    EXPECT_FALSE(t.tick_due(at + 10 * 65536)) << "no tick while stopped";
    const uint64_t start = at + 10 * 65536;
    t.write_count(0, start);
    t.write_count(0, start);
    EXPECT_FALSE(t.stopped());
    EXPECT_NEAR(latched(t, start + 50), 65536 - 100, 2);
    EXPECT_FALSE(t.tick_due(start + 65536 - 2));
    EXPECT_TRUE(t.tick_due(start + 65536 + 1));
}

}  // namespace
