#pragma once
// What a user most needs to know after a run on a damaged diskette, from
// everything known of it and kept apart: the sectors known bad before the
// run (what the image records, the ddrescue mapfile's, the faults given),
// those that failed during it, those that failed and then read, and the
// requests for sectors the diskette does not have; which files lie on them,
// as ranges of sectors and of the file's bytes; what a failed FAT or root
// directory sector held; which of cylinders 0, 39, 79 and the diskette's
// last hold a boot sector, so whether TRKSWAP is the way and with which
// track; and, after --out, how each copy compares with its file.
#include "fat_view.hpp"
#include "sector_facts.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pcsim {

// A run of a file's sectors, one after another in the file, of one damage.
struct SectorRange {
    emupc::Chs first, last;          // on the drive
    emupc::Chs dos_first, dos_last;  // as DOS asks for them (through TRKSWAP)
    uint64_t from_byte = 0, to_byte = 0;  // of the file, the last one included
    Damage damage = Damage::None;
};

// A file or directory of the FAT that lies on sectors that do not read, or
// failed before they read.
struct DamagedFile {
    std::string path;  // DOS's form: "\DATA\BIG.TXT"
    bool directory = false;
    uint32_t size = 0;
    std::vector<SectorRange> ranges;
    // Every sector of it that failed read at another try: its data came through.
    bool whole() const;
};

// A file brought to the host (--out), against the file of the diskette.
struct CopyCheck {
    std::string copy;       // its path under --out, with "/"
    std::string file;       // the diskette's file, DOS's form; empty when none matches
    uint64_t copy_size = 0;
    uint32_t size = 0;      // as the file's entry says
    // Byte ranges of the copy (the last byte included) that are not the
    // file's: where the file's sector reads, and where it does not (what
    // the copy holds there is not what the image holds).
    std::vector<std::pair<uint64_t, uint64_t>> wrong, wrong_unreadable;
    bool good() const { return !file.empty() && copy_size == size && wrong.empty() && wrong_unreadable.empty(); }
};

struct RescueReport {
    const emupc::DisketteFormat* diskette = nullptr;
    std::vector<emupc::Chs> known_bad;   // known bad before the run
    std::size_t recorded = 0, mapfile = 0, given = 0;  // of them, by source
    std::vector<emupc::Chs> failed;      // failed during the run and never read
    std::size_t failed_known = 0;        // of them, known bad before
    std::vector<emupc::Chs> recovered;   // failed during the run, then read
    std::vector<emupc::Chs> outside;     // requests for sectors the diskette does not have
    std::vector<BootCylinder> boots;
    std::optional<uint16_t> track;       // the cylinder whose system area DOS reads (0: as it is)
    bool boot_reads = true;              // the boot sector of that cylinder reads
    std::vector<emupc::Chs> bad_boot;    // the boot sector, when it does not read
    std::vector<FatSectorNote> fat;      // FAT sectors that do not read
    std::vector<RootSectorNote> root;    // root directory sectors that do not read
    bool listed = false;                 // mdir listed the FAT's files
    std::vector<DamagedFile> files;      // in the order mdir lists them
    std::optional<std::string> out_dir;  // --out, when the copies were compared
    std::vector<CopyCheck> copies;

    // The report as pcsim prints it: a heading, then lines no wider than 80
    // columns.
    std::string render() const;
};

// `image`: the diskette as raw bytes of one of the PC sizes, as the run left
// it; `facts`: what is known of its sectors; `out_dir`: the folder the
// run's copies came to, compared file by file. Throws std::invalid_argument
// for an image of another size, std::runtime_error when mtools cannot be run.
RescueReport make_rescue_report(std::span<const uint8_t> image, const SectorFacts& facts,
                                const std::optional<std::filesystem::path>& out_dir = std::nullopt);
// The same with the file system read already, through `unreadable` =
// facts.unreadable.
RescueReport make_rescue_report(std::span<const uint8_t> image, const SectorFacts& facts, const FatView& view,
                                const std::optional<std::filesystem::path>& out_dir = std::nullopt);

// The C/H/S text of a sector, "39/1/17".
std::string chs_text(emupc::Chs sector);

}  // namespace pcsim
