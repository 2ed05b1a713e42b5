#pragma once
// A DOS command line as pcsim takes it: the program's name and its tail, as
// DOS splits them, and the refusals that hold in every mode.
#include <string>
#include <utility>

namespace pcsim {

// The program's name and its tail (from the first blank on).
std::pair<std::string, std::string> split_command(const std::string& command);

// Throws UsageError for an empty command, one with a line break, one that
// begins with a blank, or a tail longer than DOS's command line holds.
void check_command_text(const std::string& command);

}  // namespace pcsim
