#pragma once
// What a run of pcsim takes in and writes out, made ready and checked
// before it starts, in either mode: the image and every fault source merged
// into one fault map, and the files and folders it writes at its end, so
// that a long run is not lost to a name that cannot be written.
#include "freedos_run.hpp"
#include "options.hpp"

#include "emupc/disk_image.hpp"
#include "emupc/fault_map.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace pcsim {

// The image named by -a, or pcsim's one-line refusal; what is odd about
// its tracks is said in one line on stderr.
emupc::DiskImage open_image(const std::string& image, bool with_ddrescue_map);

// What the image records, then the mapfile's bad areas, then the user's own
// faults: a later source overrides an earlier one at the same sector.
emupc::FaultMap all_faults(const emupc::DiskImage& disk, const Options& o);

// The files a run writes when it ends (--save, --ddrescue-out): each in a
// folder that can be written, --save never onto the image itself.
void check_output_files(const Options& o);

// A real DOS run made ready: every refusal made before anything boots, the
// --out folder made. `here` is pcsim's own folder.
FreedosRun real_dos_run(const Options& o, const std::filesystem::path& here);

}  // namespace pcsim
