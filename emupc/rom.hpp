#pragma once
// Layout of the ROM segment F000h, where the emulated BIOS and DOS keep the
// stubs through which the guest reaches their C++ services. Each stub is an
// IRET that a code hook runs the service in front of; a service that hands
// back carry writes it into the flags word of the caller's frame.
#include <cstdint>

namespace emupc::rom {

inline constexpr uint16_t kSegment = 0xF000;
inline constexpr uint32_t kBase = uint32_t(kSegment) << 4;

inline constexpr uint16_t kIret = 0x0000;         // a plain IRET, no service
inline constexpr uint16_t kHostReturn = 0x0001;   // HLT: the guest handed control back to the host
inline constexpr uint16_t kBreakReturn = 0x0002;  // where the guest's INT 23h handler returns to
inline constexpr uint16_t kCriticalReturn = 0x0003;  // where the guest's INT 24h handler returns to
inline constexpr uint16_t kTimerEnd = 0x0004;     // INT 1Ch returns here: end of interrupt, IRET
inline constexpr uint16_t kVectorStubs = 0x0100;  // + n: the default handler of vector n
inline constexpr uint16_t kHostHandlers = 0x0200; // + k: handler k written in C++ by a test
inline constexpr uint16_t kHostHandlerCount = 0x0100;
inline constexpr uint16_t kDiskParameters = 0x0300;  // the diskette parameter table (11 bytes)
inline constexpr uint16_t kEnd = 0x0400;

inline constexpr uint8_t kOpIret = 0xCF;
inline constexpr uint8_t kOpHlt = 0xF4;

}  // namespace emupc::rom
