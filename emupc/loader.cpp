/*
 * Reads a program file into a ProgramFile, then copies its image into guest memory and works out
 * the starting registers. parse_program checks the header's sizes against the file before it
 * copies the image out. Between the two steps, min_paragraphs and max_paragraphs tell how large a
 * block the program needs and how much it will take. place_program leaves its ProgramFile
 * unchanged and allocates nothing: the block at psp must already exist.
 */
#include "loader.hpp"
#include "guest_error.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace emupc {
namespace {

uint16_t word(const std::vector<uint8_t>& b, std::size_t at) {
    return uint16_t(b[at] | (b[at + 1] << 8));
}

constexpr uint32_t kPspParagraphs = 0x10;
constexpr std::size_t kMzHeaderBytes = 0x1C;  // the fixed part, up to the relocation table offset
constexpr uint32_t kComMaxBytes = 0xFF00;  // a .COM must fit its segment with the PSP and a stack word

}  // namespace

uint32_t ProgramFile::min_paragraphs() const {
    // The extra paragraph leaves room above the image for the stack word that place_program
    // writes.
    if (!exe) return kPspParagraphs + image_paragraphs() + 1;
    return kPspParagraphs + image_paragraphs() + min_alloc;
}

uint32_t ProgramFile::max_paragraphs() const {
    if (!exe) return 0xFFFF;
    return std::min<uint32_t>(0xFFFF, kPspParagraphs + image_paragraphs() + uint32_t(max_alloc));
}

ProgramFile parse_program(std::string name, std::vector<uint8_t> bytes) {
    ProgramFile p;
    p.name = std::move(name);
    bool mz = bytes.size() >= 2 && ((bytes[0] == 'M' && bytes[1] == 'Z') ||
                                    (bytes[0] == 'Z' && bytes[1] == 'M'));
    // DOS takes a file that begins with the signature for an .EXE whatever
    // its length: one too short for the header is not a program, not a .COM.
    if (mz && bytes.size() < kMzHeaderBytes)
        throw std::runtime_error(p.name + " is not a program: " + std::to_string(bytes.size()) +
                                 " bytes, too short for an MZ header");
    if (!mz) {
        if (bytes.size() > kComMaxBytes)
            throw std::runtime_error(p.name + " is too large for a .COM program");
        p.image = std::move(bytes);
        return p;
    }
    p.exe = true;
    uint16_t last_page = word(bytes, 2), pages = word(bytes, 4), relocs = word(bytes, 6);
    uint16_t header = word(bytes, 8);
    p.min_alloc = word(bytes, 0x0A);
    p.max_alloc = word(bytes, 0x0C);
    p.init_ss = word(bytes, 0x0E);
    p.init_sp = word(bytes, 0x10);
    p.init_ip = word(bytes, 0x14);
    p.init_cs = word(bytes, 0x16);
    uint16_t reloc_at = word(bytes, 0x18);
    // pages includes a partial last page, of which last_page bytes are used; 0 means it is full.
    // With pages = 3 and last_page = 100 the size is 1536 - 412 = 1124.
    std::size_t file_size = std::size_t(pages) * 512 - (last_page ? 512 - last_page : 0);
    std::size_t header_bytes = std::size_t(header) * 16;
    // Keeps header_bytes <= file_size <= bytes.size(), which the iterator range of the image below
    // depends on. Bytes after file_size are not loaded.
    if (pages == 0 || file_size > bytes.size() || header_bytes > file_size)
        throw std::runtime_error(p.name + " has an MZ header that does not fit the file");
    if (reloc_at + std::size_t(relocs) * 4 > bytes.size())
        throw std::runtime_error(p.name + " has a relocation table past the end of the file");
    for (uint16_t i = 0; i < relocs; ++i)
        p.relocations.push_back({word(bytes, reloc_at + i * 4u), word(bytes, reloc_at + i * 4u + 2)});
    p.image.assign(bytes.begin() + std::ptrdiff_t(header_bytes),
                   bytes.begin() + std::ptrdiff_t(file_size));
    return p;
}

EntryPoint place_program(const ProgramFile& p, Memory& memory, uint16_t psp, uint16_t paragraphs) {
    EntryPoint e;
    if (!p.exe) {
        memory.write(linear(psp, 0x100), p.image);
        e.load_segment = psp;
        e.cs = e.ss = psp;
        e.ip = 0x100;
        // A block of 0x200 paragraphs puts SP at 0x1FFE; one of 64K or more is capped so that SP
        // becomes 0xFFFE.
        uint32_t top = std::min<uint32_t>(0x10000, uint32_t(paragraphs) * 16);
        e.sp = uint16_t(top - 2);
        memory.write16(linear(psp, e.sp), 0);  // a RET at the top ends the program through PSP:0000
        return e;
    }
    uint16_t load = uint16_t(psp + kPspParagraphs);
    memory.write(linear(load, 0), p.image);
    // Must follow the image copy, since it patches segment words in guest memory: with load =
    // 0x1010, a stored 0x0020 becomes 0x1030.
    for (const FarPtr& r : p.relocations) {
        uint32_t at = linear(uint16_t(load + r.segment), r.offset);
        memory.write16(at, uint16_t(memory.read16(at) + load));
    }
    e.load_segment = load;
    // The sum wraps at 16 bits, so an init_cs of 0xFFF0 gives load - 0x10, the PSP's own segment.
    e.cs = uint16_t(load + p.init_cs);
    e.ip = p.init_ip;
    e.ss = uint16_t(load + p.init_ss);
    e.sp = p.init_sp;
    return e;
}

}  // namespace emupc
