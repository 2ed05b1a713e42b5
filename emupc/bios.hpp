#pragma once
// The emulated BIOS: the BIOS data area and the services behind INT 08h
// (timer tick), 10h (teletype output), 11h, 12h, 13h (the floppy drive),
// 16h (keyboard, always empty) and 1Ah (tick count).
#include "bios_disk.hpp"
#include "cpu.hpp"
#include "memory.hpp"
#include "pic.hpp"

#include <string>

namespace emupc {

// The BIOS data area at segment 0040h: its fields' offsets there (named as
// in platform/bda.inc), and what they hold.
namespace bda {
inline constexpr uint16_t kSegment = 0x0040;
inline constexpr uint16_t kEquipment = 0x0010;      // word: the equipment list (INT 11h)
inline constexpr uint16_t kMemoryKb = 0x0013;       // word: KB of memory (INT 12h)
inline constexpr uint16_t kKeyboardFlags = 0x0017;  // byte: keyboard flags, also 0000:0417
inline constexpr uint16_t kTicks = 0x006C;          // dword: timer ticks since midnight
inline constexpr uint16_t kMidnight = 0x0070;       // byte: midnight passed since the last read
inline constexpr uint8_t kScrollLock = 0x10;        // bit of kKeyboardFlags: Scroll Lock active
inline constexpr uint32_t kTicksPerDay = 0x1800B0;
// The linear address of a field.
constexpr uint32_t address(uint16_t field) { return linear(kSegment, field); }
}  // namespace bda

class Bios {
public:
    Bios(Memory& memory, Cpu& cpu, Pic& pic, FloppyDrive& floppy);

    uint8_t keyboard_flags() const { return memory_.read8(bda::address(bda::kKeyboardFlags)); }
    void set_keyboard_flags(uint8_t v) { memory_.write8(bda::address(bda::kKeyboardFlags), v); }
    uint32_t ticks() const { return memory_.read32(bda::address(bda::kTicks)); }
    const std::string& teletype() const { return teletype_; }

    void count_tick();
    void int08(Registers& r);
    // The end of the timer interrupt: the end-of-interrupt command to the
    // controller, as INT 08h sends it once INT 1Ch has returned.
    void end_timer_interrupt();
    void int10(Registers& r);
    void int11(Registers& r);
    void int12(Registers& r);
    // Serves a disk request that the guest made at `now_ns`; returns the
    // drive time it took, which the machine lets pass.
    uint64_t int13(Registers& r, uint64_t now_ns);
    void int16(Registers& r);
    void int1a(Registers& r);

private:
    Memory& memory_;
    Cpu& cpu_;
    Pic& pic_;
    FloppyDrive& floppy_;
    std::string teletype_;
};

}  // namespace emupc
