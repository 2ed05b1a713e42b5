// dosboot: boots a PC under QEMU with DOS's console on COM1 and drives it to
// the end of its run (qemu_console.hpp tells how), for the FreeDOS tier's
// scripts.
//
//   dosboot --transcript FILE [--answer LETTER] [--seconds N]
//           [--floppy A.IMG] [--floppy-b B.IMG] [--disk C.IMG] [--disk-d D.IMG]
//           [--boot a|c] [--save STATE | --resume STATE]
//
// LETTER (F unless told otherwise) answers every critical-error question
// that offers it, F every other;
// N is the time limit (120 s unless told). --save and --resume: see
// qemu_console.hpp.
//
// Exit status: V from the guest; 100 for a run cut at the time limit; 101
// for QEMU ending in any other way; 102 for a bad command line.
#include "qemu_console.hpp"

#include <signal.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

constexpr int kStatusUsage = 102;

using Options = freedos::BootOptions;

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument(arg + " wants a value");
        std::string value = argv[++i];
        if (arg == "--transcript") o.transcript = value;
        else if (arg == "--floppy") o.floppy = value;
        else if (arg == "--floppy-b") o.floppy_b = value;
        else if (arg == "--disk-d") o.disk_d = value;
        else if (arg == "--save") o.save = value;
        else if (arg == "--resume") o.resume = value;
        else if (arg == "--disk") o.disk = value;
        else if (arg == "--boot") o.boot = value;
        else if (arg == "--answer" && value.size() == 1) o.answer = value[0];
        else if (arg == "--seconds") o.seconds = std::stoi(value);
        else throw std::invalid_argument("unknown option " + arg);
    }
    if (o.transcript.empty()) throw std::invalid_argument("--transcript is required");
    if (o.boot != "a" && o.boot != "c") throw std::invalid_argument("--boot is a or c");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);  // a QEMU that is gone shows as a failed write
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dosboot: %s\nusage: dosboot --transcript FILE [--answer LETTER] "
                     "[--seconds N] [--floppy A.IMG] [--floppy-b B.IMG] [--disk C.IMG] [--disk-d D.IMG] "
                     "[--boot a|c] [--save STATE | --resume STATE]\n",
                     e.what());
        return kStatusUsage;
    }
    try {
        freedos::BootResult r = freedos::boot(options);
        if (!r.problem.empty()) std::fprintf(stderr, "dosboot: %s\n", r.problem.c_str());
        else if (r.answers)
            std::fprintf(stderr, "dosboot: answered %d critical errors with %c%s\n", r.answers,
                         options.answer,
                         r.instead ? (", " + std::to_string(r.instead) + " that did not offer it with F").c_str()
                                   : "");
        return r.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dosboot: %s\n", e.what());
        return freedos::kStatusQemuFailed;
    }
}
