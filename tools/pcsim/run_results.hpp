#pragma once
// What a run with a diskette leaves on the host besides its console, in
// either mode: the ddrescue mapfile of what reached the drive
// (--ddrescue-out) and the diskette as the run left it (--save).
#include "emupc/bios_disk.hpp"
#include "emupc/disk_image.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace pcsim {

// Writes the mapfile of what the requests in `log` learnt of each sector of
// a diskette of `geometry`. Throws std::runtime_error when it cannot.
void write_ddrescue_out(const std::filesystem::path& path, const std::vector<emupc::DiskRequest>& log,
                        const emupc::Geometry& geometry);

// Writes `bytes` to `path` in the format of `source` where libdsk writes it,
// else raw, and says so in one line on stderr.
void save_diskette(const emupc::DiskImage& source, std::span<const uint8_t> bytes,
                   const std::filesystem::path& path);

}  // namespace pcsim
