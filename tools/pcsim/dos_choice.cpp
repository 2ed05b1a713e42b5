/*
 * Keeps the table of real DOSes and answers from it: a name leads to a table entry, and an entry
 * to the path of its boot diskette, where the environment goes before the build's default.
 */
#include "dos_choice.hpp"

#include <cstdlib>
#include <stdexcept>

namespace pcsim {

const std::vector<RealDos>& real_doses() {
    // MS-DOS's prompt is made FreeDOS's, so that each command is echoed as
    // "C:\>COMMAND" on both.
    static const std::vector<RealDos> doses = {
        {.name = "freedos",
         .title = "FreeDOS",
         .variable = "FREEDOS_IMG",
         .file = "FREEDOS.IMG",
         .diskette_default = FREEDOS_IMG_DEFAULT,
         .make_disk = MAKE_DISK_FREEDOS,
         .setup = "",
         .tools = "XCOPY, CHKDSK, DISKCOPY, FORMAT, MEM ...",
         .needs = {"KERNEL.SYS", "COMMAND.COM", "FREEDOS/BIN/FDISK.EXE", "FREEDOS/BIN/SYS.COM"}},
        {.name = "msdos4",
         .title = "MS-DOS 4.00",
         .variable = "MSDOS4_IMG",
         .file = "MSDOS4.IMG",
         .diskette_default = MSDOS4_IMG_DEFAULT,
         .make_disk = MAKE_DISK_MSDOS4,
         .setup = "@PROMPT $P$G\r\n",
         .tools = "XCOPY, CHKDSK, DISKCOPY, FORMAT, MEM, SMARTDRV.SYS ...",
         .needs = {"IO.SYS", "MSDOS.SYS", "COMMAND.COM", "FORMAT.COM"}},
    };
    // The table is a function-local static, built on the first call, so the references real_dos
    // returns from it stay valid until the program ends.
    return doses;
}

const RealDos& real_dos(std::string_view name) {
    std::string names;
    for (const RealDos& d : real_doses()) {
        if (d.name == name) return d;
        // Gathered during the search, so that a miss can list them: "freedos or msdos4".
        names += (names.empty() ? "" : " or ") + d.name;
    }
    throw std::invalid_argument("--dos takes " + names + ", not \"" + std::string(name) + "\"");
}

std::filesystem::path diskette_of(const RealDos& dos) {
    const char* env = std::getenv(dos.variable.c_str());
    // A variable set to nothing counts as unset.
    return env && *env ? std::filesystem::path(env) : dos.diskette_default;
}

}  // namespace pcsim
