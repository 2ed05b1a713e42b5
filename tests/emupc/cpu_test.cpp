// Interrupt delivery, virtual time and the guard against runaway guest code.
#include "emupc/guest_error.hpp"
#include "emupc/machine.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace emupc;

namespace {

// Guest code at a fresh block; returns its far address.
FarPtr place(Machine& m, std::vector<uint8_t> code) { return {0, m.place(code)}; }

TEST(Cpu, CallDeliversThroughTheVectorTableWithTheRequestersFrame) {
    Machine m;
    uint16_t frame_flags = 0, entry_flags = 0;
    FarPtr back{};
    m.set_vector(0x60, m.host_handler([&](HostCall& c) {
        frame_flags = c.regs.flags;
        entry_flags = c.entry_flags;
        back = c.return_address;
        c.regs.ax = 0x1234;
        c.regs.set_carry(true);
    }));
    Registers in;
    in.flags = flag::IF | flag::DF | 0x0002;
    CallResult r = m.call(0x60, in);
    EXPECT_EQ(frame_flags & (flag::IF | flag::DF), flag::IF | flag::DF);
    EXPECT_EQ(entry_flags & (flag::IF | flag::TF), 0) << "INT clears IF and TF";
    EXPECT_EQ(back.segment, 0xF000);
    EXPECT_EQ(r.regs.ax, 0x1234);
    EXPECT_TRUE(r.regs.carry()) << "carry written into the frame reaches the caller";
    EXPECT_TRUE(r.regs.flags & flag::IF) << "IRET restores the caller's IF";
}

TEST(Cpu, GuestIntInstructionIsVectoredAndReturnsPastIt) {
    Machine m;
    int calls = 0;
    FarPtr back{};
    m.set_vector(0x61, m.host_handler([&](HostCall& c) {
        ++calls;
        back = c.return_address;
        c.regs.bx = 0xBEEF;
    }));
    // int 61h ; inc bx ; iret
    FarPtr code = place(m, {0xCD, 0x61, 0x43, 0xCF});
    CallResult r = m.call_far(code, {});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(back, (FarPtr{2, code.segment}));
    EXPECT_EQ(r.regs.bx, 0xBEF0);
    EXPECT_EQ(r.instructions, 4u) << "int, the stub's iret, inc, iret";
}

TEST(Cpu, StackDepthCountsWordsBeyondTheFrame) {
    Machine m;
    // push ax ; push bx ; push cx ; pop cx ; pop bx ; pop ax ; iret
    FarPtr code = place(m, {0x50, 0x53, 0x51, 0x59, 0x5B, 0x58, 0xCF});
    CallResult r = m.call_far(code, {});
    EXPECT_EQ(r.stack_bytes, 6u);
}

TEST(Cpu, RegionsCountOnlyTheirOwnInstructions) {
    Machine m;
    m.set_vector(0x62, m.host_handler([](HostCall&) {}));
    FarPtr code = place(m, {0x90, 0xCD, 0x62, 0x90, 0xCF});  // nop, int 62h, nop, iret
    uint32_t base = code.linear();
    CallResult r = m.call_far(code, {}, {{base, base + 16}});
    EXPECT_EQ(r.regions.at(0).instructions, 4u);
    EXPECT_EQ(r.instructions, 5u);
}

TEST(Cpu, RunawayGuestIsAnErrorNamingWhereItRuns) {
    Machine m({.max_instructions = 100'000});
    FarPtr code = place(m, {0xEB, 0xFE});  // jmp $
    try {
        m.call_far(code, {});
        FAIL() << "a guest loop must not hang the host";
    } catch (const GuestError& e) {
        EXPECT_NE(std::string(e.what()).find(hex(code.segment) + ":0000"), std::string::npos)
            << e.what();
    }
}

TEST(Cpu, IdleHaltLoopRunsAwayAsSoonAsABusyOne) {
    // The same budget of instructions; halted time counts as the instructions it would
    // have run, so the idle loop is caught after as much virtual time as the busy one.
    Machine busy({.max_instructions = 1'000'000}), idle({.max_instructions = 1'000'000});
    EXPECT_THROW(busy.call_far(place(busy, {0xEB, 0xFE}), {}), GuestError);  // jmp $
    EXPECT_THROW(idle.call_far(place(idle, {0xFB, 0xF4, 0xEB, 0xFC}), {}),
                 GuestError);  // sti ; l: hlt ; jmp l
    EXPECT_LT(idle.now_ns(), 2 * busy.now_ns()) << "virtual time the idle loop was given";
}

TEST(Cpu, HaltWithInterruptsDisabledIsAnError) {
    Machine m;
    FarPtr code = place(m, {0xF4, 0xCF});  // hlt ; iret
    EXPECT_THROW(m.call_far(code, {}), GuestError);
}

TEST(Cpu, DivideOverflowIsAnError) {
    Machine m;
    FarPtr code = place(m, {0x31, 0xC9, 0xF7, 0xF1, 0xCF});  // xor cx,cx ; div cx ; iret
    EXPECT_THROW(m.call_far(code, {}), GuestError);
}

// Waits until the BIOS tick count changes, with interrupts enabled:
//   sti ; mov ax,40h ; mov ds,ax ; mov bx,[6Ch] ; l: cmp bx,[6Ch] ; je l ; iret
const std::vector<uint8_t> kWaitForTick = {0xFB, 0xB8, 0x40, 0x00, 0x8E, 0xD8, 0x8B, 0x1E, 0x6C,
                                           0x00, 0x3B, 0x1E, 0x6C, 0x00, 0x74, 0xFA, 0xCF};

TEST(Timer, TickArrivesEvery55MsOfVirtualTimeAtAnySpeed) {
    for (uint64_t ips : {318'000ull, 50'000'000ull}) {
        Machine m({.instructions_per_second = ips});
        FarPtr code = place(m, kWaitForTick);
        m.call_far(code, {});
        EXPECT_EQ(m.bios().ticks(), 1u);
        double ms = m.now_ns() / 1e6;
        EXPECT_NEAR(ms, 54.9, 0.2) << "at " << ips << " instructions a second";
    }
}

TEST(Timer, NoTickIsTakenWhileInterruptsAreDisabled) {
    Machine m;
    // cli ; mov cx,0 ; l: loop l (65536 times) ; iret
    FarPtr code = place(m, {0xFA, 0xB9, 0x00, 0x00, 0xE2, 0xFE, 0xCF});
    m.call_far(code, {});
    EXPECT_GT(m.now_ns(), 100'000'000u) << "the loop takes longer than a tick";
    EXPECT_EQ(m.bios().ticks(), 0u);
}

TEST(Timer, HaltWithInterruptsEnabledWaitsForTheNextTick) {
    Machine m;
    FarPtr code = place(m, {0xFB, 0xF4, 0xCF});  // sti ; hlt ; iret
    m.call_far(code, {});
    EXPECT_EQ(m.bios().ticks(), 1u);
    EXPECT_GE(m.now_ns(), Timer::kTickNs);
}

TEST(Timer, UserTickHookIsCalledFromTheTimerInterrupt) {
    Machine m;
    int user_ticks = 0;
    m.set_vector(0x1C, m.host_handler([&](HostCall&) { ++user_ticks; }));
    m.call_far(place(m, kWaitForTick), {});
    EXPECT_EQ(user_ticks, 1);
}

TEST(Speaker, RecordsEachToneWithItsFrequencyAndLength) {
    Machine m;
    // mov al,B6h ; out 43h,al ; mov ax,340 ; out 42h,al ; mov al,ah ; out 42h,al ;
    // in al,61h ; or al,3 ; out 61h,al ; mov cx,1000 ; l: loop l ; in al,61h ;
    // and al,FCh ; out 61h,al ; iret
    FarPtr code = place(m, {0xB0, 0xB6, 0xE6, 0x43, 0xB8, 0x54, 0x01, 0xE6, 0x42, 0x88, 0xE0,
                            0xE6, 0x42, 0xE4, 0x61, 0x0C, 0x03, 0xE6, 0x61, 0xB9, 0xE8, 0x03,
                            0xE2, 0xFE, 0xE4, 0x61, 0x24, 0xFC, 0xE6, 0x61, 0xCF});
    m.call_far(code, {});
    ASSERT_EQ(m.speaker().tones().size(), 1u);
    const Tone& t = m.speaker().tones()[0];
    EXPECT_EQ(t.divisor, 340);
    EXPECT_NEAR(t.hz, 3509.4, 0.1);
    EXPECT_NEAR(t.length_ns() / 1e6, 1003.0 * 1e3 / 318'000, 0.05);
    EXPECT_FALSE(m.speaker().sounding());
}

}  // namespace
