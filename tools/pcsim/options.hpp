#pragma once
// pcsim's command line: every option once, in one table, with its argument,
// its help lines and the modes that take it. The help text, the parsing and
// the refusal of an option that the chosen mode has no use for all come from
// that table (options.cpp).
#include "dos_choice.hpp"

#include "emupc/fault_map.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pcsim {

// Bad input: pcsim says what in one line on stderr and ends with status 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bad input in the options themselves: the line ends by pointing at --help.
class OptionError : public UsageError {
public:
    using UsageError::UsageError;
};

// Everything the command line says, checked for form; what the values name
// (files, programs) is checked when the run is made ready.
// What a run of pcsim does: run the commands in the emulated PC, or in a
// real DOS (FreeDOS under QEMU), or salvage the image's files without a DOS.
enum class Mode { Emulated, RealDos, Salvage };

struct Options {
    bool help = false;
    Mode mode = Mode::Emulated;

    std::optional<std::string> image, ddrescue_in, ddrescue_out, save, picture;
    emupc::FaultMap faults;  // -f and -F, in the order given
    std::vector<std::string> commands;

    // the emulated PC
    std::vector<std::filesystem::path> paths;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;  // no value: remove it
    uint64_t speed = 0;  // instructions a second; 0: the 8088's
    bool scroll_lock = false, log = false, show_map = false, quiet = false, trace = false;

    // both modes, each in its own way
    bool show_time = false, summary = false;

    // salvage
    std::optional<std::string> salvage;  // the folder

    // a real DOS
    const RealDos* real = nullptr;  // --dos or --freedos: the DOS to boot
    std::optional<char> answer;
    std::optional<std::string> out_dir;
    std::optional<int> seconds;
};

// Reads argv; throws UsageError for an unknown option, a missing or bad
// value, no command (or one with --salvage), or an option that the mode
// chosen has no use for.
Options parse_options(int argc, char** argv);

// The text of --help.
std::string help_text();

}  // namespace pcsim
