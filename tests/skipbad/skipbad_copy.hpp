#pragma once
// What the SKIPBAD tests share: a loaded copy of the program with NEWINT13
// hooked by hand in front of a previous handler written in C++, disk
// requests as a requester makes them, and the program's own texts.
#include "emupc/machine.hpp"
#include "emupc/rom.hpp"
#include "emupc/symbol_map.hpp"
#include "support/bench_paths.hpp"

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

inline constexpr uint8_t kReset = 0x00, kRead = 0x02, kWrite = 0x03, kVerify = 0x04;
inline constexpr uint16_t kFrameFlagBits = 0x0FD7;  // what an 8086 keeps of a pushed flags word
inline constexpr uint16_t kBeepDivisor = 340;       // 1193181 / 3500
inline constexpr uint64_t kMs = 1'000'000;

// A disk request: AH function, AL count, CX and DX as the INT 13h convention
// packs them, a buffer at ES:BX and marker values in the other registers.
inline Registers disk_request(uint8_t function, uint8_t count, uint16_t cx, uint16_t dx,
                              uint16_t flags = 0x0002) {
    Registers r;
    r.ax = uint16_t(function << 8 | count);
    r.cx = cx;
    r.dx = dx;
    r.bx = 0x0200;
    r.es = 0x3000;
    r.si = 0x1111;
    r.di = 0x2222;
    r.bp = 0x3333;
    r.ds = 0x4444;
    r.flags = flags;
    return r;
}

// CX of cylinder `cyl` (0-1023), sector `sector`.
inline uint16_t chs_cx(uint16_t cyl, uint8_t sector) {
    return uint16_t((cyl & 0xFF) << 8 | (cyl >> 8) << 6 | sector);
}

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
        m->set_vector(0x13, entry("NEWINT13"));
    }

    uint32_t at(const std::string& name) const { return emupc::linear(seg, uint16_t(map[name])); }
    FarPtr entry(const std::string& name) const { return {uint16_t(map[name]), seg}; }
    uint16_t word(const std::string& name) const { return m->memory().read16(at(name)); }
    uint8_t byte(const std::string& name) const { return m->memory().read8(at(name)); }
    void set_far(const std::string& name, FarPtr p) { m->memory().write_far(at(name), p); }

    // Makes the request; `seen` then holds what reached the previous handler.
    CallResult request(const Registers& in) {
        seen.clear();
        return m->call(0x13, in);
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

// A 1.44M diskette of zeros in drive A:, so that requests reach the drive.
inline void mount_blank(Machine& m) { m.floppy().mount(std::vector<uint8_t>(1'474'560, 0)); }

// The vectors that SKIPBAD hooks while its command runs.
struct Hooked {
    FarPtr int13, int23, int24;
    bool operator==(const Hooked&) const = default;
};
inline Hooked hooked(const Machine& m) { return {m.vector(0x13), m.vector(0x23), m.vector(0x24)}; }

}  // namespace skipbadtest
