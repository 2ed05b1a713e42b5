#pragma once
// The 8086 register file as the tests see it, with the flag bits by name.
#include <cstdint>
#include <string>

namespace emupc {

namespace flag {
inline constexpr uint16_t CF = 0x0001;
inline constexpr uint16_t PF = 0x0004;
inline constexpr uint16_t AF = 0x0010;
inline constexpr uint16_t ZF = 0x0040;
inline constexpr uint16_t SF = 0x0080;
inline constexpr uint16_t TF = 0x0100;
inline constexpr uint16_t IF = 0x0200;
inline constexpr uint16_t DF = 0x0400;
inline constexpr uint16_t OF = 0x0800;
// The bits of a flags word that an 8086 keeps (bit 1 always reads as set;
// bits 3 and 5 and, on this CPU, 12-15 as clear): what a frame holds.
inline constexpr uint16_t kKept = CF | PF | AF | ZF | SF | TF | IF | DF | OF;
inline constexpr uint16_t kAlwaysSet = 0x0002;
inline constexpr uint16_t as_kept(uint16_t f) { return uint16_t((f & kKept) | kAlwaysSet); }
}  // namespace flag

struct FarPtr {
    uint16_t offset = 0;
    uint16_t segment = 0;
    uint32_t linear() const { return (uint32_t(segment) << 4) + offset; }
    bool operator==(const FarPtr&) const = default;
};

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0, sp = 0;
    uint16_t cs = 0, ds = 0, es = 0, ss = 0;
    uint16_t ip = 0, flags = 0x0002;

    uint8_t ah() const { return ax >> 8; }
    uint8_t al() const { return ax & 0xFF; }
    uint8_t bh() const { return bx >> 8; }
    uint8_t bl() const { return bx & 0xFF; }
    uint8_t ch() const { return cx >> 8; }
    uint8_t cl() const { return cx & 0xFF; }
    uint8_t dh() const { return dx >> 8; }
    uint8_t dl() const { return dx & 0xFF; }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
    void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
    void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
    bool carry() const { return flags & flag::CF; }
    void set_carry(bool on) { flags = on ? (flags | flag::CF) : (flags & ~flag::CF); }

    bool operator==(const Registers&) const = default;
    std::string describe() const;
};

}  // namespace emupc
