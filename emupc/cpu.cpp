#include "cpu.hpp"
#include "guest_error.hpp"

#include <unicorn/unicorn.h>

#include <array>
#include <utility>

namespace emupc {
namespace {

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

constexpr uint8_t kOpPushSp = 0x54;
constexpr uint8_t kOpMovFromSeg = 0x8C, kOpMovToSeg = 0x8E;

// First opcode bytes that the 8086 does not have: Unicorn runs them as a 386
// would, where an 8086 does something else (60h-6Fh are the conditional
// jumps again, 0Fh is POP CS, C0h/C1h/C8h/C9h are RET variants, F1h is a
// LOCK prefix).
constexpr std::array<bool, 256> not_8086() {
    std::array<bool, 256> t{};
    t[0x0F] = true;
    for (int op = 0x60; op <= 0x6F; ++op) t[op] = true;
    t[0xC0] = t[0xC1] = t[0xC8] = t[0xC9] = t[0xF1] = true;
    return t;
}
constexpr std::array<bool, 256> kNot8086 = not_8086();

// The registers of Registers by Unicorn's names: those that place the code
// and the stack, and the data registers, in the order they are written.
struct RegisterField {
    int id;
    uint16_t Registers::*field;
};
constexpr RegisterField kPlaceRegisters[] = {
    {UC_X86_REG_CS, &Registers::cs}, {UC_X86_REG_SS, &Registers::ss},
    {UC_X86_REG_SP, &Registers::sp}, {UC_X86_REG_IP, &Registers::ip}};
constexpr RegisterField kDataRegisters[] = {
    {UC_X86_REG_DS, &Registers::ds}, {UC_X86_REG_ES, &Registers::es},
    {UC_X86_REG_AX, &Registers::ax}, {UC_X86_REG_BX, &Registers::bx},
    {UC_X86_REG_CX, &Registers::cx}, {UC_X86_REG_DX, &Registers::dx},
    {UC_X86_REG_SI, &Registers::si}, {UC_X86_REG_DI, &Registers::di},
    {UC_X86_REG_BP, &Registers::bp}};

// Bytes of memory that an instruction with a ModR/M byte reads or writes
// through it, when the operand is in memory: 2 for a word, 4 for a far
// pointer, 0 for byte operands and for LEA, which touches no memory.
constexpr std::array<uint8_t, 256> modrm_operand_bytes() {
    std::array<uint8_t, 256> t{};
    for (int op = 0x00; op < 0x40; op += 8) t[op + 1] = t[op + 3] = 2;  // ALU r/m16
    t[0x81] = t[0x83] = t[0x85] = t[0x87] = t[0x89] = t[0x8B] = 2;
    t[0x8C] = t[0x8E] = t[0x8F] = t[0xC7] = t[0xD1] = t[0xD3] = t[0xF7] = t[0xFF] = 2;
    t[0xC4] = t[0xC5] = 4;                                                 // LES, LDS
    return t;
}
constexpr std::array<uint8_t, 256> kModrmOperandBytes = modrm_operand_bytes();
constexpr uint8_t kOpGroupFF = 0xFF, kOpMovAxMem = 0xA1, kOpMovMemAx = 0xA3;

constexpr bool is_prefix(uint8_t op) {
    return op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E || op == 0xF0 || op == 0xF2 ||
           op == 0xF3;
}

}  // namespace

Cpu::Cpu(Memory& memory) : memory_(memory) {
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "uc_open");
    try {
        // The first 64 KiB appear again above 1 MiB, so FFFF:0010 and up wrap.
        check(uc_mem_map_ptr(uc_, 0, kMemorySize, UC_PROT_ALL, memory_.data()), "map memory");
        check(uc_mem_map_ptr(uc_, kMemorySize, kWrapSize, UC_PROT_ALL, memory_.data()), "map wrap");
        uc_hook h;
        check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&Cpu::on_code), this, 1, 0),
              "code hook");
        check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&Cpu::on_interrupt), this, 1,
                          0),
              "interrupt hook");
        check(uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&Cpu::on_in), this, 1, 0,
                          UC_X86_INS_IN),
              "in hook");
        check(uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&Cpu::on_out), this, 1, 0,
                          UC_X86_INS_OUT),
              "out hook");
    } catch (...) {
        uc_close(uc_);
        throw;
    }
}

