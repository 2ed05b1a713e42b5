#pragma once
// A minimal DOS, put together: the memory blocks, the programs' lives, the
// faults a test arms, and the services the programs call through INT 20h,
// 21h, 27h and 29h, with console output captured byte for byte. Each INT 21h
// function is one named service in a table; DOS's own Ctrl-C and critical
// error handling (INT 23h, INT 24h and the returns from them) sits beside it.
#include "cpu.hpp"
#include "dos_faults.hpp"
#include "dos_memory.hpp"
#include "dos_vocabulary.hpp"
#include "dos_process.hpp"
#include "host_folders.hpp"
#include "memory.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace emupc {

class Dos {
public:
    static constexpr uint16_t kFirstMcb = 0x0200;
    static constexpr uint16_t kMemoryEnd = 0xA000;  // 640 KiB
    static constexpr uint16_t kHostStackSegment = DosProcesses::kHostStackSegment;
    static constexpr uint16_t kHostStackTop = DosProcesses::kHostStackTop;

    Dos(Memory& memory, Cpu& cpu);
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    DosMemory& memory_blocks() { return blocks_; }
    DosProcesses& processes() { return processes_; }
    DosFaults& faults() { return faults_; }

    // Where programs are found (HostFolders).
    void add_search_dir(std::filesystem::path dir) { folders_.add(std::move(dir)); }
    std::optional<std::filesystem::path> find(const std::string& dos_path) const {
        return folders_.find(dos_path);
    }

    // The host's environment settings (DosProcesses).
    void set_env(const std::string& name, const std::string& value) { processes_.set_env(name, value); }
    void unset_env(const std::string& name) { processes_.unset_env(name); }
    const std::vector<std::pair<std::string, std::string>>& env() const { return processes_.env(); }

    // Starts a program as the first process, its parent the host.
    void start(const std::string& name, const std::string& tail);
    // Loads a program as a process without running it; the entry registers are returned.
    Registers load(const std::string& name, const std::string& tail) {
        return processes_.load(name, tail);
    }

    uint16_t current_psp() const { return processes_.current_psp(); }
    const std::vector<ProcessEnd>& ended() const { return processes_.ended(); }
    std::optional<ProcessEnd> top_end() const { return processes_.top_end(); }
    void clear_top_end() { processes_.clear_top_end(); }

    const std::string& console() const { return console_; }
    const std::string& stderr_text() const { return stderr_; }
    // INT 21h calls (their AX) that the DOS version set below leaves out.
    // A function that this DOS does not provide at all is a GuestError.
    const std::vector<uint16_t>& unsupported() const { return unsupported_; }

    // The version INT 21h 30h reports (5.0 unless set). Below 3.0 the
    // services that came with DOS 3 (get PSP, 62h) are not there: the call
    // is recorded as unsupported and fails, as in DOS 2. Below 2.0 it is
    // DOS 1: its INT 21h has the functions up to 2Eh only and answers any
    // other with AL = 0 and nothing else changed (the version call too, so a
    // program reads major version 0; every other such call is recorded as
    // unsupported), and INT 20h and INT 21h 00h end the program whose PSP is
    // in CS.
    void set_version(uint8_t major, uint8_t minor) { version_major_ = major; version_minor_ = minor; }
    // The switch character that INT 21h 3700h reports ("/" unless set): DOS
    // 2 to 4 let it be set to another (INT 21h 3701h), "-" most often.
    void set_switch_char(uint8_t c) { switch_char_ = c; }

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
    using Service = void (Dos::*)(Registers&);
    struct Pending {
        Registers regs;  // the INT 21h call that was interrupted
    };
    static const std::array<Service, 256>& services();

    // The INT 21h services, by function (dos::fn).
    void end_program(Registers& r);
    void display_char(Registers& r);
    void direct_console(Registers& r);
    void print_string(Registers& r);
    void select_drive(Registers& r);
    void current_drive(Registers& r);
    void set_dta(Registers& r);
    void set_vector(Registers& r);
    void get_dta(Registers& r);
    void get_version(Registers& r);
    void keep_resident(Registers& r);
    void break_flag(Registers& r);
    void get_vector(Registers& r);
    void switch_char(Registers& r);
    void close_handle(Registers& r);
    void write_handle(Registers& r);
    void ioctl(Registers& r);
    void allocate_memory(Registers& r);
    void free_memory(Registers& r);
    void resize_memory(Registers& r);
    void exec(Registers& r);
    void exit_program(Registers& r);
    void child_status(Registers& r);
    void set_psp(Registers& r);
    void get_psp_old(Registers& r);
    void get_psp(Registers& r);
    [[noreturn]] void lacking(Registers& r);

    // The faults DOS meets at an INT 21h call.
    void call_ctrl_c_handler(const Registers& r);
    void call_critical_error_handler(const Registers& r);
    void call_guest_handler(uint8_t vector, const Registers& r, uint16_t back);

    void output(uint8_t c, bool to_stderr = false);
    void end(uint8_t code, EndKind kind);
    void keep(uint16_t paragraphs, uint8_t code);
    // DOS before 2.0: its dispatcher ends at function 2Eh and its programs
    // end through INT 20h or function 00h, with their PSP in CS.
    bool dos1() const { return version_major_ < 2; }
    FarPtr caller_of(const Registers& r) const;
    static void fail(Registers& r, uint16_t error);
    uint8_t* open_handle(Registers& r);

    Memory& memory_;
    Cpu& cpu_;
    DosMemory blocks_;
    HostFolders folders_;
    DosProcesses processes_;
    DosFaults faults_;
    std::string console_;
    std::string stderr_;
    std::vector<uint16_t> unsupported_;
    std::optional<Pending> pending_;
    uint32_t dta_ = 0;
    uint8_t version_major_ = 5;
    uint8_t version_minor_ = 0;
    uint8_t switch_char_ = '/';
};

}  // namespace emupc
