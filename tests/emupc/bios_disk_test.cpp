// The floppy drive behind INT 13h: geometry, data, the request log, fault
// injection and the timing model.
#include "emupc/machine.hpp"
#include "support/disk_requests.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace emupc;
using namespace emupc::int13;
using testbench::disk_request;

namespace {
// A linear address, since memory().read16 and write16 take no segment.
constexpr uint32_t kBuffer = 0x30200;  // ES:BX of testbench::disk_request
}

namespace {

// Builds an image in which each sector begins with its own number, low byte first, so that read16
// at the start of a sector gives the number back. Two bytes are needed because a 1.44M image has
// 2880 sectors. The other bytes stay zero, and `bytes` must be a multiple of 512.
std::vector<uint8_t> numbered_image(std::size_t bytes) {
    std::vector<uint8_t> img(bytes);
    for (std::size_t i = 0; i < bytes; i += 512) {
        uint32_t lba = uint32_t(i / 512);
        img[i] = uint8_t(lba);
        img[i + 1] = uint8_t(lba >> 8);
    }
    return img;
}


TEST(FloppyDrive, ReadsTheSectorsThatTheRegistersName) {
    Machine m;
    m.floppy().mount(numbered_image(1'474'560));
    CallResult r = m.call(int13::kVector, disk_request(kRead, 2, Chs{39, 1, 3}, 0));
    EXPECT_FALSE(r.regs.carry());
    // AH 00h is the status for success and AL 02h the number of sectors transferred.
    EXPECT_EQ(r.regs.ax, 0x0002);
    // Sectors count from 1, so sector 3 adds 2: 79 whole tracks of 18 are 1422 sectors, which
    // makes the number 1424, stored as 90h 05h.
    uint32_t lba = (39 * 2 + 1) * 18 + 2;
    EXPECT_EQ(m.memory().read16(kBuffer), lba);
    EXPECT_EQ(m.memory().read16(kBuffer + 512), lba + 1);
    ASSERT_EQ(m.floppy().log().size(), 1u);
    EXPECT_EQ(m.floppy().log()[0].chs(), (Chs{39, 1, 3}));
}

TEST(FloppyDrive, WriteChangesTheImage) {
    Machine m;
    m.floppy().mount(numbered_image(737'280));
    m.memory().write16(kBuffer, 0xABCD);
    CallResult r = m.call(int13::kVector, disk_request(kWrite, 1, Chs{5, 0, 1}, 0));
    EXPECT_FALSE(r.regs.carry());
    // The guest's word is stored low byte first, so CDh leads. The sector is number 90 of the
    // image and began with 5Ah, so a write that did nothing would fail here.
    EXPECT_EQ(m.floppy().sector({5, 0, 1})[0], 0xCD);
}

TEST(FloppyDrive, InjectedFaultFailsTheGivenTimesThenReads) {
    Machine m;
    m.floppy().mount(numbered_image(1'474'560));
    // The 2 is how many requests the fault spoils. Each attempt below reads sectors 4 to 6 and
    // meets it at sector 5, so the third request finds it used up.
    m.floppy().inject({10, 0, 5}, {kCrc, 2});
    for (int attempt = 0; attempt < 2; ++attempt) {
        CallResult r = m.call(int13::kVector, disk_request(kRead, 3, Chs{10, 0, 4}, 0));
        EXPECT_TRUE(r.regs.carry());
        EXPECT_EQ(r.regs.ah(), kCrc);
        EXPECT_EQ(r.regs.al(), 1) << "the sector before the bad one was transferred";
    }
    CallResult r = m.call(int13::kVector, disk_request(kRead, 3, Chs{10, 0, 4}, 0));
    EXPECT_FALSE(r.regs.carry());
    EXPECT_EQ(r.regs.ax, 0x0003);
}

TEST(FloppyDrive, LogsEveryRequestWithTheCallersFlags) {
    Machine m;
    m.floppy().mount(numbered_image(1'474'560));
    Registers in = disk_request(kReset, 0x5A, Chs{0, 0, 0}, 0);
    // INT clears IF before the handler runs, so the log can show IF set only if it takes the flags
    // from the caller's frame. CF is set on entry to tell the caller's flags apart from the
    // request's own result in `carry`.
    in.flags = flag::CF | flag::IF | 0x0002;
    m.call(int13::kVector, in);
    ASSERT_EQ(m.floppy().log().size(), 1u);
    const DiskRequest& d = m.floppy().log()[0];
    EXPECT_EQ(d.function(), 0x00);
    EXPECT_EQ(d.in.flags & (flag::CF | flag::IF), flag::CF | flag::IF);
    EXPECT_FALSE(d.carry);
}

TEST(FloppyDrive, OutOfRangeAndMissingDrivesFail) {
    Machine m;
    m.floppy().mount(numbered_image(1'474'560));
    struct Case { Registers in; uint8_t status; };
    // A 1.44M diskette has cylinders 0 to 79 and sectors 1 to 18, so cylinder 80 and sector 19 are
    // each the first past the end. Only drive 0 is mounted: drive 1 times out, while 80h is
    // refused as a bad command.
    for (Case c : {Case{disk_request(kRead, 1, Chs{80, 0, 1}, 0), kNotFound},
                   Case{disk_request(kRead, 1, Chs{0, 0, 19}, 0), kNotFound},
                   Case{disk_request(kRead, 0, Chs{0, 0, 1}, 0), kBadCommand},
                   Case{disk_request(kRead, 1, Chs{0, 0, 1}, 1), kTimeout},
                   Case{disk_request(kRead, 1, Chs{0, 0, 1}, 0x80), kBadCommand},
                   Case{disk_request(kReadLong, 1, Chs{0, 0, 1}, 0), kBadCommand}}) {
        CallResult r = m.call(int13::kVector, c.in);
        EXPECT_TRUE(r.regs.carry());
        EXPECT_EQ(r.regs.ah(), c.status) << c.in.describe();
    }
}

// The steps share one machine and depend on their order, because each request starts with the
// motor and head as the one before left them.
TEST(FloppyDrive, TimingFollowsSeekRotationFailureAndRecalibration) {
    Machine m;
    m.floppy().mount(numbered_image(1'474'560));
    const DisketteFormat& g = m.floppy().diskette();
    // Runs one request and returns the time the drive logged for it, taken from the newest log
    // entry.
    auto busy = [&](Registers in) {
        m.call(int13::kVector, in);
        return m.floppy().log().back().busy_ns;
    };
    uint64_t first = busy(disk_request(kRead, 1, Chs{0, 0, 1}, 0));
    EXPECT_GE(first, FloppyDrive::kMotorStartNs) << "the motor starts first";
    uint64_t seek = busy(disk_request(kRead, 1, Chs{40, 0, 1}, 0));
    EXPECT_GE(seek, 40 * g.step_ns + FloppyDrive::kHeadSettleNs);
    // Beyond the seek and settling, the drive may wait at most about one turn for the sector and
    // then transfer it. The bound also shows that the motor start is not charged again.
    EXPECT_LT(seek, 40 * g.step_ns + FloppyDrive::kHeadSettleNs + g.revolution_ns + 2 * g.sector_ns());
    m.floppy().inject({40, 0, 2}, {kNotFound, -1});
    // The head is already on cylinder 40, so the time comes from searching and not from a seek.
    uint64_t failed = busy(disk_request(kRead, 1, Chs{40, 0, 2}, 0));
    EXPECT_GE(failed, 2 * g.revolution_ns) << "sector not found after two revolutions";
    busy(disk_request(kReset, 0, Chs{0, 0, 0}, 0));
    // Without the reset this read would need no seek at all. The recalibration is charged to the
    // read that follows the reset: 40 steps back to cylinder 0 and 40 out again.
    uint64_t after_reset = busy(disk_request(kRead, 1, Chs{40, 0, 1}, 0));
    EXPECT_GE(after_reset, 2 * 40 * g.step_ns) << "recalibrate to 0 and seek back";
}

}  // namespace

namespace {

TEST(FloppyDrive, DiskServiceReturnsWithInterruptsEnabled) {
    Machine m;
    m.floppy().mount(numbered_image(1'474'560));
    Registers in = disk_request(kRead, 1, Chs{0, 0, 1}, 0);
    in.flags = 0x0002;  // requested with interrupts disabled
    CallResult r = m.call(int13::kVector, in);
    // An IRET that restored the caller's flags would leave IF clear, so the service itself must
    // set it in the flags it returns.
    EXPECT_TRUE(r.regs.flags & flag::IF);
}

TEST(FloppyDrive, TickAfterADiskWaitIsTakenWhenItFallsDue) {
    Machine m;
    m.floppy().mount(numbered_image(1'474'560));
    // mov ax,0201h ; mov cx,2801h ; xor dx,dx ; mov bx,3000h ; mov es,bx ; xor bx,bx ;
    // int 13h ; sti ; mov ax,40h ; mov ds,ax ; mov bx,[6Ch] ; l: cmp bx,[6Ch] ; je l ; iret
    std::vector<uint8_t> code = {0xB8, 0x01, 0x02, 0xB9, 0x01, 0x28, 0x31, 0xD2, 0xBB, 0x00,
                                 0x30, 0x8E, 0xC3, 0x31, 0xDB, 0xCD, 0x13, 0xFB, 0xB8, 0x40,
                                 0x00, 0x8E, 0xD8, 0x8B, 0x1E, 0x6C, 0x00, 0x3B, 0x1E, 0x6C,
                                 0x00, 0x74, 0xFA, 0xCF};
    m.call_far({0, m.place(code)}, {});
    // The time at which the latest counted tick was due. The guest loads BX after the disk read,
    // so its loop ends only on a tick that arrives later still.
    uint64_t due = m.bios().ticks() * Timer::kTickNs;
    EXPECT_GE(m.now_ns(), due);
    EXPECT_LT(m.now_ns() - due, 1'000'000u) << "the tick came late after the disk wait";
}

}  // namespace