Cpu::~Cpu() { uc_close(uc_); }

uint16_t Cpu::read(int reg) const {
    uint16_t v = 0;
    uc_reg_read(uc_, reg, &v);
    return v;
}

void Cpu::write(int reg, uint16_t v) { uc_reg_write(uc_, reg, &v); }

Registers Cpu::registers() const {
    Registers r;
    for (const RegisterField& f : kPlaceRegisters) r.*f.field = read(f.id);
    for (const RegisterField& f : kDataRegisters) r.*f.field = read(f.id);
    r.flags = flags();
    return r;
}

void Cpu::set_registers(const Registers& r) {
    for (const RegisterField& f : kPlaceRegisters) write(f.id, r.*f.field);
    set_data_registers(r);
    set_flags(r.flags);
}

void Cpu::set_data_registers(const Registers& r) {
    for (const RegisterField& f : kDataRegisters) write(f.id, r.*f.field);
}

uint16_t Cpu::flags() const {
    uint32_t f = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &f);
    return uint16_t(f);
}

void Cpu::set_flags(uint16_t f) {
    uint32_t v = flag::as_kept(f);
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &v);
}

void Cpu::push16(uint16_t v) {
    uint16_t sp = uint16_t(read(UC_X86_REG_SP) - 2);
    write(UC_X86_REG_SP, sp);
    memory_.write16(linear(read(UC_X86_REG_SS), sp), v);
}

uint16_t Cpu::pop16() {
    uint16_t sp = read(UC_X86_REG_SP);
    uint16_t v = memory_.read16(linear(read(UC_X86_REG_SS), sp));
    write(UC_X86_REG_SP, uint16_t(sp + 2));
    return v;
}

void Cpu::push_interrupt_frame(FarPtr return_to) {
    uint16_t f = flag::as_kept(flags());
    push16(f);
    push16(return_to.segment);
    push16(return_to.offset);
    set_flags(f & ~(flag::IF | flag::TF));
}

void Cpu::deliver_interrupt(uint8_t n) {
    push_interrupt_frame({read(UC_X86_REG_IP), read(UC_X86_REG_CS)});
    FarPtr v = memory_.read_far(uint32_t(n) * 4);
    write(UC_X86_REG_CS, v.segment);
    write(UC_X86_REG_IP, v.offset);
}

void Cpu::transfer(uint16_t cs, uint16_t ip) {
    // IP written inside a code hook does not stick: it is written again once
    // the emulator has stopped.
    write(UC_X86_REG_CS, cs);
    write(UC_X86_REG_IP, ip);
    resume_cs_ = cs;
    resume_ip_ = ip;
    stopped_ = true;
    reason_ = StopReason::Transfer;
    uc_emu_stop(uc_);
}

bool Cpu::in_interrupt_shadow() const {
    if (last_address_ == 0xFFFFFFFF) return false;
    uint8_t op = memory_.read8(last_address_);
    if (op == 0xFB || op == 0x17) return true;  // STI, POP SS
    if (op == 0x8E) return ((memory_.read8(last_address_ + 1) >> 3) & 7) == 2;  // MOV SS, r/m
    return false;
}

void Cpu::on_code(uc_struct*, uint64_t address, uint32_t, void* self) {
    static_cast<Cpu*>(self)->code(uint32_t(address));
}

// The first instruction-set check of an instruction, made before it runs:
// the opcode after any prefixes. Returns the opcode, or throws when the
// 8086 does not have it (MOV to or from segment register 4-7, FS and GS
// on a 386, counts too).
uint8_t Cpu::check_8086(uint32_t address) const {
    uint32_t at = address;
    uint8_t op = memory_.read8(at);
    for (int n = 0; n < 4 && is_prefix(op); ++n) op = memory_.read8(++at);
    bool bad = kNot8086[op];
    if ((op == kOpMovFromSeg || op == kOpMovToSeg) && ((memory_.read8(at + 1) >> 3) & 7) > 3)
        bad = true;
    if (bad) {
        uint16_t cs = read(UC_X86_REG_CS);
        throw GuestError("the guest ran an instruction that the 8086 does not have (opcode " +
                         hex(op, 2) + "h) at " + where(cs, uint16_t(address - (uint32_t(cs) << 4))));
    }
    check_segment_wrap(address, at, op);
    return op;
}

