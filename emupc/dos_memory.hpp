#pragma once
// DOS memory: the chain of memory control blocks (MCBs), one paragraph in
// front of each block (its layout: dos::mcb).
#include "dos_vocabulary.hpp"
#include "memory.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace emupc {

struct MemoryBlock {
    uint16_t segment = 0;  // first paragraph of the block (MCB + 1)
    uint16_t owner = 0;
    uint16_t paragraphs = 0;
    bool operator==(const MemoryBlock&) const = default;
};

class DosMemory {
public:
    DosMemory(Memory& memory, uint16_t first_mcb, uint16_t end_segment);

    // The blocks in chain order; stops at a broken MCB.
    std::vector<MemoryBlock> blocks() const;
    bool intact() const;
    uint16_t first_mcb() const { return first_mcb_; }

    DosResult allocate(uint16_t paragraphs, uint16_t owner);
    DosResult free(uint16_t segment);
    DosResult resize(uint16_t segment, uint16_t paragraphs);
    uint16_t largest_free() const;
    void set_owner(uint16_t segment, uint16_t owner, const std::string& name = {});
    // Frees every block of a program that ends; a broken chain is a GuestError.
    void free_owned_by(uint16_t owner);

private:
    bool is_mcb(uint16_t mcb) const;
    uint16_t owner(uint16_t mcb) const { return memory_.read16(linear(mcb, dos::mcb::kOwner)); }
    uint16_t size(uint16_t mcb) const { return memory_.read16(linear(mcb, dos::mcb::kParagraphs)); }
    bool last(uint16_t mcb) const {
        return memory_.read8(linear(mcb, dos::mcb::kType)) == dos::mcb::kLast;
    }
    void write_mcb(uint16_t mcb, bool last, uint16_t owner, uint16_t size);
    uint16_t next_in_chain(uint16_t mcb) const;
    void merge_free();

    Memory& memory_;
    uint16_t first_mcb_;
};

}  // namespace emupc
