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

namespace bda {
inline constexpr uint32_t kEquipment = 0x410;
inline constexpr uint32_t kMemoryKb = 0x413;
inline constexpr uint32_t kKeyboardFlags = 0x417;
inline constexpr uint32_t kTicks = 0x46C;
inline constexpr uint32_t kMidnight = 0x470;
inline constexpr uint8_t kScrollLock = 0x10;
inline constexpr uint32_t kTicksPerDay = 0x1800B0;
}  // namespace bda

class Bios {
public:
    Bios(Memory& memory, Cpu& cpu, Pic& pic, FloppyDrive& floppy);

    uint8_t keyboard_flags() const { return memory_.read8(bda::kKeyboardFlags); }
    void set_keyboard_flags(uint8_t v) { memory_.write8(bda::kKeyboardFlags, v); }
    uint32_t ticks() const { return memory_.read32(bda::kTicks); }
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
