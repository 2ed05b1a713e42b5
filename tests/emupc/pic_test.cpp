// The interrupt controller: its registers as the guest reaches them through
// ports 20h and 21h, and the timer's IRQ 0 held back while it is masked or
// in service.
#include "emupc/guest_error.hpp"
#include "emupc/machine.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace emupc;

namespace {

constexpr uint8_t kReadRequests = 0x0A;   // OCW3: port 20h reads the request register
constexpr uint8_t kReadInService = 0x0B;  // OCW3: port 20h reads the in-service register

TEST(Pic, MaskRegisterReadsBackAndHoldsARequestUntilUnmasked) {
    Pic pic;
    EXPECT_EQ(pic.in(Pic::kPortMask), 0xBC)
        << "timer, keyboard and diskette enabled, as the BIOS leaves it";
    pic.out(Pic::kPortMask, 0xBD);
    EXPECT_EQ(pic.in(Pic::kPortMask), 0xBD);
    pic.raise(0);
    pic.raise(0);  // a second edge while one waits is lost
    EXPECT_FALSE(pic.deliverable());
    EXPECT_FALSE(pic.accepts(0));
    EXPECT_EQ(pic.in(Pic::kPortCommand), 0x01) << "the request waits in the request register";
    pic.out(Pic::kPortMask, 0xBC);
    ASSERT_EQ(pic.deliverable(), 0);
    EXPECT_EQ(pic.acknowledge(0), 0x08);
    EXPECT_EQ(pic.requests(), 0) << "the two edges made one request";
}

TEST(Pic, InServiceLineHoldsItselfAndLowerLinesUntilItsEndOfInterrupt) {
    Pic pic;
    pic.out(Pic::kPortMask, 0x00);
    pic.raise(1);
    pic.acknowledge(1);
    pic.raise(1);
    EXPECT_FALSE(pic.deliverable()) << "IRQ 1 waits for its own end";
    pic.raise(0);
    ASSERT_EQ(pic.deliverable(), 0)
        << "IRQ 0 has the higher priority and interrupts IRQ 1's handler";
    pic.acknowledge(0);
    EXPECT_FALSE(pic.deliverable());
    EXPECT_FALSE(pic.accepts(0));
    pic.out(Pic::kPortCommand, kReadInService);
    EXPECT_EQ(pic.in(Pic::kPortCommand), 0x03);
    pic.out(Pic::kPortCommand, kReadRequests);
    EXPECT_EQ(pic.in(Pic::kPortCommand), 0x02);

    pic.out(Pic::kPortCommand, Pic::kNonSpecificEoi);
    EXPECT_EQ(pic.in_service(), 0x02) << "a non-specific end ends the highest in service";
    EXPECT_TRUE(pic.accepts(0));
    EXPECT_FALSE(pic.deliverable()) << "IRQ 1 still in service";
    pic.out(Pic::kPortCommand, 0x61);  // specific end of IRQ 1
    EXPECT_EQ(pic.in_service(), 0x00);
    EXPECT_EQ(pic.deliverable(), 1);
}

TEST(Pic, CommandsItDoesNotModelAreErrorsThatNameThem) {
    struct Case {
        uint8_t value;
        const char* what;
    };
    const Case cases[] = {
        {0x13, "initialisation"}, {0xA0, "rotation"}, {0xC7, "rotation"}, {0x0C, "poll"},
        {0x68, "special mask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.value, 2));
        Pic pic;
        try {
            pic.out(Pic::kPortCommand, c.value);
            ADD_FAILURE() << "accepted";
        } catch (const GuestError& e) {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
}

FarPtr place(Machine& m, std::vector<uint8_t> code) { return {0, m.place(code)}; }

TEST(TimerInterrupt, MaskedTickWaitsAndOneIsDeliveredRightAfterTheUnmask) {
    Machine m;
    // mov ax,40h ; mov ds,ax ; in al,21h ; or al,1 ; out 21h,al ; sti ;
    // mov cx,0 ; l: loop l (over three ticks) ; mov bx,[6Ch] ; and al,FEh ;
    // out 21h,al ; mov dx,[6Ch] ; w: cmp dx,[6Ch] ; je w ; mov si,[6Ch] ; iret
    FarPtr code = place(m, {0xB8, 0x40, 0x00, 0x8E, 0xD8, 0xE4, 0x21, 0x0C, 0x01, 0xE6,
                            0x21, 0xFB, 0xB9, 0x00, 0x00, 0xE2, 0xFE, 0x8B, 0x1E, 0x6C,
                            0x00, 0x24, 0xFE, 0xE6, 0x21, 0x8B, 0x16, 0x6C, 0x00, 0x3B,
                            0x16, 0x6C, 0x00, 0x74, 0xFA, 0x8B, 0x36, 0x6C, 0x00, 0xCF});
    CallResult r = m.call_far(code, {});
    EXPECT_EQ(r.regs.bx, 0) << "no tick while IRQ 0 is masked";
    EXPECT_EQ(r.regs.dx, 1)
        << "the request kept through the mask, taken before the next instruction";
    EXPECT_EQ(r.regs.si, 2) << "the BIOS ended that interrupt, so the next tick came";
    EXPECT_EQ(m.pic().in_service(), 0);
}

TEST(TimerInterrupt, UserTickRunsWithIrq0InServiceAndTheBiosEndsItAfterwards) {
    Machine m;
    struct Seen {
        uint64_t ns;
        uint8_t in_service;
        uint32_t ticks;
    };
    std::vector<Seen> entries, exits;
    auto seen = [&m](std::vector<Seen>& to) {
        return [&m, &to](HostCall&) {
            to.push_back({m.now_ns(), m.pic().in_service(), m.bios().ticks()});
        };
    };
    m.set_vector(0x60, m.host_handler(seen(entries)));
    m.set_vector(0x61, m.host_handler(seen(exits)));
    // INT 1Ch: int 60h ; cmp byte [cs:once],0 ; jne e ; inc byte [cs:once] ;
    // sti ; mov cx,40000 ; l: loop l (over two ticks) ; cli ; e: int 61h ;
    // iret ; once: db 0. Only its first call is long: a handler that always
    // outlasts a tick is entered again at once every time and starves the
    // interrupted program, as on a PC.
    m.set_vector(0x1C, place(m, {0xCD, 0x60, 0x2E, 0x80, 0x3E, 0x19, 0x00, 0x00, 0x75,
                                 0x0C, 0x2E, 0xFE, 0x06, 0x19, 0x00, 0xFB, 0xB9, 0x40,
                                 0x9C, 0xE2, 0xFE, 0xFA, 0xCD, 0x61, 0xCF, 0x00}));
    // sti ; mov ax,40h ; mov ds,ax ; w: cmp word [6Ch],2 ; jb w ; iret
    m.call_far(place(m, {0xFB, 0xB8, 0x40, 0x00, 0x8E, 0xD8, 0x83, 0x3E, 0x6C, 0x00, 0x02,
                         0x72, 0xF9, 0xCF}),
               {});
    ASSERT_GE(entries.size(), 2u);
    ASSERT_GE(exits.size(), 1u);
    EXPECT_EQ(entries[0].in_service & 1, 1) << "INT 1Ch is called before the end of interrupt";
    EXPECT_EQ(exits[0].ticks, entries[0].ticks)
        << "no tick while the user tick handler runs with interrupts enabled";
    EXPECT_GT(exits[0].ns - entries[0].ns, 2 * Timer::kTickNs);
    EXPECT_LT(entries[1].ns - exits[0].ns, 1'000'000u)
        << "the tick that waited is taken as soon as the BIOS ends the interrupt";
    EXPECT_EQ(m.pic().in_service(), 0);
}

TEST(TimerInterrupt, HaltWithTheTickMaskedIsAnError) {
    Machine m;
    // mov al,FFh ; out 21h,al ; sti ; hlt ; iret
    FarPtr code = place(m, {0xB0, 0xFF, 0xE6, 0x21, 0xFB, 0xF4, 0xCF});
    try {
        m.call_far(code, {});
        FAIL() << "a halt that nothing can wake must not hang the host";
    } catch (const GuestError& e) {
        EXPECT_NE(std::string(e.what()).find("masked at port 21h"), std::string::npos) << e.what();
    }
}

}  // namespace
