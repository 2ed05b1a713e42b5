#pragma once
// pcsim --trace: the DOS and BIOS calls of a run as they happen, so that a
// reader sees one request's road. A program's INT 13h is shown where it is
// made and where it comes back, and between them the request as it reached
// the BIOS (after TRKSWAP changed its cylinder, say), or nothing when a
// filter answered it from memory; each call that reaches DOS or another
// BIOS service is one line. The console's own text is printed in its place
// among them.
#include "emupc/machine.hpp"

#include <cstddef>
#include <cstdio>
#include <string>

namespace pcsim {

// A disk function's name as the drive log and the trace write it: "read",
// "reset" ..., "other" for one int13.hpp does not name.
std::string disk_function(uint8_t function);

// Prints what DOS's console got since `printed`, ended with a line end, and
// moves `printed` past it.
void print_console(emupc::Machine& m, std::size_t& printed);

class Trace {
public:
    // Watches `m` from now on; `printed` is how much of DOS's console has
    // been printed, which the trace moves on as it prints the rest.
    Trace(emupc::Machine& m, std::size_t& printed);
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

private:
    void line(const std::string& text);

    emupc::Machine& machine_;
    std::size_t& printed_;
};

}  // namespace pcsim
