#pragma once
// GNU ddrescue's mapfile, in and out. In: every 512-byte sector that a block
// not marked finished ("+") touches becomes a fault with status 10h, a CRC
// error. Out: what a run learnt of drive A:, sectors read "+", sectors that
// failed at the drive "-", sectors never asked "?", with a status line, so
// that ddrescue can go on from it and ddrescuelog reads it.
#include "bios_disk.hpp"
#include "fault_map.hpp"
#include "sector_states.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace emupc {

FaultMap read_ddrescue_map(const std::filesystem::path& path, const Geometry& geometry);

// What the requests in `log` (drive A: only) learnt of each sector:
// Finished when read or verified at least once, BadSector when it failed at
// the drive and never read, NonTried when never asked.
SectorStates sector_outcomes(const std::vector<DiskRequest>& log, const Geometry& geometry);

// The mapfile of `states`, `tool` in its heading; a sector answered from
// memory is one ddrescue has not tried.
std::string ddrescue_mapfile(const SectorStates& states, const std::string& tool);

}  // namespace emupc
