#include "dos.hpp"
#include "guest_error.hpp"
#include "rom.hpp"

namespace emupc {
using namespace dos;
namespace {

// An INT instruction's length: a caller's return address less this is the
// instruction that made the call.
constexpr uint16_t kIntBytes = 2;
// INT 21h 06h with DL FFh asks for input instead of writing.
constexpr uint8_t kDirectInput = 0xFF;
// How far INT 21h 09h looks for the "$" that ends its text: one segment.
constexpr uint32_t kPrintLimit = 0x10000;
constexpr uint8_t kPrintEnd = '$';
// The drives this DOS reports: five drive letters (A: to E:), C: current.
constexpr uint8_t kDriveLetters = 5;
constexpr uint8_t kDriveC = 2;
constexpr uint8_t kSubfunctionFailed = 0xFF;  // AL from a subfunction this DOS lacks
// INT 21h 4400h's answer for the console, as DOS gives it for CON: a
// character device (bit 7), standard input and output (bits 0 and 1),
// written through INT 29h (bit 4), and bits 6 and 15 as DOS sets them.
constexpr uint16_t kConsoleDeviceInfo = 0x80D3;
// The longest DOS path that INT 21h 4Bh reads.
constexpr std::size_t kPathLimit = 128;
// The first DOS with INT 21h 62h (get PSP).
constexpr uint8_t kFirstWithGetPsp = 3;
// A handler that ends with RETF leaves the frame's flags word on the stack.
constexpr uint16_t kFlagsWordBytes = 2;

}  // namespace

Dos::Dos(Memory& memory, Cpu& cpu)
    : memory_(memory),
      cpu_(cpu),
      blocks_(memory, kFirstMcb, kMemoryEnd),
      processes_(memory, cpu, blocks_, folders_) {}

void Dos::start(const std::string& name, const std::string& tail) {
    cpu_.set_registers(processes_.load(name, tail));
}

void Dos::output(uint8_t c, bool to_stderr) {
    console_.push_back(char(c));
    if (to_stderr) stderr_.push_back(char(c));
}

// The program ends, or ends and stays resident: a Ctrl-C or critical error
// that interrupted one of its calls ends with it.
void Dos::end(uint8_t code, EndKind kind) {
    pending_.reset();
    processes_.terminate(code, kind);
}

void Dos::keep(uint16_t paragraphs, uint8_t code) {
    pending_.reset();
    processes_.keep_resident(paragraphs, code);
}

// Where the caller's INT instruction returns to.
FarPtr Dos::caller_of(const Registers& r) const { return memory_.read_far(linear(r.ss, r.sp)); }

// A call that fails: carry set, AX the DOS error code.
void Dos::fail(Registers& r, uint16_t error) {
    r.ax = error;
    r.set_carry(true);
}

// The job file table entry of the handle in BX, or null when BX is no open
// handle of the current program; then the call has failed with "invalid
// handle".
uint8_t* Dos::open_handle(Registers& r) {
    uint8_t* entry = processes_.handle_entry(r.bx);
    if (entry && *entry != psp::kClosed) return entry;
    fail(r, error::kInvalidHandle);
    return nullptr;
}

// ---- INT 21h ----

void Dos::int21(Registers& r) {
    uint8_t function = r.ah();
    DosFaults::Met met = faults_.at_call(function, caller_of(r));
    if (!dos1()) processes_.keep_caller_stack(function, r);
    switch (met.fault) {
    case DosFaults::Fault::CtrlC: call_ctrl_c_handler(r); return;
    case DosFaults::Fault::CriticalError: call_critical_error_handler(r); return;
    case DosFaults::Fault::FailedCall: fail(r, met.error); return;
    case DosFaults::Fault::None: break;
    }
    if (dos1() && function > fn::kLastOfDos1) {
        // DOS 1's dispatcher answers a function it lacks with AL 0 and
        // nothing else changed. The version call is how a program learns
        // that it runs under DOS 1, so that one is no service it lacks.
        if (function != fn::kGetVersion) unsupported_.push_back(r.ax);
        r.set_al(0);
        return;
    }
    (this->*services()[function])(r);
}

// The INT 21h service table: each function this DOS provides, by name;
// every other one is lacking.
const std::array<Dos::Service, 256>& Dos::services() {
    static const std::array<Service, 256> table = [] {
        std::array<Service, 256> t;
        t.fill(&Dos::lacking);
        t[fn::kTerminate] = &Dos::end_program;
        t[fn::kDisplayChar] = &Dos::display_char;
        t[fn::kDirectConsole] = &Dos::direct_console;
        t[fn::kPrintString] = &Dos::print_string;
        t[fn::kSelectDrive] = &Dos::select_drive;
        t[fn::kCurrentDrive] = &Dos::current_drive;
        t[fn::kSetDta] = &Dos::set_dta;
        t[fn::kSetVector] = &Dos::set_vector;
        t[fn::kGetDta] = &Dos::get_dta;
        t[fn::kGetVersion] = &Dos::get_version;
        t[fn::kKeepResident] = &Dos::keep_resident;
        t[fn::kBreakFlag] = &Dos::break_flag;
        t[fn::kGetVector] = &Dos::get_vector;
        t[fn::kSwitchChar] = &Dos::switch_char;
        t[fn::kClose] = &Dos::close_handle;
        t[fn::kWrite] = &Dos::write_handle;
        t[fn::kIoctl] = &Dos::ioctl;
        t[fn::kAllocate] = &Dos::allocate_memory;
        t[fn::kFree] = &Dos::free_memory;
        t[fn::kResize] = &Dos::resize_memory;
        t[fn::kExec] = &Dos::exec;
        t[fn::kExit] = &Dos::exit_program;
        t[fn::kChildStatus] = &Dos::child_status;
        t[fn::kSetPsp] = &Dos::set_psp;
        t[fn::kGetPspOld] = &Dos::get_psp_old;
        t[fn::kGetPsp] = &Dos::get_psp;
        return t;
    }();
    return table;
}

// A function that real DOS has and this one lacks: going on with an error
// code would hide the gap, so the run ends here, naming the caller.
void Dos::lacking(Registers& r) {
    FarPtr back = caller_of(r);
    throw GuestError("INT 21h function AH=" + hex(r.ah(), 2) + "h (AX=" + hex(r.ax) +
                     "h) is not provided by the emulated DOS (called from " +
                     where(back.segment, uint16_t(back.offset - kIntBytes)) + ")");
}

// INT 20h and INT 21h 00h. From DOS 2 on they end the current program;
// DOS 1 knows no current program and ends the one whose PSP is in the
// caller's CS, so a call from anywhere else would take a terminate address
// that is no program's: the run ends here, naming the caller.
void Dos::end_program(Registers& r) {
    FarPtr back = caller_of(r);
    uint16_t current = processes_.current_psp();
    if (dos1() && back.segment != current)
        throw GuestError("DOS 1 was asked to end a program from " +
                         where(back.segment, uint16_t(back.offset - kIntBytes)) +
                         ", but it ends the program whose PSP is in CS, and " +
                         hex(back.segment) + " is not the running program's PSP " +
                         hex(current));
    end(0, EndKind::Normal);
}

void Dos::display_char(Registers& r) {
    output(r.dl());
    r.set_al(r.dl());
}

void Dos::direct_console(Registers& r) {
    if (r.dl() != kDirectInput) output(r.dl());
}

void Dos::print_string(Registers& r) {
    for (uint32_t i = 0; i < kPrintLimit; ++i) {
        uint8_t c = memory_.read8(linear(r.ds, uint16_t(r.dx + i)));
        if (c == kPrintEnd) {
            r.set_al(kPrintEnd);
            return;
        }
        output(c);
    }
    throw GuestError("INT 21h 09h: no \"$\" within 64 KiB of " + where(r.ds, r.dx));
}

void Dos::select_drive(Registers& r) { r.set_al(kDriveLetters); }

void Dos::current_drive(Registers& r) { r.set_al(kDriveC); }

void Dos::set_dta(Registers& r) { dta_ = linear(r.ds, r.dx); }

void Dos::set_vector(Registers& r) { memory_.write_far(vector_address(r.al()), {r.dx, r.ds}); }

void Dos::get_dta(Registers& r) {
    r.es = uint16_t(dta_ >> 4);  // the DTA's linear address as segment:offset
    r.bx = uint16_t(dta_ & 0xF);
}

void Dos::get_version(Registers& r) {
    r.set_al(version_major_);
    r.set_ah(version_minor_);
    r.bx = 0;
    r.cx = 0;
}

void Dos::keep_resident(Registers& r) { keep(r.dx, r.al()); }

void Dos::break_flag(Registers& r) {
    if (r.al() == 0) r.set_dl(0);
}

void Dos::get_vector(Registers& r) {
    FarPtr v = memory_.read_far(vector_address(r.al()));
    r.es = v.segment;
    r.bx = v.offset;
}

void Dos::switch_char(Registers& r) {
    if (r.al() == 0) {
        r.set_dl(switch_char_);
        r.set_al(0);
    } else {
        r.set_al(kSubfunctionFailed);
    }
}

void Dos::close_handle(Registers& r) {
    uint8_t* entry = open_handle(r);
    if (!entry) return;
    *entry = psp::kClosed;
    r.set_carry(false);
}

void Dos::write_handle(Registers& r) {
    uint8_t* entry = open_handle(r);
    if (!entry) return;
    if (*entry == DosProcesses::kConsoleFile)
        for (uint16_t i = 0; i < r.cx; ++i)
            output(memory_.read8(linear(r.ds, uint16_t(r.dx + i))), r.bx == handle::kStderr);
    r.ax = r.cx;
    r.set_carry(false);
}

// Only AL 00h, get device information; every handle leads to the console.
void Dos::ioctl(Registers& r) {
    if (r.al() != 0) lacking(r);
    if (!open_handle(r)) return;
    r.dx = kConsoleDeviceInfo;
    r.set_carry(false);
}

void Dos::allocate_memory(Registers& r) {
    DosResult res = blocks_.allocate(r.bx, processes_.current_psp());
    if (!res.ok()) {
        fail(r, res.error);
        r.bx = res.value;  // the largest free block
        return;
    }
    r.ax = res.value;
    r.set_carry(false);
}

void Dos::free_memory(Registers& r) {
    DosResult res = blocks_.free(r.es);
    if (res.ok()) r.set_carry(false);
    else fail(r, res.error);
}

void Dos::resize_memory(Registers& r) {
    DosResult res = blocks_.resize(r.es, r.bx);
    if (!res.ok()) {
        fail(r, res.error);
        r.bx = res.value;  // the most the block can grow to
        return;
    }
    r.set_carry(false);
}

// Only AL 00h, load and run; DS:DX the program's path, ES:BX the parameter
// block (environment segment, command tail, two FCBs).
void Dos::exec(Registers& r) {
    if (r.al() != 0) {
        fail(r, error::kInvalidFunction);
        return;
    }
    ExecRequest request;
    request.path = memory_.read_asciiz(linear(r.ds, r.dx), kPathLimit);
    uint32_t block = linear(r.es, r.bx);
    request.environment = memory_.read16(block + exec_block::kEnvironment);
    FarPtr tail = memory_.read_far(block + exec_block::kTail);
    request.fcb1 = memory_.read_far(block + exec_block::kFcb1);
    request.fcb2 = memory_.read_far(block + exec_block::kFcb2);
    for (std::size_t i = 0; i < request.tail.size(); ++i)
        request.tail[i] = memory_.read8(tail.linear() + uint32_t(i));
    DosResult res = processes_.exec(request, r);  // SS:SP still at the frame of the call
    if (!res.ok()) fail(r, res.error);
}

void Dos::exit_program(Registers& r) { end(r.al(), EndKind::Normal); }

void Dos::child_status(Registers& r) { r.ax = processes_.take_child_status(); }

void Dos::set_psp(Registers& r) { processes_.set_current_psp(r.bx); }

void Dos::get_psp_old(Registers& r) { r.bx = processes_.current_psp(); }

void Dos::get_psp(Registers& r) {
    if (version_major_ < kFirstWithGetPsp) {
        // Not there in DOS 2: the call fails as it would there.
        unsupported_.push_back(r.ax);
        fail(r, error::kInvalidFunction);
        return;
    }
    r.bx = processes_.current_psp();
}

// ---- INT 20h, 27h, 29h ----

void Dos::int20(Registers& r) { end_program(r); }

// DX counts bytes here, rounded up to paragraphs.
void Dos::int27(Registers& r) { keep(uint16_t((uint32_t(r.dx) + 15) / 16), 0); }

void Dos::int29(Registers& r) { output(r.al()); }

// ---- Ctrl-C and critical errors ----

// Calls the guest's handler of `vector` as an interrupt with registers `r`
// (their flags in the frame); it returns to the ROM stub at `back`.
void Dos::call_guest_handler(uint8_t vector, const Registers& r, uint16_t back) {
    cpu_.set_registers(r);
    cpu_.push_interrupt_frame({back, rom::kSegment});
    FarPtr v = memory_.read_far(vector_address(vector));
    cpu_.transfer(v.segment, v.offset);
}

// Ctrl-C: INT 23h is called with the caller's registers; it returns to a ROM
// stub that decides between going on and ending the program.
void Dos::call_ctrl_c_handler(const Registers& r) {
    pending_ = Pending{r};
    call_guest_handler(vec::kCtrlBreak, r, rom::kBreakReturn);
}

void Dos::call_critical_error_handler(const Registers& r) {
    pending_ = Pending{r};
    Registers h = r;
    // A disk error while reading drive A:, which may be failed, retried or
    // ignored: the drive is not ready. BP:SI the device's header (here the
    // diskette parameter table, which stands in for it).
    h.set_ah(critical::kFailAllowed | critical::kRetryAllowed | critical::kIgnoreAllowed);
    h.set_al(critical::kDriveA);
    h.di = critical::kDriveNotReady;
    h.bp = rom::kSegment;
    h.si = rom::kDiskParameters;
    call_guest_handler(vec::kCriticalError, h, rom::kCriticalReturn);
}

void Dos::default_int23(Registers&) { end(0, EndKind::CtrlC); }

void Dos::default_int24(Registers& r) { r.set_al(faults_.default_critical_answer()); }

// The guest's INT 23h handler has returned. With IRET (or RETF 2) the call
// goes on; with RETF and carry set the program ends as by Ctrl-C.
void Dos::break_return() {
    if (!pending_) throw GuestError("a return to the Ctrl-C stub with no Ctrl-C pending");
    Pending p = *pending_;
    pending_.reset();
    Registers now = cpu_.registers();
    if (now.ss == p.regs.ss && now.sp == uint16_t(p.regs.sp - kFlagsWordBytes)) {
        cpu_.pop16();
        if (now.flags & flag::CF) {
            end(0, EndKind::CtrlC);
            return;
        }
    }
    // Issue the interrupted call again, its frame still on the stack.
    cpu_.set_registers(p.regs);
    cpu_.transfer(rom::kSegment, uint16_t(rom::kVectorStubs + vec::kDos));
}

// The guest's INT 24h handler has returned its answer in AL.
void Dos::critical_return() {
    if (!pending_) throw GuestError("a return to the critical error stub with no error pending");
    Pending p = *pending_;
    pending_.reset();
    uint8_t answer = cpu_.registers().al();
    switch (answer) {
    case critical::kAbort:
        end(0, EndKind::CriticalError);
        return;
    case critical::kFail: {
        Registers r = p.regs;
        r.ax = error::kFailOnCritical;
        uint32_t frame_flags = Cpu::caller_flags_address(r.ss, r.sp);
        memory_.write16(frame_flags, memory_.read16(frame_flags) | flag::CF);
        cpu_.set_registers(r);
        cpu_.transfer(rom::kSegment, rom::kIret);
        return;
    }
    default:  // critical::kIgnore or kRetry: the call goes on
        cpu_.set_registers(p.regs);
        cpu_.transfer(rom::kSegment, uint16_t(rom::kVectorStubs + vec::kDos));
        return;
    }
}

}  // namespace emupc
