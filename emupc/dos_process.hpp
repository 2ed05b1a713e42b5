#pragma once
// A minimal DOS: program segment prefixes, environment blocks, starting,
// running and ending programs (exec, keep resident), the INT 21h services the
// programs call, and console output captured byte for byte.
#include "cpu.hpp"
#include "dos_memory.hpp"
#include "dos_names.hpp"
#include "loader.hpp"
#include "memory.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace emupc {

struct ProcessEnd {
    uint16_t psp = 0;
    uint8_t code = 0;
    EndKind kind = EndKind::Normal;
};

class Dos {
public:
    static constexpr uint16_t kFirstMcb = 0x0200;
    static constexpr uint16_t kMemoryEnd = 0xA000;  // 640 KiB
    static constexpr uint16_t kHostStackSegment = 0x0100;
    static constexpr uint16_t kHostStackTop = 0x0FFE;
    static constexpr std::size_t kEnvironmentLimit = 0x8000;  // bytes, program path included

    Dos(Memory& memory, Cpu& cpu);

    DosMemory& memory_blocks() { return blocks_; }

    // Where programs are found: a path's last component is looked up, case
    // insensitively, in these host folders in turn.
    void add_search_dir(std::filesystem::path dir) { search_dirs_.push_back(std::move(dir)); }
    std::optional<std::filesystem::path> find(const std::string& dos_path) const;

    void set_env(const std::string& name, const std::string& value);
    void unset_env(const std::string& name);
    const std::vector<std::pair<std::string, std::string>>& env() const { return env_; }

    // Starts a program as the first process, its parent the host.
    void start(const std::string& name, const std::string& tail);
    // Loads a program as a process without running it; the entry registers are returned.
    Registers load(const std::string& name, const std::string& tail);

    uint16_t current_psp() const { return current_psp_; }
    const std::vector<ProcessEnd>& ended() const { return ended_; }
    std::optional<ProcessEnd> top_end() const { return top_end_; }
    void clear_top_end() { top_end_.reset(); }

    const std::string& console() const { return console_; }
    const std::string& stderr_text() const { return stderr_; }
    // INT 21h calls (their AX) that the DOS version set below leaves out.
    // A function that this DOS does not provide at all is a GuestError.
    const std::vector<uint16_t>& unsupported() const { return unsupported_; }

    // The next INT 21h call (of function `function`, or any) raises Ctrl-C:
    // DOS calls INT 23h first. With `skip`, that many such calls go by
    // untouched first.
    void raise_ctrl_c(std::optional<uint8_t> function = std::nullopt, unsigned skip = 0) {
        break_on_ = function.value_or(0xFF);
        break_pending_ = true;
        break_skip_ = skip;
    }
    // The next INT 21h call of `function` (after `skip` of them) meets a
    // critical error (drive A: not ready): DOS calls INT 24h and acts on its
    // answer.
    void raise_critical_error(uint8_t function, unsigned skip = 0) {
        critical_on_ = function;
        critical_skip_ = skip;
    }
    // The next INT 21h call of `function` (after `skip` of them) fails with
    // the DOS error `error` (carry set, AX the code) and does nothing else.
    void fail_call(uint8_t function, uint16_t error, unsigned skip = 0) {
        failing_ = Failure{function, error, skip};
    }
    // Called at each INT 21h call, before DOS looks at it, with the function
    // and the caller's return address; a test arms a Ctrl-C or a critical
    // error from there once the guest has reached the point it aims at.
    using CallWatch = std::function<void(uint8_t function, FarPtr caller)>;
    void watch_calls(CallWatch watch) { watch_ = std::move(watch); }
    // What the default INT 24h handler answers: 0 ignore, 1 retry, 2 abort, 3 fail.
    void set_default_critical_answer(uint8_t answer) { critical_answer_ = answer; }
    // The version INT 21h 30h reports (5.0 unless set). Below 3.0 the
    // services that came with DOS 3 (get PSP, 62h) are not there: the call
    // is recorded as unsupported and fails, as in DOS 2. A major version of 1
    // is DOS 1: its INT 21h has the functions up to 2Eh only and answers any
    // other with AL = 0 and nothing else changed (the version call too, so a
    // program reads major version 0; every other such call is recorded as
    // unsupported), and INT 20h and INT 21h 00h end the program whose PSP is
    // in CS. A major version of 0 is a DOS 2 whose version call answers 0.
    void set_version(uint8_t major, uint8_t minor) { version_major_ = major; version_minor_ = minor; }

    // ROM services. `r` holds the caller's registers; r.flags is the flags
    // word of the caller's frame, written back to it afterwards.
    void int20(Registers& r);
    void int21(Registers& r);
    void int27(Registers& r);
    void int29(Registers& r);
    void default_int23(Registers& r);
    void default_int24(Registers& r);
    void break_return();
    void critical_return();

private:
    struct Exec {
        uint16_t child = 0;
        uint16_t parent = 0;
        Registers parent_regs;  // at the parent's INT 21h call; SS:SP at its frame
        bool host = false;
    };
    struct Pending {
        Registers regs;  // the INT 21h call that was interrupted
        uint8_t function = 0;
    };
    struct Failure {
        uint8_t function = 0;
        uint16_t error = 0;
        unsigned skip = 0;
    };

    void output(uint8_t c, bool to_stderr = false);
    void print(Registers& r);
    void write_handle(Registers& r);
    void close_handle(Registers& r);
    void exec(Registers& r);
    void keep_resident(uint16_t paragraphs, uint8_t code);
    void terminate(uint8_t code, EndKind kind);
    void end_program(const Registers& r);
    bool dos1() const { return version_major_ == 1; }
    // A program made ready to run: `psp.value` its PSP segment.
    struct NewProcess {
        DosResult psp;
        EntryPoint entry;
    };
    DosResult make_environment(uint16_t source, const std::string& program_path, uint16_t owner);
    NewProcess create_process(const std::string& dos_path, std::span<const uint8_t, 128> tail,
                              uint16_t env_source, FarPtr fcb1, FarPtr fcb2, uint16_t parent);
    static Registers entry_registers(const EntryPoint& e, uint16_t psp_segment);
    uint8_t* handle_entry(uint16_t handle);
    bool pending_break(uint8_t function) const;
    void call_guest_handler(uint8_t vector, const Registers& r, uint16_t back);

    Memory& memory_;
    Cpu& cpu_;
    DosMemory blocks_;
    std::vector<std::filesystem::path> search_dirs_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::vector<Exec> execs_;
    uint16_t current_psp_ = 0;
    uint16_t child_status_ = 0;
    std::vector<ProcessEnd> ended_;
    std::optional<ProcessEnd> top_end_;
    std::string console_;
    std::string stderr_;
    std::vector<uint16_t> unsupported_;
    bool break_pending_ = false;
    uint8_t break_on_ = 0xFF;
    unsigned break_skip_ = 0;
    std::optional<uint8_t> critical_on_;
    unsigned critical_skip_ = 0;
    uint8_t critical_answer_ = 3;
    std::optional<Failure> failing_;
    std::optional<Pending> pending_;
    CallWatch watch_;
    uint32_t dta_ = 0;
    uint8_t version_major_ = 5;
    uint8_t version_minor_ = 0;
};

}  // namespace emupc
