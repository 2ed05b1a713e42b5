#include "dos_process.hpp"
#include "guest_error.hpp"
#include "rom.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>

namespace emupc {
using namespace dos;
namespace {

// Handles 0-2 lead to the console, 3 to AUX, 4 to PRN, as DOS sets them up.
constexpr std::array<uint8_t, 5> kStandardHandles = {1, 1, 1, 0, 2};
constexpr uint8_t kConsoleFile = 1;

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string last_component(const std::string& path) {
    auto at = path.find_last_of("\\/:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// A fault armed to let `skip` matching calls go by first: true when it is
// due at this call, else one of those calls goes by.
bool due(unsigned& skip) {
    if (skip == 0) return true;
    --skip;
    return false;
}

std::string dos_name(const std::string& path) {
    std::string name = upper(last_component(path));
    return "C:\\" + name;
}

}  // namespace

Dos::Dos(Memory& memory, Cpu& cpu)
    : memory_(memory), cpu_(cpu), blocks_(memory, kFirstMcb, kMemoryEnd) {}

std::optional<std::filesystem::path> Dos::find(const std::string& dos_path) const {
    std::string want = upper(last_component(dos_path));
    if (want.empty()) return std::nullopt;
    std::vector<std::string> names{want};
    if (want.find('.') == std::string::npos) names = {want + ".COM", want + ".EXE"};
    for (const auto& name : names)
        for (const auto& dir : search_dirs_) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
                if (entry.is_regular_file() && upper(entry.path().filename().string()) == name)
                    return entry.path();
        }
    return std::nullopt;
}

void Dos::set_env(const std::string& name, const std::string& value) {
    std::size_t total = name.size() + value.size() + 2;
    for (const auto& [n, v] : env_)
        if (n != name) total += n.size() + v.size() + 2;
    if (total > kEnvironmentLimit)
        throw std::length_error("the environment would hold " + std::to_string(total) +
                                " bytes with " + name + ", more than DOS's " +
                                std::to_string(kEnvironmentLimit));
    for (auto& [n, v] : env_)
        if (n == name) { v = value; return; }
    env_.emplace_back(name, value);
}

void Dos::unset_env(const std::string& name) {
    std::erase_if(env_, [&](const auto& e) { return e.first == name; });
}

void Dos::output(uint8_t c, bool to_stderr) {
    console_.push_back(char(c));
    if (to_stderr) stderr_.push_back(char(c));
}

// Builds an environment block: the strings of `source` (or of the host's
// settings when it is 0), an empty string, the word 1 and the program's path.
DosResult Dos::make_environment(uint16_t source, const std::string& program_path,
                                uint16_t owner) {
    std::vector<uint8_t> env;
    if (source == 0) {
        for (const auto& [n, v] : env_) {
            std::string s = n + "=" + v;
            env.insert(env.end(), s.begin(), s.end());
            env.push_back(0);
        }
    } else {
        uint32_t at = linear(source, 0);
        for (uint32_t i = 0; i < 0x8000; ++i) {
            uint8_t c = memory_.read8(at + i);
            if (c == 0 && (env.empty() || env.back() == 0)) break;
            env.push_back(c);
        }
    }
    if (env.empty() || env.back() != 0) env.push_back(0);
    env.push_back(0);
    env.push_back(1);
    env.push_back(0);
    env.insert(env.end(), program_path.begin(), program_path.end());
    env.push_back(0);
    // DOS keeps an environment within 32 KB; a larger one is refused as a bad
    // environment instead of a paragraph count that no longer fits.
    if (env.size() > kEnvironmentLimit) return DosResult::failure(error::kBadEnvironment);
    DosResult r = blocks_.allocate(uint16_t((env.size() + 15) / 16), owner);
    if (r.ok()) memory_.write(linear(r.value, 0), env);
    return r;
}

Dos::NewProcess Dos::create_process(const std::string& dos_path,
                                    std::span<const uint8_t, 128> tail, uint16_t env_source,
                                    FarPtr fcb1, FarPtr fcb2, uint16_t parent) {
    auto file = find(dos_path);
    if (!file) return {DosResult::failure(error::kFileNotFound)};
    std::ifstream in(*file, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::string path = dos_name(file->filename().string());
    ProgramFile program;
    try {
        program = parse_program(path, std::move(bytes));
    } catch (const std::runtime_error&) {
        return {DosResult::failure(error::kBadFormat)};
    }
    DosResult environment = make_environment(env_source, path, 0xFFFF);
    if (!environment.ok()) return {environment};
    uint16_t env = environment.value;
    uint32_t largest = blocks_.largest_free();
    if (largest < program.min_paragraphs()) {
        blocks_.free(env);
        return {DosResult::failure(error::kNoMemory)};
    }
    uint16_t paragraphs = uint16_t(std::min(largest, program.max_paragraphs()));
    DosResult block = blocks_.allocate(paragraphs, 0xFFFF);
    if (!block.ok()) {
        blocks_.free(env);
        return {block};
    }
    uint16_t seg = block.value;
    std::string stem = last_component(path).substr(0, last_component(path).find('.'));
    blocks_.set_owner(seg, seg, stem);
    blocks_.set_owner(env, seg);

    uint32_t p = linear(seg, 0);
    for (uint32_t i = 0; i < 0x100; ++i) memory_.write8(p + i, 0);
    memory_.write16(p + psp::kInt20, 0x20CD);
    memory_.write16(p + psp::kMemoryTop, uint16_t(seg + paragraphs));
    memory_.write_far(p + psp::kTerminate, memory_.read_far(0x22 * 4));
    memory_.write_far(p + psp::kCtrlBreak, memory_.read_far(0x23 * 4));
    memory_.write_far(p + psp::kCriticalError, memory_.read_far(0x24 * 4));
    memory_.write16(p + psp::kParent, parent ? parent : seg);
    for (uint8_t h = 0; h < psp::kHandleTableSize; ++h) {
        uint8_t v = psp::kClosed;
        if (parent) v = memory_.read8(linear(parent, psp::kHandles + h));
        else if (h < kStandardHandles.size()) v = kStandardHandles[h];
        memory_.write8(p + psp::kHandles + h, v);
    }
    memory_.write16(p + psp::kEnvironment, env);
    memory_.write16(p + psp::kHandleCount, psp::kHandleTableSize);
    memory_.write_far(p + psp::kHandlePointer, {psp::kHandles, seg});
    memory_.write8(p + 0x50, 0xCD);
    memory_.write8(p + 0x51, 0x21);
    memory_.write8(p + 0x52, 0xCB);
    for (int i = 0; i < 16; ++i) {
        memory_.write8(p + psp::kFcb1 + i, fcb1.segment ? memory_.read8(fcb1.linear() + i) : (i && i < 12 ? ' ' : 0));
        memory_.write8(p + psp::kFcb2 + i, fcb2.segment ? memory_.read8(fcb2.linear() + i) : (i && i < 12 ? ' ' : 0));
    }
    memory_.write(p + psp::kTailLength, tail);
    EntryPoint entry = place_program(program, memory_, seg, paragraphs);
    cpu_.flush_code(p, p + uint32_t(paragraphs) * 16);
    return {DosResult::success(seg), entry};
}

// The registers a program starts with: its entry point and stack, DS and
// ES at its PSP, interrupts enabled.
Registers Dos::entry_registers(const EntryPoint& e, uint16_t psp_segment) {
    Registers r;
    r.cs = e.cs;
    r.ip = e.ip;
    r.ss = e.ss;
    r.sp = e.sp;
    r.ds = r.es = psp_segment;
    r.flags = 0x0202;
    return r;
}

Registers Dos::load(const std::string& name, const std::string& tail) {
    std::array<uint8_t, 128> t{};
    std::size_t n = std::min<std::size_t>(tail.size(), 126);
    t[0] = uint8_t(n);
    std::copy_n(tail.begin(), n, t.begin() + 1);
    t[1 + n] = 0x0D;
    memory_.write_far(0x22 * 4, {rom::kHostReturn, rom::kSegment});
    NewProcess process = create_process(name, t, 0, {}, {}, 0);
    if (!process.psp.ok())
        throw std::runtime_error("cannot start " + name + ": DOS error " +
                                 error_text(process.psp.error));
    uint16_t seg = process.psp.value;
    execs_.push_back({seg, 0, {}, true});
    current_psp_ = seg;
    return entry_registers(process.entry, seg);
}

void Dos::start(const std::string& name, const std::string& tail) {
    Registers r = load(name, tail);
    cpu_.set_registers(r);
}

uint8_t* Dos::handle_entry(uint16_t handle) {
    uint32_t p = linear(current_psp_, 0);
    uint16_t count = memory_.read16(p + psp::kHandleCount);
    if (handle >= count) return nullptr;
    FarPtr table = memory_.read_far(p + psp::kHandlePointer);
    return memory_.data() + ((table.linear() + handle) & (kMemorySize - 1));
}

void Dos::write_handle(Registers& r) {
    uint8_t* entry = handle_entry(r.bx);
    if (!entry || *entry == psp::kClosed) {
        r.ax = error::kInvalidHandle;
        r.set_carry(true);
        return;
    }
    if (*entry == kConsoleFile)
        for (uint16_t i = 0; i < r.cx; ++i) output(memory_.read8(linear(r.ds, uint16_t(r.dx + i))), r.bx == 2);
    r.ax = r.cx;
    r.set_carry(false);
}

void Dos::close_handle(Registers& r) {
    uint8_t* entry = handle_entry(r.bx);
    if (!entry || *entry == psp::kClosed) {
        r.ax = error::kInvalidHandle;
        r.set_carry(true);
        return;
    }
    *entry = psp::kClosed;
    r.set_carry(false);
}

void Dos::print(Registers& r) {
    for (uint32_t i = 0; i < 0x10000; ++i) {
        uint8_t c = memory_.read8(linear(r.ds, uint16_t(r.dx + i)));
        if (c == '$') return;
        output(c);
    }
    throw GuestError("INT 21h 09h: no \"$\" within 64 KiB of " + where(r.ds, r.dx));
}

void Dos::exec(Registers& r) {
    if (r.al() != 0) {
        r.ax = error::kInvalidFunction;
        r.set_carry(true);
        return;
    }
    std::string path = memory_.read_asciiz(linear(r.ds, r.dx), 128);
    uint32_t block = linear(r.es, r.bx);
    uint16_t env = memory_.read16(block + 0);
    FarPtr tail_ptr = memory_.read_far(block + 2);
    FarPtr fcb1 = memory_.read_far(block + 6), fcb2 = memory_.read_far(block + 10);
    std::array<uint8_t, 128> tail{};
    for (int i = 0; i < 128; ++i) tail[i] = memory_.read8(tail_ptr.linear() + i);

    Registers parent = r;  // SS:SP still at the frame of the INT 21h call
    FarPtr return_to = memory_.read_far(linear(r.ss, r.sp));
    memory_.write_far(0x22 * 4, return_to);
    NewProcess process = create_process(path, tail, env, fcb1, fcb2, current_psp_);
    if (!process.psp.ok()) {
        r.ax = process.psp.error;
        r.set_carry(true);
        return;
    }
    uint16_t child = process.psp.value;
    memory_.write16(linear(current_psp_, psp::kStack), r.sp);
    memory_.write16(linear(current_psp_, psp::kStack + 2), r.ss);
    execs_.push_back({child, current_psp_, parent, false});
    current_psp_ = child;
    Registers c = entry_registers(process.entry, child);
    cpu_.set_registers(c);
    cpu_.transfer(c.cs, c.ip);
}

void Dos::keep_resident(uint16_t paragraphs, uint8_t code) {
    blocks_.resize(current_psp_, std::max<uint16_t>(paragraphs, 6));
    terminate(code, EndKind::Resident);
}

void Dos::terminate(uint8_t code, EndKind kind) {
    uint16_t ending = current_psp_;
    uint32_t p = linear(ending, 0);
    auto it = std::find_if(execs_.rbegin(), execs_.rend(),
                           [&](const Exec& e) { return e.child == ending; });
    Exec record;
    if (it != execs_.rend()) {
        record = *it;
        execs_.erase(std::next(it).base());
    } else {
        // A program that DOS ended before ends again (code at its terminate
        // address made its PSP current once more): DOS goes by the PSP
        // alone, to the parent that PSP:16h names, on the stack that the
        // parent's PSP:2Eh kept at its exec; a PSP that is its own parent
        // was started by the host.
        bool ended_before = std::any_of(ended_.begin(), ended_.end(),
                                        [&](const ProcessEnd& e) { return e.psp == ending; });
        if (!ended_before)
            throw GuestError("a program ended whose PSP " + hex(ending) + " DOS never started");
        record.child = ending;
        record.parent = memory_.read16(p + psp::kParent);
        record.host = record.parent == ending;
        if (!record.host) {
            record.parent_regs.sp = memory_.read16(linear(record.parent, psp::kStack));
            record.parent_regs.ss = memory_.read16(linear(record.parent, psp::kStack + 2));
        }
    }
    memory_.write_far(0x22 * 4, memory_.read_far(p + psp::kTerminate));
    memory_.write_far(0x23 * 4, memory_.read_far(p + psp::kCtrlBreak));
    memory_.write_far(0x24 * 4, memory_.read_far(p + psp::kCriticalError));
    if (kind != EndKind::Resident) blocks_.free_owned_by(ending);
    child_status_ = uint16_t((uint8_t(kind) << 8) | code);
    ProcessEnd end{ending, code, kind};
    ended_.push_back(end);
    pending_.reset();
    FarPtr to = memory_.read_far(0x22 * 4);
    Registers r;
    if (record.host) {
        top_end_ = end;
        current_psp_ = 0;
        r.ss = kHostStackSegment;
        r.sp = kHostStackTop;
        r.flags = 0x0002;
    } else {
        current_psp_ = record.parent;
        r = record.parent_regs;
        uint16_t frame_flags = memory_.read16(Cpu::caller_flags_address(r.ss, r.sp));
        r.sp = uint16_t(r.sp + 6);
        r.flags = frame_flags & ~flag::CF;
    }
    r.cs = to.segment;
    r.ip = to.offset;
    cpu_.set_registers(r);
    cpu_.transfer(to.segment, to.offset);
}

bool Dos::pending_break(uint8_t function) const {
    return break_pending_ && (break_on_ == 0xFF || break_on_ == function);
}

// INT 20h and INT 21h 00h. From DOS 2 on they end the current program;
// DOS 1 knows no current program and ends the one whose PSP is in the
// caller's CS, so a call from anywhere else would take a terminate address
// that is no program's: the run ends here, naming the caller.
void Dos::end_program(const Registers& r) {
    FarPtr back = memory_.read_far(linear(r.ss, r.sp));
    if (dos1() && back.segment != current_psp_)
        throw GuestError("DOS 1 was asked to end a program from " +
                         where(back.segment, uint16_t(back.offset - 2)) +
                         ", but it ends the program whose PSP is in CS, and " +
                         hex(back.segment) + " is not the running program's PSP " +
                         hex(current_psp_));
    terminate(0, EndKind::Normal);
}

void Dos::int20(Registers& r) { end_program(r); }

void Dos::int27(Registers& r) { keep_resident(uint16_t((uint32_t(r.dx) + 15) / 16), 0); }

void Dos::int29(Registers& r) { output(r.al()); }

// Calls the guest's handler of `vector` as an interrupt with registers `r`
// (their flags in the frame); it returns to the ROM stub at `back`.
void Dos::call_guest_handler(uint8_t vector, const Registers& r, uint16_t back) {
    cpu_.set_registers(r);
    cpu_.push_interrupt_frame({back, rom::kSegment});
    FarPtr v = memory_.read_far(uint32_t(vector) * 4);
    cpu_.transfer(v.segment, v.offset);
}

void Dos::int21(Registers& r) {
    uint8_t fn = r.ah();
    if (watch_) watch_(fn, memory_.read_far(linear(r.ss, r.sp)));
    if (pending_break(fn) && due(break_skip_)) {
        // Ctrl-C: INT 23h is called with the caller's registers; it returns to
        // a ROM stub that decides between going on and ending the program.
        break_pending_ = false;
        pending_ = Pending{r, fn};
        call_guest_handler(0x23, r, rom::kBreakReturn);
        return;
    }
    if (critical_on_ && *critical_on_ == fn && due(critical_skip_)) {
        critical_on_.reset();
        pending_ = Pending{r, fn};
        Registers h = r;
        h.ax = 0x3800;  // disk error while reading; fail, retry and ignore allowed; drive A:
        h.di = 0x0002;  // drive not ready
        h.bp = rom::kSegment;
        h.si = rom::kDiskParameters;
        call_guest_handler(0x24, h, rom::kCriticalReturn);
        return;
    }
    if (failing_ && failing_->function == fn && due(failing_->skip)) {
        r.ax = failing_->error;
        r.set_carry(true);
        failing_.reset();
        return;
    }
    if (dos1() && fn > fn::kLastOfDos1) {
        // DOS 1's dispatcher answers a function it lacks with AL 0 and
        // nothing else changed. The version call is how a program learns
        // that it runs under DOS 1, so that one is no service it lacks.
        if (fn != fn::kGetVersion) unsupported_.push_back(r.ax);
        r.set_al(0);
        return;
    }
    switch (fn) {
    case fn::kTerminate: end_program(r); return;
    case fn::kDisplayChar: output(r.dl()); r.set_al(r.dl()); return;
    case fn::kDirectConsole: if (r.dl() != 0xFF) output(r.dl()); return;
    case fn::kPrintString: print(r); r.set_al('$'); return;
    case fn::kSelectDrive: r.set_al(5); return;
    case fn::kCurrentDrive: r.set_al(2); return;
    case fn::kSetDta: dta_ = linear(r.ds, r.dx); return;
    case fn::kSetVector: memory_.write_far(uint32_t(r.al()) * 4, {r.dx, r.ds}); return;
    case fn::kGetDta: r.es = uint16_t(dta_ >> 4); r.bx = uint16_t(dta_ & 0xF); return;
    case fn::kGetVersion: r.set_al(version_major_); r.set_ah(version_minor_); r.bx = 0; r.cx = 0; return;
    case fn::kKeepResident: keep_resident(r.dx, r.al()); return;
    case fn::kBreakFlag: if (r.al() == 0) r.set_dl(0); return;
    case fn::kGetVector: {
        FarPtr v = memory_.read_far(uint32_t(r.al()) * 4);
        r.es = v.segment;
        r.bx = v.offset;
        return;
    }
    case fn::kSwitchChar:
        if (r.al() == 0) { r.set_dl('/'); r.set_al(0); }
        else r.set_al(0xFF);
        return;
    case fn::kClose: close_handle(r); return;
    case fn::kWrite: write_handle(r); return;
    case fn::kIoctl:
        if (r.al() == 0) {
            uint8_t* e = handle_entry(r.bx);
            if (!e || *e == psp::kClosed) { r.ax = error::kInvalidHandle; r.set_carry(true); return; }
            r.dx = 0x80D3;  // a character device: the console
            r.set_carry(false);
            return;
        }
        break;
    case fn::kAllocate: {
        DosResult res = blocks_.allocate(r.bx, current_psp_);
        if (res.ok()) { r.ax = res.value; r.set_carry(false); }
        else { r.ax = res.error; r.bx = res.value; r.set_carry(true); }
        return;
    }
    case fn::kFree: {
        DosResult res = blocks_.free(r.es);
        if (res.ok()) r.set_carry(false);
        else { r.ax = res.error; r.set_carry(true); }
        return;
    }
    case fn::kResize: {
        DosResult res = blocks_.resize(r.es, r.bx);
        if (res.ok()) r.set_carry(false);
        else { r.ax = res.error; r.bx = res.value; r.set_carry(true); }
        return;
    }
    case fn::kExec: exec(r); return;
    case fn::kExit: terminate(r.al(), EndKind::Normal); return;
    case fn::kChildStatus: r.ax = child_status_; child_status_ = 0; return;
    case fn::kSetPsp: current_psp_ = r.bx; return;
    case fn::kGetPspOld: r.bx = current_psp_; return;
    case fn::kGetPsp:
        if (version_major_ < 3) {
            // Not there in DOS 2: the call fails as it would there.
            unsupported_.push_back(r.ax);
            r.ax = error::kInvalidFunction;
            r.set_carry(true);
            return;
        }
        r.bx = current_psp_;
        return;
    default: break;
    }
    // A function that real DOS has and this one lacks: going on with an error
    // code would hide the gap, so the run ends here, naming the caller.
    FarPtr back = memory_.read_far(linear(r.ss, r.sp));
    throw GuestError("INT 21h function AH=" + hex(fn, 2) + "h (AX=" + hex(r.ax) +
                     "h) is not provided by the emulated DOS (called from " +
                     where(back.segment, uint16_t(back.offset - 2)) + ")");
}

void Dos::default_int23(Registers&) { terminate(0, EndKind::CtrlC); }

void Dos::default_int24(Registers& r) { r.set_al(critical_answer_); }

// The guest's INT 23h handler has returned. With IRET (or RETF 2) the call
// goes on; with RETF and carry set the program ends as by Ctrl-C.
void Dos::break_return() {
    if (!pending_) throw GuestError("a return to the Ctrl-C stub with no Ctrl-C pending");
    Pending p = *pending_;
    pending_.reset();
    Registers now = cpu_.registers();
    if (now.ss == p.regs.ss && now.sp == uint16_t(p.regs.sp - 2)) {
        cpu_.pop16();
        if (now.flags & flag::CF) {
            terminate(0, EndKind::CtrlC);
            return;
        }
    }
    // Issue the interrupted call again, its frame still on the stack.
    cpu_.set_registers(p.regs);
    cpu_.transfer(rom::kSegment, uint16_t(rom::kVectorStubs + 0x21));
}

// The guest's INT 24h handler has returned its answer in AL.
void Dos::critical_return() {
    if (!pending_) throw GuestError("a return to the critical error stub with no error pending");
    Pending p = *pending_;
    pending_.reset();
    uint8_t answer = cpu_.registers().al();
    switch (answer) {
    case 2:
        terminate(0, EndKind::CriticalError);
        return;
    case 3: {
        Registers r = p.regs;
        r.ax = error::kFailOnCritical;
        uint32_t frame_flags = Cpu::caller_flags_address(r.ss, r.sp);
        memory_.write16(frame_flags, memory_.read16(frame_flags) | flag::CF);
        cpu_.set_registers(r);
        cpu_.transfer(rom::kSegment, rom::kIret);
        return;
    }
    default:  // ignore or retry: the call goes on
        cpu_.set_registers(p.regs);
        cpu_.transfer(rom::kSegment, uint16_t(rom::kVectorStubs + 0x21));
        return;
    }
}

}  // namespace emupc
