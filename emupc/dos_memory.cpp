/*
 * Keeps the chain of memory blocks inside guest memory itself, so each walk reads it afresh and
 * sees whatever a guest has written over it. A block's successor lies at its MCB + 1 + its size,
 * and the type byte of the last block ends the walk. Allocating, freeing and resizing check the
 * whole chain first and answer a broken one with a DOS error, while the freeing at a program's end
 * throws instead. All of them join neighbouring free blocks, so free space does not stay split up.
 */
#include "dos_memory.hpp"
#include "guest_error.hpp"

#include <algorithm>

namespace emupc {

// Starts with one free block over the whole range, less the paragraph its MCB takes: from 0200h to
// A000h that is 9DFFh paragraphs.
DosMemory::DosMemory(Memory& memory, uint16_t first_mcb, uint16_t end_segment)
    : memory_(memory), first_mcb_(first_mcb) {
    write_mcb(first_mcb, true, dos::mcb::kFree, uint16_t(end_segment - first_mcb - 1));
}

void DosMemory::write_mcb(uint16_t mcb, bool is_last, uint16_t own, uint16_t paragraphs) {
    memory_.write8(linear(mcb, dos::mcb::kType), is_last ? dos::mcb::kLast : dos::mcb::kMore);
    memory_.write16(linear(mcb, dos::mcb::kOwner), own);
    memory_.write16(linear(mcb, dos::mcb::kParagraphs), paragraphs);
}

bool DosMemory::is_mcb(uint16_t mcb) const {
    uint8_t type = memory_.read8(linear(mcb, dos::mcb::kType));
    return type == dos::mcb::kMore || type == dos::mcb::kLast;
}

std::vector<MemoryBlock> DosMemory::blocks() const {
    std::vector<MemoryBlock> out;
    uint16_t mcb = first_mcb_;
    // Segments wrap at 16 bits here, so a damaged size could lead the walk in a circle; the guard
    // ends it.
    for (int guard = 0; guard < 0x10000 && is_mcb(mcb); ++guard) {
        out.push_back({uint16_t(mcb + 1), owner(mcb), size(mcb)});
        if (last(mcb)) break;
        mcb = uint16_t(mcb + 1 + size(mcb));
    }
    return out;
}

bool DosMemory::intact() const {
    uint16_t mcb = first_mcb_;
    for (int guard = 0; guard < 0x10000; ++guard) {
        if (!is_mcb(mcb)) return false;
        if (last(mcb)) return true;
        // Added in 32 bits, so that a size running past FFFFh is seen instead of wrapping to low
        // memory.
        uint32_t next = uint32_t(mcb) + 1 + size(mcb);
        if (next > 0xFFFF) return false;
        mcb = uint16_t(next);
    }
    return false;
}

// The MCB behind `mcb`, which is not the last. A size that runs past the
// end of memory, or a next block without an MCB, means a guest overwrote the
// chain: DOS would stop with "memory allocation error", and so does this.
uint16_t DosMemory::next_in_chain(uint16_t mcb) const {
    uint32_t next = uint32_t(mcb) + 1 + size(mcb);
    if (next > 0xFFFF || !is_mcb(uint16_t(next)))
        throw GuestError("the memory control block chain is broken: the block at " + hex(mcb) +
                         " (owner " + hex(owner(mcb)) + ", " + hex(size(mcb)) +
                         " paragraphs) is followed by no memory control block");
    return uint16_t(next);
}

// Joins every run of free blocks into one, as DOS does when it walks the chain.
void DosMemory::merge_free() {
    uint16_t mcb = first_mcb_;
    while (!last(mcb)) {
        uint16_t next = next_in_chain(mcb);
        if (owner(mcb) == dos::mcb::kFree && owner(next) == dos::mcb::kFree) {
            write_mcb(mcb, last(next), dos::mcb::kFree, uint16_t(size(mcb) + 1 + size(next)));
            memory_.write8(linear(next, dos::mcb::kType), 0);  // the absorbed MCB is gone
            // Stays on the same block, so a run of three or more collapses into it; sizes 10h and
            // 20h give 31h, the absorbed MCB's paragraph included.
            continue;
        }
        mcb = next;
    }
}

// Joins nothing, so adjacent free blocks count separately until a merge; 0 when none is free.
uint16_t DosMemory::largest_free() const {
    uint16_t best = 0;
    for (const auto& b : blocks())
        if (b.owner == dos::mcb::kFree) best = std::max(best, b.paragraphs);
    return best;
}

// First fit: takes the lowest free block that is large enough. On failure the result also carries
// the largest free size.
DosResult DosMemory::allocate(uint16_t paragraphs, uint16_t own) {
    if (!intact()) return DosResult::failure(dos::error::kMcbDestroyed);
    merge_free();
    uint16_t mcb = first_mcb_;
    for (;;) {
        if (owner(mcb) == dos::mcb::kFree && size(mcb) >= paragraphs) {
            bool was_last = last(mcb);
            uint16_t have = size(mcb);
            // Splitting 100h paragraphs at MCB 0200h for a request of 10h puts the rest at 0211h
            // with EFh. One spare paragraph leaves a free block of size 0, which the chain allows.
            if (have > paragraphs) {
                uint16_t rest = uint16_t(mcb + 1 + paragraphs);
                write_mcb(rest, was_last, dos::mcb::kFree, uint16_t(have - paragraphs - 1));
                write_mcb(mcb, false, own, paragraphs);
            } else {
                write_mcb(mcb, was_last, own, paragraphs);
            }
            return DosResult::success(uint16_t(mcb + 1));
        }
        if (last(mcb)) break;
        mcb = uint16_t(mcb + 1 + size(mcb));
    }
    return DosResult::failure(dos::error::kNoMemory, largest_free());
}

DosResult DosMemory::free(uint16_t segment) {
    if (!intact()) return DosResult::failure(dos::error::kMcbDestroyed);
    uint16_t mcb = uint16_t(segment - 1);
    auto all = blocks();
    // The segment must be the exact start of a block; one inside a block is refused.
    bool found = std::any_of(all.begin(), all.end(), [&](const MemoryBlock& b) {
        return b.segment == segment;
    });
    if (!found) return DosResult::failure(dos::error::kBadBlock);
    memory_.write16(linear(mcb, dos::mcb::kOwner), dos::mcb::kFree);
    merge_free();
    return {};
}

DosResult DosMemory::resize(uint16_t segment, uint16_t paragraphs) {
    if (!intact()) return DosResult::failure(dos::error::kMcbDestroyed);
    uint16_t mcb = uint16_t(segment - 1);
    auto all = blocks();
    if (std::none_of(all.begin(), all.end(),
                     [&](const MemoryBlock& b) { return b.segment == segment; }))
        return DosResult::failure(dos::error::kBadBlock);
    merge_free();
    uint16_t own = owner(mcb);
    uint16_t have = size(mcb);
    bool is_last = last(mcb);
    if (paragraphs <= have) {
        if (paragraphs < have) {
            uint16_t rest = uint16_t(mcb + 1 + paragraphs);
            write_mcb(rest, is_last, dos::mcb::kFree, uint16_t(have - paragraphs - 1));
            write_mcb(mcb, false, own, paragraphs);
            // The freed tail may now touch a free block behind it.
            merge_free();
        }
        return {};
    }
    // Growth is only possible into the block directly behind; the block never moves. On failure
    // the result carries the size it could reach.
    uint32_t room = have;
    uint16_t next = uint16_t(mcb + 1 + have);
    bool next_free = !is_last && owner(next) == dos::mcb::kFree;
    if (next_free) room += 1 + size(next);
    if (room < paragraphs) return DosResult::failure(dos::error::kNoMemory, uint16_t(room));
    bool next_last = next_free ? last(next) : is_last;
    memory_.write8(linear(next, dos::mcb::kType), 0);
    write_mcb(mcb, next_last, own, uint16_t(room));
    // The block now holds all the room, at least what was asked, so this second call only cuts off
    // the surplus and goes no deeper.
    return resize(segment, paragraphs);
}

// The segment is not checked against the chain. A name is cut at 8 characters or padded with
// zeros, so leaving it out clears the old one.
void DosMemory::set_owner(uint16_t segment, uint16_t own, const std::string& name) {
    uint16_t mcb = uint16_t(segment - 1);
    memory_.write16(linear(mcb, dos::mcb::kOwner), own);
    for (int i = 0; i < 8; ++i)
        memory_.write8(linear(mcb, uint16_t(dos::mcb::kName + i)),
                       i < int(name.size()) ? uint8_t(name[i]) : 0);
}

void DosMemory::free_owned_by(uint16_t own) {
    uint16_t mcb = first_mcb_;
    // Checked here because next_in_chain only examines the MCB behind the one it is given.
    if (!is_mcb(mcb)) throw GuestError("the first memory control block at " + hex(mcb) + " is overwritten");
    for (;;) {
        if (owner(mcb) == own) memory_.write16(linear(mcb, dos::mcb::kOwner), dos::mcb::kFree);
        if (last(mcb)) break;
        mcb = next_in_chain(mcb);
    }
    // Joining waits until the walk is over, so the chain does not change under it.
    merge_free();
}

}  // namespace emupc