// An 8086 wraps an operand that starts near offset FFFFh around to offset 0
// of the same segment; Unicorn reads on past the segment's end, and a memory
// hook on every access to put that right would cost more than the whole
// emulation. Such an access is rare and always a guest's mistake, so it is
// reported instead. `at` is the opcode's address after any prefixes.
void Cpu::check_segment_wrap(uint32_t address, uint32_t at, uint8_t op) const {
    uint32_t offset = 0;
    uint8_t bytes = 0;
    if (op == kOpMovAxMem || op == kOpMovMemAx) {
        offset = memory_.read16(at + 1);
        bytes = 2;
    } else if (kModrmOperandBytes[op]) {
        uint8_t modrm = memory_.read8(at + 1);
        uint8_t mod = modrm >> 6, rm = modrm & 7, reg = (modrm >> 3) & 7;
        if (mod == 3) return;  // a register operand
        bytes = kModrmOperandBytes[op];
        if (op == kOpGroupFF && (reg == 3 || reg == 5)) bytes = 4;  // far CALL, far JMP
        static constexpr int kBase[8] = {UC_X86_REG_BX, UC_X86_REG_BX, UC_X86_REG_BP,
                                         UC_X86_REG_BP, UC_X86_REG_SI, UC_X86_REG_DI,
                                         UC_X86_REG_BP, UC_X86_REG_BX};
        static constexpr int kIndex[4] = {UC_X86_REG_SI, UC_X86_REG_DI, UC_X86_REG_SI,
                                          UC_X86_REG_DI};
        if (mod == 0 && rm == 6) {
            offset = memory_.read16(at + 2);
        } else {
            offset = read(kBase[rm]);
            if (rm < 4) offset += read(kIndex[rm]);
            if (mod == 1) offset += uint32_t(int8_t(memory_.read8(at + 2)));
            else if (mod == 2) offset += memory_.read16(at + 2);
        }
        offset &= 0xFFFF;
    } else {
        return;
    }
    if (offset + bytes <= 0x10000) return;
    uint16_t cs = read(UC_X86_REG_CS);
    throw GuestError("the guest accessed " + std::to_string(bytes) + " bytes at offset " +
                     hex(offset) + "h, which an 8086 wraps within the segment and this " +
                     "emulator does not, at " + where(cs, uint16_t(address - (uint32_t(cs) << 4))));
}

// Inside the code hook: keeps the exception in flight (it must not unwind
// through the emulator's C code) and stops at `address`; run() throws it.
void Cpu::stop_on_failure(uint32_t address) {
    failure_ = std::current_exception();
    stopped_ = true;
    reason_ = StopReason::Transfer;
    resume_cs_ = read(UC_X86_REG_CS);
    resume_ip_ = uint16_t(address - (uint32_t(resume_cs_) << 4));
    uc_emu_stop(uc_);
}

void Cpu::code(uint32_t address) {
    if (push_sp_done_) {
        // PUSH SP ran as on a 386, which stores SP as it was before the
        // push; an 8086 stores it as it is after, so the word is put right.
        push_sp_done_ = false;
        uint16_t sp = read(UC_X86_REG_SP);
        memory_.write16(linear(read(UC_X86_REG_SS), sp), sp);
    }
    if (stopped_) return;
    bool rom = address >= rom_begin_ && address < rom_end_;
    if (rom && rom_) {
        // IP read inside a hook is unreliable; the offset comes from the address.
        try {
            rom_(uint16_t(address - rom_begin_));
        } catch (...) {
            stop_on_failure(address);
            return;
        }
        if (stopped_) return;
    } else if (executed_ >= stop_at_ && !in_interrupt_shadow()) {
        // A ROM stub never ends a slice: resuming there would run its service twice.
        stopped_ = true;
        reason_ = StopReason::Budget;
        // IP read after a stop from a code hook can be wrong; the hook's
        // address is the instruction to resume at.
        resume_cs_ = read(UC_X86_REG_CS);
        resume_ip_ = uint16_t(address - (uint32_t(resume_cs_) << 4));
        uc_emu_stop(uc_);
        return;
    }
    if (!rom) {
        try {
            push_sp_done_ = check_8086(address) == kOpPushSp;
        } catch (...) {
            stop_on_failure(address);
            return;
        }
    }
    if (!returns_.empty() && returns_.back().address == address) watched_return(address);
    ++executed_;
    last_address_ = address;
    if (measuring_) {
        if (read(UC_X86_REG_SS) == measure_ss_) {
            uint16_t sp = read(UC_X86_REG_SP);
            if (sp < lowest_sp_) lowest_sp_ = sp;
        }
        for (auto& r : regions_)
            if (address >= r.begin && address < r.end) ++r.instructions;
    }
}

