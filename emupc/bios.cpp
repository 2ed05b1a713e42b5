#include "bios.hpp"
#include "rom.hpp"

namespace emupc {

Bios::Bios(Memory& memory, Cpu& cpu, Pic& pic, FloppyDrive& floppy)
    : memory_(memory), cpu_(cpu), pic_(pic), floppy_(floppy) {
    memory_.write16(bda::address(bda::kEquipment), 0x0021);  // one diskette drive, 80x25 colour
    memory_.write16(bda::address(bda::kMemoryKb), 640);
    // The diskette parameter table: step rate and head unload, head load and
    // DMA, motor-off count, 512-byte sectors, 18 sectors, gap, data length,
    // format gap, fill byte, head settle (15 ms), motor start (4/8 s).
    const uint8_t dpt[11] = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x04};
    for (int i = 0; i < 11; ++i) memory_.write8(rom::kBase + rom::kDiskParameters + i, dpt[i]);
    memory_.write_far(0x1E * 4, {rom::kDiskParameters, rom::kSegment});
}

void Bios::count_tick() {
    uint32_t t = memory_.read32(bda::address(bda::kTicks)) + 1;
    if (t >= bda::kTicksPerDay) {
        t = 0;
        memory_.write8(bda::address(bda::kMidnight), 1);
    }
    memory_.write32(bda::address(bda::kTicks), t);
}

void Bios::int08(Registers&) {
    count_tick();
    // As the PC BIOS does, INT 08h calls the user tick INT 1Ch first and ends
    // the interrupt after it: IRQ 0 stays in service while a user tick
    // handler runs, so one that enables interrupts or runs long is not
    // entered again by the next tick, which waits in the request register.
    // Programs that hook INT 1Ch rely on that. When no program hooked it the
    // end of interrupt goes out at once; else INT 1Ch returns to the stub
    // that sends it and then ends INT 08h with its IRET.
    FarPtr user = memory_.read_far(0x1C * 4);
    if (user == FarPtr{uint16_t(rom::kVectorStubs + 0x1C), rom::kSegment}) {
        end_timer_interrupt();
        return;
    }
    cpu_.push_interrupt_frame({rom::kTimerEnd, rom::kSegment});
    cpu_.transfer(user.segment, user.offset);
}

void Bios::end_timer_interrupt() {
    pic_.out(Pic::kPortCommand, Pic::kNonSpecificEoi);
    cpu_.end_slice();  // a tick that waited for the end is taken next
}

void Bios::int10(Registers& r) {
    if (r.ah() == 0x0E) teletype_.push_back(char(r.al()));
}

void Bios::int11(Registers& r) { r.ax = memory_.read16(bda::address(bda::kEquipment)); }

void Bios::int12(Registers& r) { r.ax = memory_.read16(bda::address(bda::kMemoryKb)); }

uint64_t Bios::int13(Registers& r, uint64_t now_ns) {
    bool parameters = r.ah() == int13::kParameters && r.dl() == 0;
    uint64_t busy = floppy_.serve(r, memory_, now_ns);
    // The drive's parameters come with ES:DI at its diskette parameter table.
    if (parameters && !r.carry()) {
        r.es = rom::kSegment;
        r.di = rom::kDiskParameters;
    }
    // The diskette service enables interrupts while it waits for the drive
    // and returns with RET 2, so its caller gets them enabled.
    r.flags |= flag::IF;
    return busy;
}

void Bios::int16(Registers& r) {
    if (r.ah() == 0x01 || r.ah() == 0x11) r.flags |= flag::ZF;  // no key waiting
    else if (r.ah() == 0x02) r.set_al(memory_.read8(bda::address(bda::kKeyboardFlags)));
    else r.ax = 0x011B;  // Esc, so that a program waiting for a key goes on
}

void Bios::int1a(Registers& r) {
    if (r.ah() != 0x00) return;
    uint32_t t = memory_.read32(bda::address(bda::kTicks));
    r.cx = uint16_t(t >> 16);
    r.dx = uint16_t(t);
    r.set_al(memory_.read8(bda::address(bda::kMidnight)));
    memory_.write8(bda::address(bda::kMidnight), 0);
}

}  // namespace emupc
