#pragma once
// The real DOSes that pcsim's real-DOS runs boot under QEMU (--dos NAME,
// --freedos): what pcsim needs to know of each, in one table. The tier's
// stories know the same DOSes through tests/freedos/freedos.sh and
// msdos4.sh.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pcsim {

struct RealDos {
    std::string name;           // as --dos takes it: "freedos", "msdos4"
    std::string title;          // as messages name it: "FreeDOS", "MS-DOS 4.00"
    std::string variable;       // the environment variable that names its boot diskette
    std::string file;           // the diskette's file name, for the line that asks for it
    std::filesystem::path diskette_default;  // where the build found the diskette
    std::filesystem::path make_disk;         // the script that makes C: from it
    std::string setup;          // AUTOEXEC.BAT's lines for it before the run's own (CR LF each)
    std::string tools;          // its tools on C:, for the help text
    // What its make-disk.sh takes from the boot diskette, looked for before
    // anything boots it.
    std::vector<std::string> needs;
};

// The DOSes, the default (FreeDOS) first.
const std::vector<RealDos>& real_doses();

// The DOS of that name; throws std::invalid_argument naming the ones there are.
const RealDos& real_dos(std::string_view name);

// Its boot diskette: the environment variable's file, else where the build
// found it.
std::filesystem::path diskette_of(const RealDos& dos);

}  // namespace pcsim
