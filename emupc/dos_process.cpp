#include "dos_process.hpp"
#include "guest_error.hpp"
#include "rom.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace emupc {
using namespace dos;
namespace {

// The system file table entries that the standard handles lead to, as DOS
// sets them up: stdin, stdout and stderr the console, stdaux AUX, stdprn PRN.
constexpr uint8_t kAuxFile = 0, kPrinterFile = 2;
constexpr uint8_t kConsoleFile = DosProcesses::kConsoleFile;
constexpr std::array<uint8_t, handle::kStandardCount> kStandardHandles = {
    kConsoleFile, kConsoleFile, kConsoleFile, kAuxFile, kPrinterFile};
// The owner a block has between its allocation and the PSP it goes to.
constexpr uint16_t kOwnerUntilLoaded = 0xFFFF;
// A program that stays resident keeps at least this much: the PSP up to
// the FCBs.
constexpr uint16_t kLeastResidentParagraphs = 6;
// The code at PSP:0000 (INT 20h) and PSP:0050h (INT 21h, RETF).
constexpr uint8_t kOpInt = 0xCD, kOpRetf = 0xCB;
// An FCB as DOS leaves it when no file is named: drive 0, then a blank
// name and extension (11 bytes), then zeros.
constexpr uint16_t kFcbBytes = 16;
constexpr uint16_t kFcbNameEnd = 12;
// At each INT 21h call DOS keeps the caller's registers on the caller's
// stack, just below its interrupt frame (IP, CS, flags), AX lowest, and
// keeps that place in the current PSP; a program's end returns to its
// parent through the registers kept there, and the frame above them, as
// the return from any call does.
constexpr std::array<uint16_t Registers::*, 9> kKeptRegisters = {
    &Registers::ax, &Registers::bx, &Registers::cx, &Registers::dx, &Registers::si,
    &Registers::di, &Registers::bp, &Registers::ds, &Registers::es};
constexpr uint16_t kKeptBytes = uint16_t(2 * kKeptRegisters.size());
constexpr uint16_t kFrameBytes = 6;

}  // namespace

DosProcesses::DosProcesses(Memory& memory, Cpu& cpu, DosMemory& blocks,
                           const HostFolders& folders)
    : memory_(memory), cpu_(cpu), blocks_(blocks), folders_(folders) {}

void DosProcesses::set_env(const std::string& name, const std::string& value) {
    std::size_t total = name.size() + value.size() + 2;
    for (const auto& [n, v] : env_)
        if (n != name) total += n.size() + v.size() + 2;
    if (total > dos::env::kLimit)
        throw std::length_error("the environment would hold " + std::to_string(total) +
                                " bytes with " + name + ", more than DOS's " +
                                std::to_string(dos::env::kLimit));
    for (auto& [n, v] : env_)
        if (n == name) { v = value; return; }
    env_.emplace_back(name, value);
}

void DosProcesses::unset_env(const std::string& name) {
    std::erase_if(env_, [&](const auto& e) { return e.first == name; });
}

