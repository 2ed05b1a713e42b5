#pragma once
// The PC's 1 MiB of memory. The buffer is shared with the CPU emulator, so
// reads and writes here are what the guest sees. Linear addresses above
// 1 MiB wrap to the first 64 KiB, as on an 8086.
#include "registers.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace emupc {

inline constexpr uint32_t kMemorySize = 0x100000;
inline constexpr uint32_t kWrapSize = 0x10000;

inline constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
    return (uint32_t(segment) << 4) + offset;
}

class Memory {
public:
    Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    uint8_t* data() { return bytes_.get(); }
    std::span<uint8_t> all() { return {bytes_.get(), kMemorySize}; }

    uint8_t read8(uint32_t addr) const { return bytes_[addr & (kMemorySize - 1)]; }
    uint16_t read16(uint32_t addr) const { return uint16_t(read8(addr) | (read8(addr + 1) << 8)); }
    uint32_t read32(uint32_t addr) const { return read16(addr) | (uint32_t(read16(addr + 2)) << 16); }
    void write8(uint32_t addr, uint8_t v) { bytes_[addr & (kMemorySize - 1)] = v; }
    void write16(uint32_t addr, uint16_t v) { write8(addr, uint8_t(v)); write8(addr + 1, uint8_t(v >> 8)); }
    void write32(uint32_t addr, uint32_t v) { write16(addr, uint16_t(v)); write16(addr + 2, uint16_t(v >> 16)); }

    FarPtr read_far(uint32_t addr) const { return {read16(addr), read16(addr + 2)}; }
    void write_far(uint32_t addr, FarPtr p) { write16(addr, p.offset); write16(addr + 2, p.segment); }

    std::vector<uint8_t> read(uint32_t addr, std::size_t length) const;
    void write(uint32_t addr, std::span<const uint8_t> bytes);
    // Bytes up to (not including) the first NUL, at most `limit` of them.
    std::string read_asciiz(uint32_t addr, std::size_t limit = 256) const;

private:
    struct Free { void operator()(uint8_t* p) const; };
    std::unique_ptr<uint8_t[], Free> bytes_;
};

}  // namespace emupc
