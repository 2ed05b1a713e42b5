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

// The diskette of a run: the image named by -a and every sector that fails.
struct DiskInputs {
    emupc::DiskImage disk;
    // What the image records, then the mapfile's bad areas, then the user's
    // own faults: a later source overrides an earlier one at the same sector.
    emupc::FaultMap faults;
    std::optional<emupc::SectorStates> mapfile;  // the state --ddrescue-map gives each sector
};

// Opens -a's image, or refuses it in one line; what is odd about its
// tracks is said in one line on stderr. With a ddrescue mapfile the image
// is its dump: a raw image of the size the mapfile covers, or shorter (the
// part past its end fails as not read); a mapfile that covers no diskette's
// size, or another than the dump's, is refused with both sizes.
DiskInputs disk_inputs(const Options& o);

// The files a run writes when it ends (--save, --ddrescue-out): each in a
// folder that can be written, --save never onto the image itself.
void check_output_files(const Options& o);

// A folder the run fills (--out, --salvage): a new one, or one that is
// empty, so that nothing in it is overwritten; a new one only where its
// parent is a folder already. Made just before the run, the last folder of
// the path alone.
void check_out_folder(const std::string& option, const std::filesystem::path& dir);
void make_out_folder(const std::string& option, const std::filesystem::path& dir);

// A real DOS run made ready: every refusal made before anything boots, the
// --out folder made. `here` is pcsim's own folder.
FreedosRun real_dos_run(const Options& o, const std::filesystem::path& here);

}  // namespace pcsim
