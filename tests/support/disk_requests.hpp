#pragma once
// What the tests of both filters and of the drive share: disk requests as a
// requester makes them, a blank diskette, the flag bits an interrupt frame
// keeps, and a register comparison that names the registers that differ.
#include "emupc/guest_error.hpp"
#include "emupc/int13.hpp"
#include "emupc/machine.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testbench {

// What an 8086 keeps of a flags word that is pushed.
inline constexpr uint16_t kFrameFlagBits = emupc::flag::kKept | emupc::flag::kAlwaysSet;

// A disk request: AH function, AL count, CX and DX as given, a buffer at
// ES:BX and marker values in SI, DI, BP and DS, so that a handler that
// changes any of them is seen.
inline emupc::Registers disk_request(uint8_t function, uint8_t count, uint16_t cx, uint16_t dx,
                                     uint16_t flags = 0x0002) {
    emupc::Registers r;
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

// The same, naming the place: cylinder, head and sector of drive `drive`.
inline emupc::Registers disk_request(uint8_t function, uint8_t count, emupc::Chs at,
                                     uint8_t drive, uint16_t flags = 0x0002) {
    emupc::Registers r = disk_request(function, count, 0, drive, flags);
    emupc::int13::set_chs(r, at);
    return r;
}

// A formatted-looking blank 1.44 MB diskette in drive A:.
inline void mount_blank(emupc::Machine& m) { m.floppy().mount(std::vector<uint8_t>(1'474'560, 0)); }

// The registers a comparison looks at.
enum class Reg { AX, BX, CX, DX, SI, DI, BP, DS, ES, SS, SP, FLAGS };

inline uint16_t value_of(const emupc::Registers& r, Reg which) {
    switch (which) {
    case Reg::AX: return r.ax;
    case Reg::BX: return r.bx;
    case Reg::CX: return r.cx;
    case Reg::DX: return r.dx;
    case Reg::SI: return r.si;
    case Reg::DI: return r.di;
    case Reg::BP: return r.bp;
    case Reg::DS: return r.ds;
    case Reg::ES: return r.es;
    case Reg::SS: return r.ss;
    case Reg::SP: return r.sp;
    case Reg::FLAGS: return r.flags;
    }
    return 0;
}

inline const char* name_of(Reg which) {
    static constexpr const char* kNames[] = {"AX", "BX", "CX", "DX", "SI", "DI",
                                             "BP", "DS", "ES", "SS", "SP", "FLAGS"};
    return kNames[int(which)];
}

inline constexpr std::initializer_list<Reg> kDataRegisters = {Reg::AX, Reg::BX, Reg::CX, Reg::DX,
                                                              Reg::SI, Reg::DI, Reg::BP, Reg::DS,
                                                              Reg::ES};

// Success when `got` holds `want` in every register of `which`; otherwise
// the failure names each register that differs, with both values.
inline ::testing::AssertionResult same_registers(const emupc::Registers& got,
                                                 const emupc::Registers& want,
                                                 std::initializer_list<Reg> which = kDataRegisters) {
    std::string differ;
    for (Reg reg : which) {
        uint16_t g = value_of(got, reg), w = value_of(want, reg);
        if (g == w) continue;
        if (!differ.empty()) differ += ", ";
        differ += std::string(name_of(reg)) + " " + emupc::hex(g) + " (want " + emupc::hex(w) + ")";
    }
    if (differ.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ;
}

}  // namespace testbench
