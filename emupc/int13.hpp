#pragma once
// The INT 13h vocabulary that the BIOS, the drive, pcsim, the tests and the
// bench share: function numbers and their names, status codes, and the
// cylinder, head and sector of a request packed into and unpacked from CX
// and DH. The DOS programs name the same facts alike in platform/disk.inc
// (int13::kRead is DISK_READ, int13::kCrc DISKST_CRC, int13::kVector
// DISK_VECTOR); tests/platform holds the two sides equal.
#include "registers.hpp"

#include <compare>
#include <cstdint>
#include <string_view>

namespace emupc {

struct Chs {
    uint16_t cylinder = 0;  // 10 bits
    uint8_t head = 0;
    uint8_t sector = 0;     // from 1
    auto operator<=>(const Chs&) const = default;
};

namespace int13 {

inline constexpr uint8_t kVector = 0x13;

// Functions (AH on entry).
inline constexpr uint8_t kReset = 0x00, kStatus = 0x01, kRead = 0x02, kWrite = 0x03,
                         kVerify = 0x04, kFormat = 0x05, kParameters = 0x08, kReadLong = 0x0A,
                         kWriteLong = 0x0B, kSeek = 0x0C, kDiskType = 0x15, kChangeLine = 0x16;

// The function's name, as pcsim's request log and the tests' case names
// write it; empty for a function not named above.
constexpr std::string_view function_name(uint8_t function) {
    switch (function) {
    case kReset: return "reset";
    case kStatus: return "status";
    case kRead: return "read";
    case kWrite: return "write";
    case kVerify: return "verify";
    case kFormat: return "format";
    case kParameters: return "params";
    case kReadLong: return "readlong";
    case kWriteLong: return "writelong";
    case kSeek: return "seek";
    case kDiskType: return "disktype";
    case kChangeLine: return "changeline";
    }
    return {};
}

// Statuses (AH on return).
inline constexpr uint8_t kOk = 0x00, kBadCommand = 0x01, kAddressMark = 0x02, kNotFound = 0x04,
                         kDiskChanged = 0x06, kDmaOverrun = 0x08, kDmaBoundary = 0x09,
                         kCrc = 0x10, kTimeout = 0x80;

// CX: cylinder bits 0-7 in CH, bits 8-9 in CL bits 6-7, the sector in CL bits 0-5.
inline constexpr uint8_t kCylHighMask = 0xC0, kSectorMask = 0x3F;
constexpr uint16_t cylinder_of(uint16_t cx) {
    return uint16_t((cx >> 8) | ((cx & kCylHighMask) << 2));
}
constexpr uint16_t pack_cx(uint16_t cylinder, uint8_t sector) {
    return uint16_t((cylinder & 0xFF) << 8 | ((cylinder >> 2) & kCylHighMask) |
                    (sector & kSectorMask));
}

// The place a request names: cylinder and sector from CX, head from DH.
inline Chs chs_of(const Registers& r) {
    return {cylinder_of(r.cx), r.dh(), uint8_t(r.cx & kSectorMask)};
}
// Writes `at` into CX and DH, leaving DL (the drive) alone.
inline void set_chs(Registers& r, Chs at) {
    r.cx = pack_cx(at.cylinder, at.sector);
    r.dx = uint16_t(at.head << 8 | (r.dx & 0xFF));
}

}  // namespace int13
}  // namespace emupc
