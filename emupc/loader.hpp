#pragma once
// The program loader: .COM files and MZ .EXE files (relocations, SS:SP,
// minimum and maximum allocation).
#include "memory.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace emupc {

struct ProgramFile {
    std::string name;              // as DOS knows it, e.g. "TRKSWAP.EXE"
    std::vector<uint8_t> image;    // the load module (the whole file for a .COM)
    bool exe = false;
    uint16_t min_alloc = 0, max_alloc = 0xFFFF;  // paragraphs beyond the image
    uint16_t init_ss = 0, init_sp = 0, init_cs = 0, init_ip = 0;
    std::vector<FarPtr> relocations;  // offset, segment relative to the load segment

    uint16_t image_paragraphs() const { return uint16_t((image.size() + 15) / 16); }
    // Paragraphs the program's block must have, PSP included.
    uint32_t min_paragraphs() const;
    uint32_t max_paragraphs() const;
};

struct EntryPoint {
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
    uint16_t load_segment = 0;
};

// Reads a program file; the format comes from the "MZ" signature, not the name.
ProgramFile parse_program(std::string name, std::vector<uint8_t> bytes);

// Places the program behind the PSP at `psp` in a block of `paragraphs`
// (PSP included) and returns where it starts.
EntryPoint place_program(const ProgramFile& program, Memory& memory, uint16_t psp,
                         uint16_t paragraphs);

}  // namespace emupc