// Builds an environment block: the strings of `source` (or of the host's
// settings when it is 0), an empty string, the word 1 and the program's path.
DosResult DosProcesses::make_environment(uint16_t source, const std::string& program_path) {
    std::vector<uint8_t> env;
    if (source == 0) {
        for (const auto& [n, v] : env_) {
            std::string s = n + "=" + v;
            env.insert(env.end(), s.begin(), s.end());
            env.push_back(0);
        }
    } else {
        uint32_t at = linear(source, 0);
        for (uint32_t i = 0; i < dos::env::kLimit; ++i) {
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
    if (env.size() > dos::env::kLimit) return DosResult::failure(error::kBadEnvironment);
    DosResult r = blocks_.allocate(uint16_t((env.size() + 15) / 16), kOwnerUntilLoaded);
    if (r.ok()) memory_.write(linear(r.value, 0), env);
    return r;
}

// Finds and reads the program, makes its environment and its block (as
// much memory as it asks for and there is), builds its PSP and places it.
DosProcesses::NewProcess DosProcesses::create(const std::string& dos_path,
                                              std::span<const uint8_t, psp::kTailAreaBytes> tail,
                                              uint16_t env_source, FarPtr fcb1, FarPtr fcb2,
                                              uint16_t parent) {
    auto file = folders_.find(dos_path);
    if (!file) return {DosResult::failure(error::kFileNotFound)};
    std::ifstream in(*file, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::string path = dos_path_of(*file);
    ProgramFile program;
    try {
        program = parse_program(path, std::move(bytes));
    } catch (const std::runtime_error&) {
        return {DosResult::failure(error::kBadFormat)};
    }
    DosResult environment = make_environment(env_source, path);
    if (!environment.ok()) return {environment};
    uint16_t env = environment.value;
    uint32_t largest = blocks_.largest_free();
    if (largest < program.min_paragraphs()) {
        blocks_.free(env);
        return {DosResult::failure(error::kNoMemory)};
    }
    uint16_t paragraphs = uint16_t(std::min(largest, program.max_paragraphs()));
    DosResult block = blocks_.allocate(paragraphs, kOwnerUntilLoaded);
    if (!block.ok()) {
        blocks_.free(env);
        return {block};
    }
    uint16_t seg = block.value;
    blocks_.set_owner(seg, seg, block_name_of(path));
    blocks_.set_owner(env, seg);
    build_psp(seg, paragraphs, parent, env, tail, fcb1, fcb2);
    EntryPoint entry = place_program(program, memory_, seg, paragraphs);
    cpu_.flush_code(linear(seg, 0), linear(seg, 0) + uint32_t(paragraphs) * 16);
    return {DosResult::success(seg), entry};
}

// The PSP at `seg`: the vectors 22h-24h in force, the parent's handles (or
// the standard ones for the first program), the environment, the FCBs and
// the command tail.
void DosProcesses::build_psp(uint16_t seg, uint16_t paragraphs, uint16_t parent, uint16_t env,
                             std::span<const uint8_t, psp::kTailAreaBytes> tail, FarPtr fcb1, FarPtr fcb2) {
    uint32_t p = linear(seg, 0);
    for (uint32_t i = 0; i < psp::kSize; ++i) memory_.write8(p + i, 0);
    memory_.write8(p + psp::kInt20, kOpInt);
    memory_.write8(p + psp::kInt20 + 1, vec::kProgramEnd);
    memory_.write16(p + psp::kMemoryTop, uint16_t(seg + paragraphs));
    memory_.write_far(p + psp::kTerminate, memory_.read_far(vector_address(vec::kTerminateAddress)));
    memory_.write_far(p + psp::kCtrlBreak, memory_.read_far(vector_address(vec::kCtrlBreak)));
    memory_.write_far(p + psp::kCriticalError, memory_.read_far(vector_address(vec::kCriticalError)));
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
    memory_.write8(p + psp::kDosCall, kOpInt);
    memory_.write8(p + psp::kDosCall + 1, vec::kDos);
    memory_.write8(p + psp::kDosCall + 2, kOpRetf);
    auto fcb_byte = [&](FarPtr fcb, uint16_t i) -> uint8_t {
        if (fcb.segment) return memory_.read8(fcb.linear() + i);
        return i > 0 && i < kFcbNameEnd ? ' ' : 0;
    };
    for (uint16_t i = 0; i < kFcbBytes; ++i) {
        memory_.write8(p + psp::kFcb1 + i, fcb_byte(fcb1, i));
        memory_.write8(p + psp::kFcb2 + i, fcb_byte(fcb2, i));
    }
    memory_.write(p + psp::kTailLength, tail);
}

// The registers a program starts with: its entry point and stack, DS and
// ES at its PSP, interrupts enabled.
Registers DosProcesses::entry_registers(const EntryPoint& e, uint16_t psp_segment) {
    Registers r;
    r.cs = e.cs;
    r.ip = e.ip;
    r.ss = e.ss;
    r.sp = e.sp;
    r.ds = r.es = psp_segment;
    r.flags = flag::IF | flag::kAlwaysSet;
    return r;
}

Registers DosProcesses::load(const std::string& name, const std::string& tail) {
    std::array<uint8_t, psp::kTailAreaBytes> t{};
    std::size_t n = std::min<std::size_t>(tail.size(), psp::kTailRoom);
    t[0] = uint8_t(n);
    std::copy_n(tail.begin(), n, t.begin() + 1);
    t[1 + n] = psp::kTailEnd;
    memory_.write_far(vector_address(vec::kTerminateAddress), {rom::kHostReturn, rom::kSegment});
    NewProcess process = create(name, t, 0, {}, {}, 0);
    if (!process.psp.ok())
        throw std::runtime_error("cannot start " + name + ": DOS error " +
                                 error_text(process.psp.error));
    uint16_t seg = process.psp.value;
    execs_.push_back({seg, 0, true});
    current_psp_ = seg;
    return entry_registers(process.entry, seg);
}

// The child's terminate address is where the caller's INT 21h returns to;
// DOS keeps it in INT 22h, from which the child's PSP takes it. An exec
// that fails puts INT 22h back: the caller goes on with its own. The
// caller's registers and stack were kept at the call (keep_caller_stack):
// the child's end returns through them.
DosResult DosProcesses::exec(const ExecRequest& request, const Registers& caller) {
    const uint32_t terminate_vector = vector_address(vec::kTerminateAddress);
    FarPtr in_force = memory_.read_far(terminate_vector);
    memory_.write_far(terminate_vector, memory_.read_far(linear(caller.ss, caller.sp)));
    NewProcess process = create(request.path, request.tail, request.environment, request.fcb1,
                                request.fcb2, current_psp_);
    if (!process.psp.ok()) {
        memory_.write_far(terminate_vector, in_force);
        return process.psp;
    }
    uint16_t child = process.psp.value;
    execs_.push_back({child, current_psp_, false});
    current_psp_ = child;
    Registers c = entry_registers(process.entry, child);
    cpu_.set_registers(c);
    cpu_.transfer(c.cs, c.ip);
    return DosResult::success(child);
}

void DosProcesses::keep_resident(uint16_t paragraphs, uint8_t code) {
    blocks_.resize(current_psp_, std::max(paragraphs, kLeastResidentParagraphs));
    terminate(code, EndKind::Resident);
}

// The exec record of the program at `ending`, taken out of the list.
DosProcesses::Exec DosProcesses::exec_record_of(uint16_t ending) {
    auto it = std::find_if(execs_.rbegin(), execs_.rend(),
                           [&](const Exec& e) { return e.child == ending; });
    if (it != execs_.rend()) {
        Exec record = *it;
        execs_.erase(std::next(it).base());
        return record;
    }
    // A program that DOS ended before ends again (code at its terminate
    // address made its PSP current once more): DOS goes by the PSP alone,
    // to the parent that PSP:16h names (on the stack that the parent's
    // PSP:2Eh keeps, as at every end); a PSP that is its own parent was
    // started by the host.
    bool ended_before = std::any_of(ended_.begin(), ended_.end(),
                                    [&](const ProcessEnd& e) { return e.psp == ending; });
    if (!ended_before)
        throw GuestError("a program ended whose PSP " + hex(ending) + " DOS never started");
    Exec record;
    record.child = ending;
    record.parent = memory_.read16(linear(ending, psp::kParent));
    record.host = record.parent == ending;
    return record;
}

void DosProcesses::terminate(uint8_t code, EndKind kind) {
    uint16_t ending = current_psp_;
    uint32_t p = linear(ending, 0);
    Exec record = exec_record_of(ending);
    memory_.write_far(vector_address(vec::kTerminateAddress), memory_.read_far(p + psp::kTerminate));
    memory_.write_far(vector_address(vec::kCtrlBreak), memory_.read_far(p + psp::kCtrlBreak));
    memory_.write_far(vector_address(vec::kCriticalError), memory_.read_far(p + psp::kCriticalError));
    if (kind != EndKind::Resident) blocks_.free_owned_by(ending);
    child_status_ = uint16_t((uint8_t(kind) << 8) | code);
    ProcessEnd end{ending, code, kind};
    ended_.push_back(end);
    FarPtr to = memory_.read_far(vector_address(vec::kTerminateAddress));
    Registers r;
    if (record.host) {
        top_end_ = end;
        current_psp_ = 0;
        r.ss = kHostStackSegment;
        r.sp = kHostStackTop;
        r.flags = flag::kAlwaysSet;
    } else {
        current_psp_ = record.parent;
        r = kept_registers(record.parent);
    }
    r.cs = to.segment;
    r.ip = to.offset;
    cpu_.set_registers(r);
    cpu_.transfer(to.segment, to.offset);
}

// DOS 2 and later keep the caller's registers on its stack below its
// interrupt frame, and that SS:SP in the current process's PSP, at each
// INT 21h call but for the calls that DOS serves on the caller's stack; a
// process that ends goes back to its parent through the registers kept
// where the parent's PSP says (terminate). So a call made while another
// process's PSP is current changes where, and with what, that one's child
// returns; and whatever writes over those words below the parent's stack
// pointer before the child's end changes what the parent gets back.
void DosProcesses::keep_caller_stack(uint8_t function, const Registers& r) {
    constexpr std::array<uint8_t, 4> kOnCallersStack = {fn::kBreakFlag, fn::kSetPsp, fn::kGetPspOld,
                                                        fn::kGetPsp};
    if (current_psp_ == 0) return;
    if (std::find(kOnCallersStack.begin(), kOnCallersStack.end(), function) != kOnCallersStack.end())
        return;
    const uint16_t kept = uint16_t(r.sp - kKeptBytes);
    for (std::size_t i = 0; i < kKeptRegisters.size(); ++i)
        memory_.write16(linear(r.ss, uint16_t(kept + 2 * i)), r.*kKeptRegisters[i]);
    memory_.write_far(linear(current_psp_, psp::kStack), {kept, r.ss});
}

// The registers with which `parent` goes on after its child's end: those
// kept at the place that its PSP names, the stack just above its interrupt
// frame, and the flags of that frame with carry clear.
Registers DosProcesses::kept_registers(uint16_t parent) const {
    Registers r;
    const FarPtr stack = memory_.read_far(linear(parent, psp::kStack));
    const uint16_t kept = stack.offset;
    r.ss = stack.segment;
    for (std::size_t i = 0; i < kKeptRegisters.size(); ++i)
        r.*kKeptRegisters[i] = memory_.read16(linear(r.ss, uint16_t(kept + 2 * i)));
    const uint16_t frame = uint16_t(kept + kKeptBytes);
    r.flags = memory_.read16(Cpu::caller_flags_address(r.ss, frame)) & ~flag::CF;
    r.sp = uint16_t(frame + kFrameBytes);
    return r;
}

uint8_t* DosProcesses::handle_entry(uint16_t handle) {
    uint32_t p = linear(current_psp_, 0);
    uint16_t count = memory_.read16(p + psp::kHandleCount);
    if (handle >= count) return nullptr;
    FarPtr table = memory_.read_far(p + psp::kHandlePointer);
    return memory_.data() + ((table.linear() + handle) & (kMemorySize - 1));
}

}  // namespace emupc
