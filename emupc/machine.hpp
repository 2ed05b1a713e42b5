#pragma once
// The emulated PC: CPU, memory, timer, interrupt controller, speaker, floppy
// drive, BIOS and DOS
// put together, and the API through which tests run the real DOS programs.
#include "bios.hpp"
#include "bios_disk.hpp"
#include "cpu.hpp"
#include "dos_memory.hpp"
#include "dos.hpp"
#include "memory.hpp"
#include "pic.hpp"
#include "speaker.hpp"
#include "timer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace emupc {

class Machine;

struct MachineOptions {
    uint64_t instructions_per_second = kXtInstructionsPerSecond;
    // A call or a run that executes more than this many instructions ran away.
    uint64_t max_instructions = 400'000'000;
};

// What a handler written in C++ sees when the guest reaches it.
struct HostCall {
    Machine& machine;
    // The registers on entry; `regs.flags` is the flags word of the caller's
    // interrupt frame, and what the handler leaves in `regs` is handed back.
    Registers regs;
    uint16_t entry_flags;  // the CPU's flags when the handler was entered
    FarPtr return_address; // of the frame on top of the stack
};
using HostHandler = std::function<void(HostCall&)>;

struct CallResult {
    Registers regs;               // as the called code handed them back, flags included
    uint64_t instructions = 0;    // guest instructions from entry to the return
    uint32_t stack_bytes = 0;     // deepest use of the caller's stack beyond the frame
    std::vector<CountRegion> regions;
};

struct RunResult {
    std::string output;        // every byte the program wrote to the console, in order
    std::string stderr_text;   // what it wrote to handle 2
    uint8_t exit_code = 0;
    EndKind end = EndKind::Normal;
    uint16_t psp = 0;
};

class Machine {
public:
    explicit Machine(MachineOptions options = {});
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Memory& memory() { return memory_; }
    Cpu& cpu() { return cpu_; }
    Timer& timer() { return timer_; }
    Pic& pic() { return pic_; }
    Speaker& speaker() { return speaker_; }
    FloppyDrive& floppy() { return floppy_; }
    Bios& bios() { return bios_; }
    Dos& dos() { return dos_; }
    DosMemory& dos_memory() { return dos_.memory_blocks(); }

    uint64_t now_ns() const { return timer_.now_ns(cpu_.executed()); }
    void set_speed(uint64_t instructions_per_second);
    void set_max_instructions(uint64_t n) { options_.max_instructions = n; }

    FarPtr vector(uint8_t n) const { return memory_.read_far(dos::vector_address(n)); }
    void set_vector(uint8_t n, FarPtr handler) { memory_.write_far(dos::vector_address(n), handler); }
    // The BIOS's or DOS's own handler of vector n.
    static FarPtr rom_vector(uint8_t n);
    std::array<FarPtr, 256> vectors() const;

    // A handler in ROM that runs C++ code, then returns with IRET.
    FarPtr host_handler(HostHandler handler);

    // Makes an interrupt request as a requester would: the frame holds
    // `in.flags`, and the handler starts with IF and TF clear. SS:SP of 0:0
    // selects a stack of the host's.
    CallResult call(uint8_t vector, Registers in, std::vector<CountRegion> regions = {});
    CallResult call_far(FarPtr handler, Registers in, std::vector<CountRegion> regions = {});

    // Runs a DOS program to its end: `command` is the program's name and
    // its command tail, e.g. "TRKSWAP 40" (the tail is " 40").
    RunResult run(const std::string& command);
    RunResult run(const std::string& program, const std::string& tail);
    // Loads a program as DOS would start it, without running it.
    Registers load(const std::string& program, const std::string& tail = "");

    // The BIOS disk service as INT 13h reaches it, the drive's time passing
    // with the ticks that fall due in it; for a handler of the host's that
    // stands in front of the BIOS and passes a request on.
    void disk_service(Registers& r);

    // Called for each call that reaches a service of the BIOS or DOS, the
    // end of the chain of handlers in front of it: before it is served
    // (`out` null) and after, when it returns to its caller. INT 08h, the
    // timer's tick, is not watched.
    using ServiceWatch = std::function<void(uint8_t vector, const Registers& in, const Registers* out)>;
    void watch_services(ServiceWatch watch) { service_watch_ = std::move(watch); }

    // Places guest code (or data) in a block of DOS memory; returns its segment.
    uint16_t place(std::span<const uint8_t> bytes);
    void write_code(uint32_t address, std::span<const uint8_t> bytes);

private:
    void rom_service(uint16_t offset);
    void serve(const std::function<void(Registers&)>& service);
    void execute();
    void take_tick();

    MachineOptions options_;
    Memory memory_;
    Cpu cpu_;
    Timer timer_;
    Pic pic_;
    Speaker speaker_;
    FloppyDrive floppy_;
    Bios bios_;
    Dos dos_;
    std::array<std::function<void(Registers&)>, 256> services_;
    std::vector<HostHandler> host_handlers_;
    ServiceWatch service_watch_;
};

}  // namespace emupc
