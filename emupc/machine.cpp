#include "machine.hpp"
#include "guest_error.hpp"
#include "int13.hpp"
#include "rom.hpp"

namespace emupc {
namespace {
constexpr uint64_t kPendingTickSlice = 32;
constexpr uint8_t kTimerVector = 0x08;
}  // namespace

Machine::Machine(MachineOptions options)
    : options_(options),
      cpu_(memory_),
      timer_(options.instructions_per_second),
      speaker_([this] { return now_ns(); }),
      bios_(memory_, cpu_, pic_, floppy_),
      dos_(memory_, cpu_) {
    uint8_t* rom = memory_.data() + rom::kBase;
    rom[rom::kIret] = rom::kOpIret;
    rom[rom::kHostReturn] = rom::kOpHlt;
    rom[rom::kBreakReturn] = rom::kOpHlt;
    rom[rom::kCriticalReturn] = rom::kOpHlt;
    rom[rom::kTimerEnd] = rom::kOpIret;
    for (int n = 0; n < 256; ++n) {
        rom[rom::kVectorStubs + n] = rom::kOpIret;
        rom[rom::kHostHandlers + n] = rom::kOpIret;
        if (n != 0x1E) set_vector(uint8_t(n), rom_vector(uint8_t(n)));
    }
    set_vector(dos::vec::kTerminateAddress, {rom::kHostReturn, rom::kSegment});

    services_[0x00] = [this](Registers& r) {
        FarPtr at = memory_.read_far(linear(r.ss, r.sp));
        throw GuestError("divide overflow (INT 00h) in the guest, returning to " +
                         where(at.segment, at.offset));
    };
    services_[kTimerVector] = [this](Registers& r) { bios_.int08(r); };
    services_[0x10] = [this](Registers& r) { bios_.int10(r); };
    services_[0x11] = [this](Registers& r) { bios_.int11(r); };
    services_[0x12] = [this](Registers& r) { bios_.int12(r); };
    services_[int13::kVector] = [this](Registers& r) { disk_service(r); };
    services_[0x16] = [this](Registers& r) { bios_.int16(r); };
    services_[0x1A] = [this](Registers& r) { bios_.int1a(r); };
    services_[dos::vec::kProgramEnd] = [this](Registers& r) { dos_.int20(r); };
    services_[dos::vec::kDos] = [this](Registers& r) { dos_.int21(r); };
    services_[dos::vec::kCtrlBreak] = [this](Registers& r) { dos_.default_int23(r); };
    services_[dos::vec::kCriticalError] = [this](Registers& r) { dos_.default_int24(r); };
    services_[dos::vec::kKeepResident] = [this](Registers& r) { dos_.int27(r); };
    services_[dos::vec::kFastConsole] = [this](Registers& r) { dos_.int29(r); };

    cpu_.set_rom(rom::kBase, rom::kBase + rom::kEnd, [this](uint16_t off) { rom_service(off); });
    cpu_.set_ports(
        [this](uint16_t port) -> uint8_t {
            if (pic_.owns(port)) return pic_.in(port);
            if (port == Timer::kPortChannel0) return timer_.read_count(cpu_.executed());
            return speaker_.owns(port) ? speaker_.in(port) : 0xFF;
        },
        [this](uint16_t port, uint8_t v) {
            if (pic_.owns(port)) {
                pic_.out(port, v);
                // An unmask or an end of interrupt may free a waiting tick:
                // it is taken after this instruction, as on the real chip.
                cpu_.end_slice();
            } else if (port == Timer::kPortChannel0) {
                timer_.write_count(v, cpu_.executed());
                cpu_.end_slice();  // the next tick moved
            } else if (port == Speaker::kPortMode && (v >> 6) == 0) {
                timer_.control(v, cpu_.executed());
                cpu_.end_slice();
            } else if (speaker_.owns(port)) {
                speaker_.out(port, v);
            }
        });
}

FarPtr Machine::rom_vector(uint8_t n) { return {uint16_t(rom::kVectorStubs + n), rom::kSegment}; }

std::array<FarPtr, 256> Machine::vectors() const {
    std::array<FarPtr, 256> v;
    for (int n = 0; n < 256; ++n) v[n] = vector(uint8_t(n));
    return v;
}

void Machine::set_speed(uint64_t ips) { timer_.set_instructions_per_second(ips, cpu_.executed()); }

FarPtr Machine::host_handler(HostHandler handler) {
    if (host_handlers_.size() >= rom::kHostHandlerCount)
        throw std::length_error("no room for another host handler");
    host_handlers_.push_back(std::move(handler));
    return {uint16_t(rom::kHostHandlers + host_handlers_.size() - 1), rom::kSegment};
}

// Runs a service with the caller's frame flags in `r.flags`, then hands the
// registers back and writes the flags into the frame for the stub's IRET.
void Machine::serve(const std::function<void(Registers&)>& service) {
    Registers r = cpu_.registers();
    uint32_t frame_flags = Cpu::caller_flags_address(r.ss, r.sp);
    r.flags = memory_.read16(frame_flags);
    service(r);
    if (cpu_.stopping()) return;  // the service moved CS:IP itself
    cpu_.set_data_registers(r);
    memory_.write16(frame_flags, r.flags);
}

void Machine::rom_service(uint16_t off) {
    if (off == rom::kBreakReturn) {
        dos_.break_return();
    } else if (off == rom::kCriticalReturn) {
        dos_.critical_return();
    } else if (off == rom::kTimerEnd) {
        bios_.end_timer_interrupt();
    } else if (off >= rom::kVectorStubs && off < rom::kVectorStubs + 256) {
        uint8_t n = uint8_t(off - rom::kVectorStubs);
        auto& service = services_[n];
        if (!service) return;
        if (!service_watch_ || n == kTimerVector) {
            serve(service);
            return;
        }
        serve([&](Registers& r) {
            Registers in = r;
            service_watch_(n, in, nullptr);
            service(r);
            if (!cpu_.stopping()) service_watch_(n, in, &r);
        });
    } else if (off >= rom::kHostHandlers && off < rom::kHostHandlers + host_handlers_.size()) {
        HostHandler& h = host_handlers_[off - rom::kHostHandlers];
        Registers entry = cpu_.registers();
        serve([&](Registers& r) {
            HostCall call{*this, r, entry.flags, memory_.read_far(linear(r.ss, r.sp))};
            h(call);
            r = call.regs;
        });
    }
}

// Each tick that falls due raises IRQ 0; the controller keeps one request,
// so ticks that fall due while it waits are lost, as on a PC. The request is
// delivered when the controller lets it through and the CPU takes interrupts.
void Machine::disk_service(Registers& r) {
    uint64_t busy = bios_.int13(r, now_ns());
    timer_.advance(busy);
    cpu_.end_slice();
    // The BIOS waits for the drive with interrupts enabled, so the ticks that
    // fall in that time are counted while the request is under way, not
    // handed to the guest in a burst after it. While the controller holds
    // IRQ 0 back (masked, or in service: a request made from the tick) they
    // are not counted: the first waits in the request register.
    while (timer_.tick_due(cpu_.executed())) {
        timer_.tick_taken();
        if (pic_.accepts(Pic::kTimerIrq)) bios_.count_tick();
        else pic_.raise(Pic::kTimerIrq);
    }
}

void Machine::take_tick() {
    while (timer_.tick_due(cpu_.executed())) {
        timer_.tick_taken();
        pic_.raise(Pic::kTimerIrq);
    }
    if (!(cpu_.flags() & flag::IF) || cpu_.in_interrupt_shadow()) return;
    if (auto irq = pic_.deliverable()) cpu_.deliver_interrupt(pic_.acknowledge(*irq));
}

void Machine::execute() {
    uint64_t limit = cpu_.executed() + options_.max_instructions;
    // Time spent halted counts as the instructions it would have run, so an
    // idle `sti; hlt` loop runs away as soon as a busy `jmp $` does.
    uint64_t idle = 0;
    for (;;) {
        if (cpu_.executed() + idle >= limit) {
            Registers r = cpu_.registers();
            throw GuestError("the guest ran away: more than " +
                             std::to_string(options_.max_instructions) +
                             " instructions without returning, now at " + where(r.cs, r.ip));
        }
        take_tick();
        // A request that waits only for the CPU (interrupts disabled) is
        // looked at again after a short slice; one that waits for the
        // controller (masked, or one in service) when the guest writes to
        // the controller, which ends the slice.
        uint64_t next = timer_.next_tick_at(cpu_.executed());
        if (pic_.deliverable()) next = std::min(next, cpu_.executed() + kPendingTickSlice);
        uint64_t stop = std::min(limit - idle, next);
        StopReason why = cpu_.run(stop);
        if (why == StopReason::Halt) {
            Registers r = cpu_.registers();
            if (r.cs == rom::kSegment && r.ip == rom::kHostReturn + 1) return;
            uint16_t at = uint16_t(r.ip - 1);
            if (!(r.flags & flag::IF))
                throw GuestError("the guest halted with interrupts disabled at " + where(r.cs, at));
            if (!pic_.accepts(Pic::kTimerIrq))
                throw GuestError("the guest halted at " + where(r.cs, at) +
                                 " with the timer's IRQ 0 " +
                                 ((pic_.mask() & 1) ? "masked at port 21h"
                                                    : "in service (no end of interrupt yet)") +
                                 ": no interrupt can wake it");
            idle += timer_.next_tick_at(cpu_.executed()) - cpu_.executed();
            timer_.skip_to_next_tick(cpu_.executed());
        }
    }
}

CallResult Machine::call(uint8_t n, Registers in, std::vector<CountRegion> regions) {
    return call_far(vector(n), in, std::move(regions));
}

CallResult Machine::call_far(FarPtr handler, Registers in, std::vector<CountRegion> regions) {
    if (in.ss == 0 && in.sp == 0) {
        in.ss = Dos::kHostStackSegment;
        in.sp = Dos::kHostStackTop;
    }
    in.cs = rom::kSegment;
    in.ip = rom::kHostReturn;
    cpu_.set_registers(in);
    cpu_.push_interrupt_frame({rom::kHostReturn, rom::kSegment});
    Registers start = cpu_.registers();
    start.cs = handler.segment;
    start.ip = handler.offset;
    cpu_.set_registers(start);
    cpu_.start_measure(std::move(regions));
    uint64_t before = cpu_.executed();
    try {
        execute();
    } catch (...) {
        cpu_.stop_measure();
        throw;
    }
    cpu_.stop_measure();
    CallResult result;
    result.regs = cpu_.registers();
    result.instructions = cpu_.executed() - before - 1;  // not the host's HLT
    result.stack_bytes = uint32_t(start.sp - cpu_.lowest_sp());
    result.regions = cpu_.regions();
    for (auto& r : result.regions)
        if (r.begin <= rom::kBase + rom::kHostReturn && rom::kBase + rom::kHostReturn < r.end)
            --r.instructions;
    return result;
}

Registers Machine::load(const std::string& program, const std::string& tail) {
    return dos_.load(program, tail);
}

RunResult Machine::run(const std::string& command) {
    auto blank = command.find(' ');
    if (blank == std::string::npos) return run(command, "");
    return run(command.substr(0, blank), command.substr(blank));
}

RunResult Machine::run(const std::string& program, const std::string& tail) {
    std::size_t out0 = dos_.console().size(), err0 = dos_.stderr_text().size();
    dos_.clear_top_end();
    dos_.start(program, tail);
    execute();
    auto end = dos_.top_end();
    if (!end) throw GuestError(program + " handed control back to the host without ending");
    return {dos_.console().substr(out0), dos_.stderr_text().substr(err0), end->code, end->kind,
            end->psp};
}

uint16_t Machine::place(std::span<const uint8_t> bytes) {
    DosResult r =
        dos_memory().allocate(uint16_t((bytes.size() + 15) / 16 + 1), dos::mcb::kOwnerDos);
    if (!r.ok()) throw std::runtime_error("no DOS memory left to place guest code");
    write_code(linear(r.value, 0), bytes);
    return r.value;
}

void Machine::write_code(uint32_t address, std::span<const uint8_t> bytes) {
    memory_.write(address, bytes);
    cpu_.flush_code(address & ~0xFFFu, (address + uint32_t(bytes.size()) + 0xFFF) & ~0xFFFu);
}

}  // namespace emupc
