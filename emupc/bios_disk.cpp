/*
 * Plays a floppy drive in virtual time: a request comes in as registers with the current time,
 * moves data between the image and guest memory, and returns the nanoseconds a drive would have
 * been busy. serve() picks the function and keeps the log, and transfer() moves the sectors after
 * position() and wait_for_sector() have charged for the mechanics. Head position, motor and last
 * status carry over between requests, so the cost depends on their order and the caller must let
 * the returned time pass.
 */
#include "bios_disk.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace emupc {
namespace {

using namespace int13;

}  // namespace

void FloppyDrive::mount(std::vector<uint8_t> image) {
    const DisketteFormat& d = diskette_of_size(image.size());
    mount(std::move(image), d);
}

void FloppyDrive::mount(std::vector<uint8_t> image, const DisketteFormat& diskette) {
    // Checked before anything changes, so a refused image leaves the earlier diskette mounted.
    if (image.size() != diskette.geometry.bytes())
        throw std::invalid_argument("a floppy image of " + std::to_string(image.size()) +
                                    " bytes for a " + diskette.name + " diskette of " +
                                    std::to_string(diskette.geometry.bytes()));
    diskette_ = diskette;
    image_ = std::move(image);
    // The head stays where it is, but its position counts as unknown, so the next seek goes by way
    // of cylinder 0. Injected faults and the log are kept.
    recalibrated_ = false;
}

std::size_t FloppyDrive::offset(Chs at) const { return geometry().index_of(at) * kSectorBytes; }

// The span points into the mounted image and is no longer valid after the next mount.
std::span<uint8_t> FloppyDrive::sector(Chs at) {
    if (!mounted() || !geometry().contains(at))
        throw std::out_of_range("no such sector on the mounted floppy");
    return std::span<uint8_t>(image_).subspan(offset(at), kSectorBytes);
}

// Motor, recalibration and seek before an access to `cylinder`.
uint64_t FloppyDrive::position(uint16_t cylinder, uint64_t now) {
    uint64_t t = 0;
    if (now >= motor_off_at_) t += kMotorStartNs;
    if (!recalibrated_) {
        // With the head at 40, a read of cylinder 39 after a reset costs 40 steps out and 39 in,
        // where a plain seek costs one.
        t += uint64_t(cylinder_) * diskette_.step_ns;  // recalibrate: step out to cylinder 0
        cylinder_ = 0;
        recalibrated_ = true;
    }
    // Settling is charged only when the head moves to another cylinder.
    if (cylinder != cylinder_) {
        uint16_t steps = cylinder > cylinder_ ? cylinder - cylinder_ : cylinder_ - cylinder;
        t += steps * diskette_.step_ns + kHeadSettleNs;
        cylinder_ = cylinder;
    }
    return t;
}

// Rotational latency until `sector` starts passing under the head at `at`.
uint64_t FloppyDrive::wait_for_sector(uint8_t sector, uint64_t at) const {
    uint64_t rev = diskette_.revolution_ns;
    // The angle comes from the time alone, with sector 1 starting at 0. Adding a revolution keeps
    // the unsigned difference from wrapping: for a revolution of 200, a start of 50 and an angle
    // of 120 the wait is 130.
    uint64_t start = uint64_t(sector - 1) * diskette_.sector_ns();
    uint64_t angle = at % rev;
    return (start + rev - angle) % rev;
}

