#pragma once
// The life of DOS programs: the environment, building a program's PSP,
// loading it (as the first program, or by exec from another), the current
// program, and its end, by which DOS goes back to its parent.
#include "cpu.hpp"
#include "dos_memory.hpp"
#include "dos_vocabulary.hpp"
#include "host_folders.hpp"
#include "loader.hpp"
#include "memory.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace emupc {

struct ProcessEnd {
    uint16_t psp = 0;
    uint8_t code = 0;
    EndKind kind = EndKind::Normal;
};

// What a program that execs another hands DOS: the parameter block's
// fields, read out of the caller's memory.
struct ExecRequest {
    std::string path;
    uint16_t environment = 0;  // 0: a copy of the parent's
    std::array<uint8_t, dos::psp::kTailAreaBytes> tail{};  // length, tail, CR
    FarPtr fcb1, fcb2;
};

class DosProcesses {
public:
    // The stack that the host's calls and the end of the first program use.
    static constexpr uint16_t kHostStackSegment = 0x0100;
    static constexpr uint16_t kHostStackTop = 0x0FFE;
    // The system file table entry of the console, which the standard
    // handles lead to.
    static constexpr uint8_t kConsoleFile = 1;

    DosProcesses(Memory& memory, Cpu& cpu, DosMemory& blocks, const HostFolders& folders);

    // The host's settings, from which the first program's environment is made.
    void set_env(const std::string& name, const std::string& value);
    void unset_env(const std::string& name);
    const std::vector<std::pair<std::string, std::string>>& env() const { return env_; }

    // Loads a program as the first process, its parent the host, without
    // running it; the entry registers are returned.
    Registers load(const std::string& name, const std::string& tail);
    // INT 21h 4B00h: starts the program that `request` names as a child of
    // the current one, which made the call with registers `caller` (SS:SP at
    // its frame), and hands the CPU to it. A failure changes nothing.
    DosResult exec(const ExecRequest& request, const Registers& caller);
    // Ends the current program with `code`: its vectors 22h-24h put back,
    // its memory freed unless it stays resident, and the CPU handed to its
    // terminate address, on its parent's stack (or the host's).
    void terminate(uint8_t code, EndKind kind);
    // Ends the current program keeping `paragraphs` of its block.
    void keep_resident(uint16_t paragraphs, uint8_t code);

    uint16_t current_psp() const { return current_psp_; }
    void set_current_psp(uint16_t psp) { current_psp_ = psp; }
    // INT 21h 4Dh: how the last child ended (AH the kind, AL the code), once.
    uint16_t take_child_status() { return std::exchange(child_status_, 0); }
    const std::vector<ProcessEnd>& ended() const { return ended_; }
    std::optional<ProcessEnd> top_end() const { return top_end_; }
    void clear_top_end() { top_end_.reset(); }

    // The current program's job file table entry of `handle`, or null when
    // the handle lies beyond its table.
    uint8_t* handle_entry(uint16_t handle);
    // Keeps the caller's registers on its stack and that SS:SP in the
    // current PSP, as DOS 2 and later do at each INT 21h call of `function`.
    void keep_caller_stack(uint8_t function, const Registers& r);

private:
    // An exec'd program and the parent that waits for it.
    struct Exec {
        uint16_t child = 0;
        uint16_t parent = 0;
        bool host = false;
    };
    // A program made ready to run: `psp.value` its PSP segment.
    struct NewProcess {
        DosResult psp;
        EntryPoint entry = {};
    };

    DosResult make_environment(uint16_t source, const std::string& program_path);
    NewProcess create(const std::string& dos_path, std::span<const uint8_t, dos::psp::kTailAreaBytes> tail,
                      uint16_t env_source, FarPtr fcb1, FarPtr fcb2, uint16_t parent);
    void build_psp(uint16_t seg, uint16_t paragraphs, uint16_t parent, uint16_t env,
                   std::span<const uint8_t, dos::psp::kTailAreaBytes> tail, FarPtr fcb1, FarPtr fcb2);
    Exec exec_record_of(uint16_t ending);
    Registers kept_registers(uint16_t parent) const;
    static Registers entry_registers(const EntryPoint& e, uint16_t psp_segment);

    Memory& memory_;
    Cpu& cpu_;
    DosMemory& blocks_;
    const HostFolders& folders_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::vector<Exec> execs_;
    uint16_t current_psp_ = 0;
    uint16_t child_status_ = 0;
    std::vector<ProcessEnd> ended_;
    std::optional<ProcessEnd> top_end_;
};

}  // namespace emupc