void Cpu::on_interrupt(uc_struct*, uint32_t intno, void* self) {
    auto* cpu = static_cast<Cpu*>(self);
    for (const InterruptWatch& w : cpu->watches_)
        if (w.vector == intno) {
            cpu->watched_interrupt(uint8_t(intno));
            break;
        }
    cpu->deliver_interrupt(uint8_t(intno));
}

void Cpu::watched_interrupt(uint8_t vector) {
    constexpr std::size_t kMaxNesting = 64;
    Registers r = registers();
    // A request at the same stack depth as one still pending means that one
    // never came back to its return address (its program ended inside it).
    while (!returns_.empty() && returns_.back().ss == r.ss && returns_.back().sp <= r.sp)
        returns_.pop_back();
    if (returns_.size() >= kMaxNesting) returns_.erase(returns_.begin());
    returns_.push_back({linear(r.cs, r.ip), r.ss, r.sp, vector});
    for (const InterruptWatch& w : watches_)
        if (w.vector == vector && w.entry) w.entry(r);
}

void Cpu::watched_return(uint32_t address) {
    Registers r = registers();
    const PendingReturn& back = returns_.back();
    if (r.ss != back.ss || r.sp != back.sp) return;  // the same code reached from elsewhere
    uint8_t vector = back.vector;
    returns_.pop_back();
    r.ip = uint16_t(address - (uint32_t(r.cs) << 4));  // IP read inside a hook is unreliable
    for (const InterruptWatch& w : watches_)
        if (w.vector == vector && w.exit) w.exit(r);
}

// A device that refuses what the guest did stops the run at the IN or OUT
// instruction (the last one the code hook saw), as a failing service does.
uint32_t Cpu::on_in(uc_struct*, uint32_t port, int, void* self) {
    auto* cpu = static_cast<Cpu*>(self);
    try {
        return cpu->port_in_ ? cpu->port_in_(uint16_t(port)) : 0xFF;
    } catch (...) {
        cpu->stop_on_failure(cpu->last_address_);
        return 0xFF;
    }
}

void Cpu::on_out(uc_struct*, uint32_t port, int, uint32_t value, void* self) {
    auto* cpu = static_cast<Cpu*>(self);
    try {
        if (cpu->port_out_) cpu->port_out_(uint16_t(port), uint8_t(value));
    } catch (...) {
        cpu->stop_on_failure(cpu->last_address_);
    }
}

StopReason Cpu::run(uint64_t stop_at) {
    stop_at_ = stop_at;
    stopped_ = false;
    Registers r = registers();
    // `until` is compiled into translated blocks: always the same address that is never reached.
    uc_err err = uc_emu_start(uc_, linear(r.cs, r.ip), 0xFFFFFFFF, 0, 0);
    if (err != UC_ERR_OK) {
        Registers now = registers();
        throw GuestError(std::string("guest fault (") + uc_strerror(err) + ") at " +
                         where(now.cs, now.ip));
    }
    if (stopped_) {
        write(UC_X86_REG_CS, resume_cs_);
        write(UC_X86_REG_IP, resume_ip_);
    }
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    if (!stopped_) return StopReason::Halt;
    return reason_;
}

void Cpu::set_rom(uint32_t begin, uint32_t end, RomService service) {
    rom_begin_ = begin;
    rom_end_ = end;
    rom_ = std::move(service);
}

void Cpu::set_ports(PortIn in, PortOut out) {
    port_in_ = std::move(in);
    port_out_ = std::move(out);
}

void Cpu::flush_code(uint32_t begin, uint32_t end) { uc_ctl_remove_cache(uc_, begin, end); }

void Cpu::start_measure(std::vector<CountRegion> regions) {
    measuring_ = true;
    measure_ss_ = read(UC_X86_REG_SS);
    lowest_sp_ = read(UC_X86_REG_SP);
    regions_ = std::move(regions);
}

void Cpu::stop_measure() { measuring_ = false; }

}  // namespace emupc