void FloppyDrive::transfer(uint8_t function, Registers& r, Memory& memory, uint64_t now,
                           uint64_t& busy) {
    Chs first = chs_of(r);
    uint8_t count = r.al();
    if (count == 0) {
        r.ax = kBadCommand << 8;
        return;
    }
    if (first.cylinder >= geometry().cylinders) {
        // No ID of that cylinder passes the head: sector not found.
        busy += position(uint16_t(geometry().cylinders - 1), now);
        busy += kRevolutionsBeforeNotFound * diskette_.revolution_ns;
        r.ax = kNotFound << 8;
        return;
    }
    // The seek comes before the check of head and sector, so a request for a sector that does not
    // exist still moves the head and pays for it.
    busy += position(first.cylinder, now);
    if (!geometry().contains(first)) {
        busy += kRevolutionsBeforeNotFound * diskette_.revolution_ns;
        r.ax = kNotFound << 8;
        return;
    }
    // The wait counts from the moment the head has arrived. It is charged once, as the following
    // sectors pass one after another.
    busy += wait_for_sector(first.sector, now + busy);
    uint8_t done = 0;
    uint32_t buffer = linear(r.es, r.bx);
    for (; done < count; ++done) {
        std::optional<Chs> next = geometry().along_track(first, done);
        if (!next) {
            // A count that runs past the track's last sector.
            busy += kRevolutionsBeforeNotFound * diskette_.revolution_ns;
            r.ax = uint16_t((kNotFound << 8) | done);
            return;
        }
        Chs at = *next;
        auto fault = faults_.find(at);
        // Writes ignore faults. A positive count is used up by one for each failure, 0 means the
        // sector reads again, and a negative count fails for good.
        if (function != kWrite && fault != faults_.end() && fault->second.failures != 0) {
            if (fault->second.failures > 0) --fault->second.failures;
            uint8_t status = fault->second.status;
            if (status == kCrc) busy += diskette_.sector_ns();
            else if (status == kTimeout) busy += kTimeoutNs;
            else busy += kRevolutionsBeforeNotFound * diskette_.revolution_ns;
            // AL tells how many sectors came through before the bad one; their data is already in
            // guest memory.
            r.ax = uint16_t((status << 8) | done);
            return;
        }
        busy += diskette_.sector_ns();
        std::size_t off = offset(at);
        uint32_t dest = buffer + uint32_t(done * kSectorBytes);
        // Verify takes neither branch: it costs the same time but moves no data.
        if (function == kRead)
            memory.write(dest, std::span<const uint8_t>(image_).subspan(off, kSectorBytes));
        else if (function == kWrite)
            for (std::size_t i = 0; i < kSectorBytes; ++i) image_[off + i] = memory.read8(uint32_t(dest + i));
    }
    r.ax = done;
}

uint64_t FloppyDrive::serve(Registers& r, Memory& memory, uint64_t now) {
    DiskRequest entry;
    // Copied before the answer overwrites the registers, so the log shows the request as the
    // caller made it.
    entry.in = r;
    entry.start_ns = now;
    uint64_t busy = 0;
    uint8_t function = r.ah();
    if (r.dl() != 0) {
        r.ax = uint16_t((r.dl() & 0x80 ? kBadCommand : kTimeout) << 8);
    } else if (!mounted()) {
        busy = kTimeoutNs;
        r.ax = kTimeout << 8;
    } else {
        switch (function) {
        // Only the reset time is charged here. The way back to cylinder 0 is paid by the next
        // access that positions the head.
        case kReset:
            busy = kResetNs;
            recalibrated_ = false;
            r.set_ah(kOk);
            break;
        case kStatus:
            r.ax = uint16_t(last_status_ << 8 | last_status_);
            break;
        case kRead:
        case kWrite:
        case kVerify:
            // Charged before the transfer, so it also shifts the angle at which the wait for the
            // sector begins.
            busy = kResultNs;
            transfer(function, r, memory, now, busy);
            break;
        case kFormat:
            busy = kResultNs + position(r.ch(), now) + diskette_.revolution_ns;
            r.set_ah(kOk);
            break;
        case kParameters: {
            // The drive's own shape, whatever the diskette in it (a BIOS
            // knows the drive from the CMOS, not the diskette); DL one drive.
            const Geometry& d = diskette_.drive;
            r.ax = 0;
            r.set_bl(diskette_.drive_type);
            // The answer holds highest numbers, not counts: 80 cylinders and 2 heads are reported
            // as 79 and 1.
            r.cx = pack_cx(uint16_t(d.cylinders - 1), d.sectors);
            r.dx = uint16_t((d.heads - 1) << 8 | 1);
            break;
        }
        case kSeek:
            busy = kResultNs + position(cylinder_of(r.cx), now);
            r.set_ah(kOk);
            break;
        case kDiskType:
            r.set_ah(0x01);  // a diskette drive without change line
            break;
        case kChangeLine:
            r.set_ah(kOk);
            break;
        default:
            r.set_ah(kBadCommand);
            break;
        }
    }
    // For the disk type AH is a kind of drive and not an error, so 01h must not set carry.
    bool failed = function == kDiskType ? false : r.ah() != kOk;
    if (function != kStatus) last_status_ = r.ah();
    r.set_carry(failed);
    // The motor runs on for a while after the request ends. A request within that time pays no
    // start-up in position().
    if (mounted() && r.dl() == 0) motor_off_at_ = now + busy + kMotorRunOnNs;
    entry.result_ax = r.ax;
    entry.carry = failed;
    entry.busy_ns = busy;
    busy_total_ns_ += busy;
    log_.push_back(entry);
    return busy;
}

}  // namespace emupc
