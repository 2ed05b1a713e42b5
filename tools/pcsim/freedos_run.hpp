#pragma once
// pcsim --dos NAME (--freedos): DOS command lines run in a real DOS under
// QEMU, FreeDOS or MS-DOS 4.00 (dos_choice.hpp), with the user's diskette
// in A:. The DOS boots from a hard disk C: made once from its boot diskette
// (its make-disk.sh) and kept, with TRKSWAP, SKIPBAD, BADSECT and ENDRUN
// added, for as long as none of them changes; each run works on a copy. BADSECT, installed first, fails
// the sectors of the fault map below everything else; it logs every
// request of A:, and the log replayed on the emulated drive with the same
// faults names the sectors that failed for the rescue report.
#include "dos_choice.hpp"

#include "emupc/disk_image.hpp"
#include "emupc/fault_map.hpp"
#include "emupc/sector_states.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pcsim {

// Where the run's parts are.
struct FreedosPlaces {
    std::filesystem::path diskette;     // the DOS's boot diskette (read only)
    std::filesystem::path dosboot;      // what make-disk.sh boots the DOS with
    std::filesystem::path empty_disk;   // the script that writes an empty D:
    std::filesystem::path cache;        // where the DOS's C: is kept between runs
    std::filesystem::path dos_dir;      // TRKSWAP.EXE, SKIPBAD.COM
    std::filesystem::path fixture_dir;  // BADSECT.COM, ENDRUN.COM
};

struct FreedosRun {
    const RealDos* dos = nullptr;          // which DOS (its C:, its AUTOEXEC lines)
    FreedosPlaces places;
    emupc::DiskImage disk;                 // what goes into A:
    emupc::FaultMap faults;                // recorded, mapfile's and the user's, merged
    std::optional<emupc::SectorStates> mapfile;  // the state --ddrescue-map gives each sector
    std::vector<std::string> commands;     // DOS command lines, in order
    char answer = 'F';                     // to DOS's critical-error questions
    int seconds = 300;                     // time limit of the boot
    std::optional<std::filesystem::path> out_dir, save, ddrescue_out, picture;
    bool show_time = false;                // print where the host time went
    bool summary = false;                  // and the figures as key=value pairs
};

// The lines of a fault map BADSECT holds at most (BADMAX in
// tests/fixtures/badsect.asm): runs of bad sectors on a track.
inline constexpr std::size_t kBadsectMax = 1440;

// Boots, runs the commands with the console on stdout as DOS writes it,
// then copies C:\OUT back, saves, and prints the rescue report. Returns
// pcsim's exit status: 0 when the run ended as it should, 2 when it was
// cut at its time limit or QEMU failed. Throws std::runtime_error when a
// part is missing or a host tool fails.
int run_freedos(const FreedosRun& run);

// The fault map as BADSECT reads it, a line each: "C/H/S-L:ST" for the
// sectors S to L of a track that fail every time with one status,
// "C/H/S:ST" or "C/H/S:ST:N" for the others; in C/H/S order.
std::vector<std::string> badsect_lines(const emupc::FaultMap& faults);
// The same, CR LF after each line.
std::string badsect_map(const emupc::FaultMap& faults);

// RUN.BAT of a run: BADSECT with the map, the commands ("%" doubled, as a
// batch file reads it), BADSECT's log of each command written to C:\Ln.LOG
// right after it.
std::string run_batch(const std::vector<std::string>& commands);

// AUTOEXEC.BAT: the console on COM1, the DOS's SETUP lines, RUN.BAT called
// and the end of the run; `resumed`: the one of the machine saved after
// the boot, which waits in RESUMED first and takes RUN.BAT and the map
// from D:.
std::string autoexec(const std::string& setup, bool resumed);

}  // namespace pcsim
