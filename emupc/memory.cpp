/*
 * Implements the out-of-line parts of the guest's memory and register dump. Block and string
 * accesses go through the single-byte accessors, so the address wrap is applied to each byte
 * rather than to the range.
 */
#include "memory.hpp"
#include "guest_error.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace emupc {

// The buffer comes from aligned_alloc, so it must be released with free, not delete[].
void Memory::Free::operator()(uint8_t* p) const { std::free(p); }

Memory::Memory() : bytes_(static_cast<uint8_t*>(std::aligned_alloc(4096, kMemorySize))) {
    if (!bytes_) throw std::bad_alloc();
    std::memset(bytes_.get(), 0, kMemorySize);
}

std::vector<uint8_t> Memory::read(uint32_t addr, std::size_t length) const {
    std::vector<uint8_t> out(length);
    // Two bytes read at FFFFFh are the last byte of memory and then byte 0.
    for (std::size_t i = 0; i < length; ++i) out[i] = read8(addr + uint32_t(i));
    return out;
}

void Memory::write(uint32_t addr, std::span<const uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) write8(addr + uint32_t(i), bytes[i]);
}

std::string Memory::read_asciiz(uint32_t addr, std::size_t limit) const {
    std::string s;
    // Without a NUL the string ends at the limit, with no error.
    for (std::size_t i = 0; i < limit; ++i) {
        uint8_t c = read8(addr + uint32_t(i));
        if (c == 0) break;
        s.push_back(char(c));
    }
    return s;
}

std::string Registers::describe() const {
    return "AX=" + hex(ax) + " BX=" + hex(bx) + " CX=" + hex(cx) + " DX=" + hex(dx) +
           " SI=" + hex(si) + " DI=" + hex(di) + " BP=" + hex(bp) + " SP=" + hex(sp) +
           " DS=" + hex(ds) + " ES=" + hex(es) + " SS=" + hex(ss) + " CS:IP=" + where(cs, ip) +
           " FL=" + hex(flags);
}

}  // namespace emupc
