#pragma once
// What the SKIPBAD tests share: a loaded copy of the program with NEWINT13
// hooked by hand in front of a previous handler written in C++, the
// previous handler's answers, and the program's own texts. Disk requests,
// the blank diskette and the register comparison come from
// support/disk_requests.hpp.
#include "emupc/int13.hpp"
#include "emupc/machine.hpp"
#include "emupc/rom.hpp"
#include "emupc/symbol_map.hpp"
#include "support/bench_paths.hpp"
#include "support/disk_requests.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace skipbadtest {

using emupc::CallResult;
using emupc::FarPtr;
using emupc::HostCall;
using emupc::Machine;
using emupc::Registers;
using emupc::RunResult;
using emupc::SymbolMap;
namespace flag = emupc::flag;
namespace dos = emupc::dos;
namespace int13 = emupc::int13;
using emupc::int13::kReset;
using emupc::int13::kRead;
using emupc::int13::kWrite;
using emupc::int13::kVerify;
using emupc::int13::pack_cx;
using testbench::disk_request;
using testbench::kFrameFlagBits;
using testbench::mount_blank;
using testbench::Reg;
using testbench::same_registers;

inline constexpr uint64_t kMs = 1'000'000;

// A figure of SKIPBAD's own working (BEEP_DIVISOR, CAL_TICKS ...), from its
// symbol map: the tests follow the program there and hold it to what users
// see (the tone's frequency, a beep's length) on their own.
inline uint32_t figure(const std::string& name) { return testbench::program_map("SKIPBAD")[name]; }

// What the previous handler answers to one request: AX and the carry; CX
// and DX changed too when given (-1: as they came).
struct Answer {
    uint16_t ax = 0;
    bool carry = false;
    int32_t cx = -1, dx = -1;
    void apply(Registers& r) const {
        r.ax = ax;
        r.set_carry(carry);
        if (cx >= 0) r.cx = uint16_t(cx);
        if (dx >= 0) r.dx = uint16_t(dx);
    }
};

// One request as it reached the previous handler.
struct Seen {
    Registers regs;        // regs.flags: the flags word that the filter pushed
    uint16_t entry_flags;  // the CPU's flags when it was entered
    FarPtr return_address;
};

// SKIPBAD loaded (not run) with NEWINT13 on INT 13h and OLDINT13 at a
// previous handler whose answers the test sets; `first` is run before, e.g.
// a resident program that the test needs.
class LoadedFilter {
public:
    explicit LoadedFilter(emupc::MachineOptions options = {}, const std::string& first = {})
        : m(testbench::make_machine(options)), map(testbench::program_map("SKIPBAD")) {
        if (!first.empty()) first_psp = m->run(first).psp;
        seg = m->load("SKIPBAD.COM").cs;
        previous = m->host_handler([this](HostCall& c) {
            seen.push_back({c.regs, c.entry_flags, c.return_address});
            answer(c.regs);
        });
        set_far("OLDINT13", previous);
        m->set_vector(int13::kVector, entry("NEWINT13"));
    }

    uint32_t at(const std::string& name) const { return emupc::linear(seg, uint16_t(map[name])); }
    FarPtr entry(const std::string& name) const { return {uint16_t(map[name]), seg}; }
    uint16_t word(const std::string& name) const { return m->memory().read16(at(name)); }
    uint8_t byte(const std::string& name) const { return m->memory().read8(at(name)); }
    void set_far(const std::string& name, FarPtr p) { m->memory().write_far(at(name), p); }

    // Makes the request; `seen` then holds what reached the previous handler.
    CallResult request(const Registers& in) {
        seen.clear();
        return m->call(int13::kVector, in);
    }
    std::size_t tones() const { return m->speaker().tones().size(); }

    std::unique_ptr<Machine> m;
    SymbolMap map;
    uint16_t seg = 0;
    uint16_t first_psp = 0;
    FarPtr previous;
    // Changes the registers and flags that the previous handler hands back.
    std::function<void(Registers&)> answer = [](Registers& r) { Answer{r.al(), false}.apply(r); };
    std::vector<Seen> seen;
};

// The program's texts, byte for byte as they reach the console.
namespace msg {
inline const std::string kSignOn =
    "\r\nSKIPBAD 1.10 - repeats of a failed disk read fail at once - 22 March 1997\r\n";
inline const std::string kUsage =
    "\r\n"
    "Usage: \r\n"
    "    SKIPBAD command prameter ...\r\n"
    "    SKIPBAD /Rn command ...\r\n"
    "        n (0-9): a failed read's next n repeats still reach the drive\r\n"
    "examples: \r\n"
    "    SKIPBAD NDD\r\n"
    "    SKIPBAD NDD A: \r\n"
    "    SKIPBAD DISKFIX\r\n"
    "    SKIPBAD /R2 NDD A:\r\n"
    "    ... ...\r\n";
inline const std::string kNoComspec = "SKIPBAD: no COMSPEC\r\n";
inline const std::string kTooLong = "SKIPBAD: command too long\r\n";
inline const std::string kNoMemory = "SKIPBAD: not enough memory\r\n";
inline const std::string kNoLoad = "SKIPBAD: cannot load COMSPEC\r\n";
inline const std::string kResident = "SKIPBAD: INT 13h taken over, staying resident\r\n";
}  // namespace msg

// The requests of `function` that reached drive A:.
inline std::size_t requests_at_drive(Machine& m, uint8_t function) {
    std::size_t n = 0;
    for (const auto& d : m.floppy().log())
        if (d.function() == function) ++n;
    return n;
}

// What SKIPBAD may hold while its command runs, and when it stays resident,
// PSP included, environment apart: its handlers, the code that runs after
// the command and its stack (1,390 bytes after the PSP's 256), with the
// guards that keep a Ctrl-C or an Abort from ending it on its way to
// staying resident, the first wait's watch of the timer chip by the time
// that its counter says has passed, the way to staying resident after its
// process was ended under it on a stack of its own with the parent's
// registers kept there, and the pause that tells a person's Retry. A
// program that grows past it has to say so here.
inline constexpr uint16_t kHeldBudget = 103;

// The vectors that SKIPBAD hooks while its command runs.
struct Hooked {
    FarPtr int13, int23, int24;
    bool operator==(const Hooked&) const = default;
};
inline Hooked hooked(const Machine& m) {
    return {m.vector(int13::kVector), m.vector(dos::vec::kCtrlBreak),
            m.vector(dos::vec::kCriticalError)};
}

}  // namespace skipbadtest
