#pragma once
// What a run with a diskette leaves on the host besides its console, in
// either mode: the ddrescue mapfile of what reached the drive
// (--ddrescue-out) and the diskette as the run left it (--save).
#include "fat_view.hpp"
#include "sector_facts.hpp"

#include "emupc/bios_disk.hpp"
#include "emupc/disk_image.hpp"
#include "emupc/fault_map.hpp"
#include "emupc/sector_states.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace pcsim {

// Writes the mapfile of what is known of each sector of a diskette of
// `geometry` after the run: what the requests in `log` learnt, over what the
// input mapfile (`before`) knew. A sector read is finished; one that failed
// is bad, unless what failed it is the input mapfile's not having it (the
// run learnt nothing of it: it keeps the state the mapfile gave it, and one
// the mapfile had finished but the dump lacks is untried); one not asked
// keeps its state, untried without a mapfile. Throws std::runtime_error
// when it cannot.
void write_ddrescue_out(const std::filesystem::path& path, const std::vector<emupc::DiskRequest>& log,
                        const emupc::Geometry& geometry, const std::optional<emupc::SectorStates>& before,
                        const emupc::FaultMap& faults);

// The states write_ddrescue_out writes.
emupc::SectorStates learnt_states(const emupc::SectorStates& run, const std::optional<emupc::SectorStates>& before,
                                  const emupc::FaultMap& faults);

// Prints the rescue report of a run that left the diskette as `image`, with
// what is known of its sectors (`out_dir`: where the run's copies came, to
// compare), and draws the picture into `picture` when given; `view`: the
// file system read already, else read here.
void report_run(std::span<const uint8_t> image, const SectorFacts& facts,
                const std::optional<std::filesystem::path>& out_dir,
                const std::optional<std::filesystem::path>& picture, const FatView* view = nullptr);

// Writes `bytes` to `path` in the format of `source` where libdsk writes it,
// else raw, and says so in one line on stderr.
void save_diskette(const emupc::DiskImage& source, std::span<const uint8_t> bytes,
                   const std::filesystem::path& path);

}  // namespace pcsim
