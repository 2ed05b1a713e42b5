#pragma once
// pcsim in the emulated PC: the commands run one after another in one
// machine, each echoed, its console printed as it is, and on request the
// requests that reached the drive, the virtual time, a summary line and
// the surface map; with a floppy image the rescue report ends the run, and
// the mapfile and the diskette are written also after a guest crash.
#include "options.hpp"

#include <filesystem>

namespace pcsim {

// Runs what `o` says; `here` is pcsim's own folder (build/dos and
// build/fixtures lie beside it). Returns pcsim's exit status: 0 when every
// command ran, 2 when a guest program crashed or ran away; throws
// UsageError for bad input found before the first command, and
// std::runtime_error for a failure of the host's.
int run_emulated(const Options& o, const std::filesystem::path& here);

}  // namespace pcsim
