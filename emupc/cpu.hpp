#pragma once
// The 8086 CPU, on the Unicorn emulator in 16-bit real mode.
//
// Unicorn does not vector software interrupts through the interrupt vector
// table, so the interrupt hook does it here: push FLAGS, CS, IP, clear IF and
// TF, load CS:IP from the table. Every instruction passes a code hook that
// counts it, lets the ROM service stubs run their C++ service, and ends the
// slice when the instruction budget is spent. It also keeps the guest an
// 8086: an instruction that only later CPUs have is an error naming its
// address, PUSH SP stores what an 8086 stores, and a word operand at offset
// FFFFh (which an 8086 wraps within its segment) is an error.
#include "memory.hpp"
#include "registers.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

struct uc_struct;

namespace emupc {

enum class StopReason {
    Budget,    // the instruction budget of the slice is spent
    Transfer,  // a service moved CS:IP; resume from there
    Halt,      // the guest executed HLT
};

// Instructions counted inside one linear address range.
struct CountRegion {
    uint32_t begin = 0;
    uint32_t end = 0;
    uint64_t instructions = 0;
};

class Cpu {
public:
    using RomService = std::function<void(uint16_t rom_offset)>;
    using PortIn = std::function<uint8_t(uint16_t port)>;
    using PortOut = std::function<void(uint16_t port, uint8_t value)>;

    explicit Cpu(Memory& memory);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    Registers registers() const;
    void set_registers(const Registers& r);
    // Everything but CS, IP and the flags: what a service may write back.
    void set_data_registers(const Registers& r);
    uint16_t flags() const;
    void set_flags(uint16_t f);

    // The way into every handler: pushes an interrupt frame (the flags as
    // they stand, then `return_to`) and clears IF and TF, as INT does. The
    // caller then loads CS:IP, or transfers there from inside a service.
    void push_interrupt_frame(FarPtr return_to);
    // Where the flags word of the interrupt frame at SS:SP lies (IP and CS
    // are below it): the caller's flags, which an IRET restores.
    static uint32_t caller_flags_address(uint16_t ss, uint16_t sp) {
        return linear(ss, uint16_t(sp + 4));
    }
    // Pushes an interrupt frame for vector n and loads CS:IP from the table.
    void deliver_interrupt(uint8_t n);
    // Moves CS:IP from inside a service; the current slice ends.
    void transfer(uint16_t cs, uint16_t ip);
    void push16(uint16_t v);
    uint16_t pop16();

    // Runs until the instruction counter reaches stop_at, a service transfers
    // control, or the guest halts.
    StopReason run(uint64_t stop_at);

    uint64_t executed() const { return executed_; }
    // Ends the slice at the next instruction outside the ROM stubs: a service
    // that spent device time calls it, so that a tick falling due soon after
    // is taken on time, not at the end of a slice planned before.
    void end_slice() { stop_at_ = executed_; }
    // True once a service has moved CS:IP or the slice has ended.
    bool stopping() const { return stopped_; }
    // The one-instruction shadow after STI, MOV SS and POP SS, in which no
    // hardware interrupt may be taken.
    bool in_interrupt_shadow() const;

    void set_rom(uint32_t begin, uint32_t end, RomService service);
    void set_ports(PortIn in, PortOut out);
    // Drops translated code after the host wrote guest code.
    void flush_code(uint32_t begin, uint32_t end);

    // Software interrupts (INT n) of one vector, as the guest makes them:
    // `entry` gets the registers at the INT instruction (IP after it),
    // `exit` the registers when the instruction after it runs with the stack
    // as it was, that is when the handler has returned to the requester.
    struct InterruptWatch {
        uint8_t vector = 0;
        std::function<void(const Registers&)> entry;
        std::function<void(const Registers&)> exit;
    };
    // Adds a watch; several may watch one vector (the surface map and the
    // trace both watch INT 13h), each called in the order they were added.
    // The callbacks run inside the emulator and must not throw.
    void watch_interrupt(InterruptWatch watch) { watches_.push_back(std::move(watch)); }

    // Stack and region accounting while measuring one call.
    void start_measure(std::vector<CountRegion> regions);
    void stop_measure();
    const std::vector<CountRegion>& regions() const { return regions_; }
    uint16_t lowest_sp() const { return lowest_sp_; }

private:
    static void on_code(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static void on_interrupt(uc_struct* uc, uint32_t intno, void* self);
    static uint32_t on_in(uc_struct* uc, uint32_t port, int size, void* self);
    static void on_out(uc_struct* uc, uint32_t port, int size, uint32_t value, void* self);
    void code(uint32_t address);
    void watched_interrupt(uint8_t vector);
    void watched_return(uint32_t address);
    uint8_t check_8086(uint32_t address) const;
    void check_segment_wrap(uint32_t address, uint32_t at, uint8_t op) const;
    void stop_on_failure(uint32_t address);
    uint16_t read(int reg) const;
    void write(int reg, uint16_t v);

    Memory& memory_;
    uc_struct* uc_ = nullptr;
    uint64_t executed_ = 0;
    uint64_t stop_at_ = 0;
    bool stopped_ = false;
    StopReason reason_ = StopReason::Halt;
    uint32_t last_address_ = 0xFFFFFFFF;
    bool push_sp_done_ = false;  // the instruction just run was PUSH SP
    uint32_t rom_begin_ = 0, rom_end_ = 0;
    RomService rom_;
    std::exception_ptr failure_;
    uint16_t resume_cs_ = 0, resume_ip_ = 0;
    PortIn port_in_;
    PortOut port_out_;
    bool measuring_ = false;
    uint16_t measure_ss_ = 0;
    uint16_t lowest_sp_ = 0xFFFF;
    std::vector<CountRegion> regions_;
    struct PendingReturn {
        uint32_t address;
        uint16_t ss, sp;
        uint8_t vector;
    };
    std::vector<InterruptWatch> watches_;
    std::vector<PendingReturn> returns_;  // innermost last
};

}  // namespace emupc
