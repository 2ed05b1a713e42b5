#pragma once
// The floppy drive A: behind INT 13h: a disk image, a log of every request
// that reaches the drive, per-sector fault injection and a timing model in
// virtual time.
#include "fault_map.hpp"
#include "geometry.hpp"
#include "int13.hpp"
#include "memory.hpp"
#include "registers.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace emupc {

// One request as it reached the drive, and what it got.
struct DiskRequest {
    Registers in;            // registers on entry; `in.flags` are the caller's flags
    uint16_t result_ax = 0;
    bool carry = false;
    uint64_t start_ns = 0;
    uint64_t busy_ns = 0;    // drive time the request took
    uint8_t function() const { return in.ah(); }
    Chs chs() const { return int13::chs_of(in); }
};

class FloppyDrive {
public:
    // Timing figures, from controller datasheets and BIOS listings (the
    // step and the revolution of each drive are in the format table,
    // geometry.hpp): the head settles 15 ms after a seek; the motor takes
    // 500 ms to come up and runs on for about 2 s after the last access.
    static constexpr uint64_t kMs = 1'000'000;
    static constexpr uint64_t kHeadSettleNs = 15 * kMs;
    static constexpr uint64_t kMotorStartNs = 500 * kMs;
    static constexpr uint64_t kMotorRunOnNs = 2000 * kMs;
    // A reset is quick itself but clears the recalibrated state: the next
    // access first steps the head back to cylinder 0.
    static constexpr uint64_t kResetNs = 1 * kMs;
    static constexpr uint64_t kResultNs = 1 * kMs;  // command and result phases
    // Sector not found and address mark not found: the controller gives up
    // after two index pulses, two revolutions. A CRC error costs the latency
    // and one sector time. A timeout runs until the motor-off count expires.
    static constexpr int kRevolutionsBeforeNotFound = 2;
    static constexpr uint64_t kTimeoutNs = 2000 * kMs;

    // A raw image, its format known by its size.
    void mount(std::vector<uint8_t> image);
    void mount(std::vector<uint8_t> image, const DisketteFormat& diskette);
    // Image files of every format, and saving them: disk_image.hpp.
    bool mounted() const { return !image_.empty(); }
    const DisketteFormat& diskette() const { return diskette_; }
    const Geometry& geometry() const { return diskette_.geometry; }
    std::span<uint8_t> image() { return image_; }
    std::span<uint8_t> sector(Chs at);

    void inject(Chs at, SectorFault fault) { faults_[at] = fault; }
    void inject(const FaultMap& faults) {
        for (const FaultEntry& f : faults.entries()) inject(f.at, f.fault);
    }
    void clear_faults() { faults_.clear(); }

    const std::vector<DiskRequest>& log() const { return log_; }
    void clear_log() { log_.clear(); }
    uint64_t busy_ns() const { return busy_total_ns_; }

    // Serves one INT 13h request for drive `regs.dl()` at virtual time `now`;
    // `regs.flags` are the flags of the requester's frame. Updates `regs`
    // and returns the drive time it took.
    uint64_t serve(Registers& regs, Memory& memory, uint64_t now_ns);

private:
    uint64_t position(uint16_t cylinder, uint64_t now_ns);
    uint64_t wait_for_sector(uint8_t sector, uint64_t at_ns) const;
    void transfer(uint8_t function, Registers& regs, Memory& memory, uint64_t now_ns,
                  uint64_t& busy);
    std::size_t offset(Chs at) const;

    std::vector<uint8_t> image_;
    DisketteFormat diskette_{};
    std::map<Chs, SectorFault> faults_;
    std::vector<DiskRequest> log_;
    uint16_t cylinder_ = 0;
    bool recalibrated_ = false;
    uint64_t motor_off_at_ = 0;
    uint8_t last_status_ = 0;
    uint64_t busy_total_ns_ = 0;
};

}  // namespace emupc
