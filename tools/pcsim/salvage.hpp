#pragma once
// pcsim --salvage DIR: every file of the diskette's FAT, as DOS would see it
// (through TRKSWAP where cylinder 0's boot sector does not read and another
// cylinder holds one), written into DIR with its tree, without a DOS. Each
// sector is read at the emulated drive with the image's recorded errors and
// every fault given: a track whole first, then each sector of a track that
// failed alone, each up to kSalvageTries times, as a rescue tool reads. A
// sector that reads is written as the image holds it; one that does not is
// filled with the mark, and its bytes of the file are listed in DIR's list
// of unreadable ranges and in the report.
#include "options.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace pcsim {

// The tries a salvage gives a sector that fails before it takes it as
// unreadable: a marginal sector that reads at the second or third try is
// taken, as by a copy tool that retries.
inline constexpr int kSalvageTries = 10;

// What an unreadable sector of a salvaged file holds: "BAD!" over and over,
// to be seen in a text file and in a dump alike (the list says exactly
// where it stands, so that a file that holds those letters itself is not
// misread).
inline constexpr std::array<char, 4> kSalvageMark = {'B', 'A', 'D', '!'};

// The list of unreadable ranges in DIR: this name, or with "-1", "-2" ...
// before ".txt" where the diskette's root holds a file of the name.
inline constexpr const char* kSalvageList = "unreadable.txt";

// Runs the salvage that `o` names; prints the rescue report of its reads and
// what it wrote. Returns pcsim's exit status; throws UsageError for bad
// input found before anything is written.
int run_salvage(const Options& o);

}  // namespace pcsim
