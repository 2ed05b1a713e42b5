#pragma once
// A PC under QEMU with DOS's console on COM1, driven to the end of its run:
// what dosboot and pcsim's real-DOS runs boot FreeDOS and MS-DOS with.
//
// QEMU runs headless with COM1 on its stdin and stdout (the guest's AUTOEXEC
// starts with CTTY AUX), so everything DOS writes to its console lands in the
// transcript, and on `echo` as it comes when one is given. Each time DOS asks
// its critical-error question (FreeDOS "(A)bort, (I)gnore, (R)etry, (F)ail?",
// MS-DOS "Abort, Retry, Ignore, Fail?" or "Abort, Retry, Fail?"), the answer
// letter is typed; where the question does not offer it, F (Fail) is.
// The guest ends the run by writing a byte V to QEMU's isa-debug-exit port
// (iobase 501h), and QEMU exits with 2V + 1. A run that does not end within
// the time limit is killed: that is a failure, never a result, and the
// transcript so far stays in its file.
//
// A machine can be saved once it has booted, and resumed for each run
// instead of booted: a boot with `save` runs until the guest's fixture
// RESUMED says "Machine saved here." and waits for a line on COM1; the
// machine is then saved to that file (QEMU's migration) and the run ends,
// status 0. A run with `resume` starts from that file, with the same
// drives, and types the line that RESUMED waits for, the host's date and
// time, which DOS's clock takes on, once the machine runs again. What the run brings reaches DOS on the second hard disk
// (`disk_d`), which DOS has not read before the save.
#include <cstdio>
#include <string>

namespace freedos {

inline constexpr int kStatusTimeLimit = 100;  // the run was cut at its time limit
inline constexpr int kStatusQemuFailed = 101;  // QEMU ended without the guest's end of run

struct BootOptions {
    std::string transcript;         // the console as DOS wrote it
    std::string floppy;             // raw image in A:, or none
    std::string floppy_type;        // QEMU's drive-type of A: (120, 144, 288), or QEMU's choice
    std::string floppy_b;           // raw image in B:, or no drive B:
    std::string disk;               // raw image of the first IDE disk, or none
    std::string disk_d;             // raw image of the second IDE disk, or none
    std::string save;               // save the machine here at RESUMED's line, and end
    std::string resume;             // resume the machine saved here instead of booting
    std::string boot = "c";         // "a" or "c"
    char answer = 'F';              // typed at every critical-error question that offers it
    int seconds = 120;              // the time limit
    std::FILE* echo = nullptr;      // also gets the console as it comes, from its first text on
};

struct BootResult {
    int status = kStatusQemuFailed;  // V from the guest, or one of the above
    int answers = 0;                 // critical-error questions answered
    int instead = 0;                 // of them, answered F (or I, or A) as they did not offer the answer
    std::string problem;             // for a status of the above: what went wrong
};

// Boots and drives the run. Throws std::runtime_error when the transcript
// cannot be written or QEMU cannot be started; a QEMU that ends in another
// way, or a run cut at its limit, is a status and a problem, not an error.
BootResult boot(const BootOptions& options);

}  // namespace freedos
