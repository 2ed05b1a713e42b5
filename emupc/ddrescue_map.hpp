#pragma once
// GNU ddrescue's mapfile, in and out. In: the blocks of a mapfile and the
// state each gives its sectors; every 512-byte sector that a block not
// marked finished ("+") touches becomes a fault with status 10h, a CRC
// error. Out: what a run learnt of drive A:, sectors read "+", sectors that
// failed at the drive "-", sectors never asked "?", with a status line, so
// that ddrescue can go on from it and ddrescuelog reads it.
#include "bios_disk.hpp"
#include "fault_map.hpp"
#include "sector_states.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace emupc {

struct DdrescueBlock {
    uint64_t pos = 0, size = 0;  // bytes
    SectorState state = SectorState::NonTried;
    unsigned line = 0;           // in the mapfile, from 1
};

// A mapfile as read, before it is laid on a diskette.
struct DdrescueMapfile {
    std::filesystem::path path;
    std::vector<DdrescueBlock> blocks;  // in the file's order, empty ones left out

    // The bytes the blocks cover: the end of the last one. ddrescue covers
    // its input from byte 0 to its end, also where it has not read it yet,
    // so this is the size of what it read from: the diskette.
    uint64_t extent() const;
};

// Throws FaultMapError, naming the file and the line, for what is not a
// ddrescue mapfile.
DdrescueMapfile read_ddrescue_mapfile(const std::filesystem::path& path);

// The state the mapfile gives each sector of a diskette of `geometry`:
// NonTried where no block touches it (a gap, or past the last block); where
// two blocks touch one sector, one not finished leaves it so. Throws
// FaultMapError for a block that reaches past the diskette.
SectorStates ddrescue_states(const DdrescueMapfile& map, const Geometry& geometry);

// Every sector not finished fails with 10h, its origin the block's line
// (or "(no block)"), its source FaultSource::Mapfile.
FaultMap ddrescue_faults(const DdrescueMapfile& map, const Geometry& geometry);
FaultMap read_ddrescue_map(const std::filesystem::path& path, const Geometry& geometry);

// What the requests in `log` (drive A: only) learnt of each sector:
// Finished when read or verified, BadSector when it failed at the drive
// (status 10h, 04h or 02h) and never read, Recovered when it did both,
// NonTried when never asked.
SectorStates sector_outcomes(const std::vector<DiskRequest>& log, const Geometry& geometry);

// The mapfile of `states`, `tool` in its heading: a sector answered from
// memory is one ddrescue has not tried, a recovered one is finished.
std::string ddrescue_mapfile(const SectorStates& states, const std::string& tool);

}  // namespace emupc
