/*
 * Splits a DOS command at its first space and refuses, with a UsageError, text that cannot stand
 * as one command; the checks on the whole text come first, so the split sees a single line that is
 * not blank.
 */
#include "command_text.hpp"

#include "options.hpp"

namespace pcsim {
namespace {

constexpr std::size_t kMaxTail = 126;  // DOS's command line, without the CR

}  // namespace

std::pair<std::string, std::string> split_command(const std::string& cmd) {
    auto blank = cmd.find(' ');
    if (blank == std::string::npos) return {cmd, ""};
    // The tail keeps its leading space, which counts against kMaxTail: "XCOPY A: B:" gives "XCOPY"
    // and " A: B:", 6 characters.
    return {cmd.substr(0, blank), cmd.substr(blank)};
}

void check_command_text(const std::string& cmd) {
    if (cmd.find_first_not_of(" \t") == std::string::npos) throw UsageError("an empty command");
    if (cmd.find_first_of("\r\n") != std::string::npos)
        throw UsageError("the command \"" + cmd.substr(0, cmd.find_first_of("\r\n")) + "...\" holds a line break");
    auto [name, tail] = split_command(cmd);
    if (name.empty()) throw UsageError("the command \"" + cmd + "\" begins with a blank");
    if (tail.size() > kMaxTail)
        throw UsageError("the command tail of " + name + " has " + std::to_string(tail.size()) +
                         " characters; DOS takes at most " + std::to_string(kMaxTail));
}

}  // namespace pcsim
