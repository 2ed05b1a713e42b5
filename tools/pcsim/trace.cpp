/*
 * Prints the interrupt calls of a running machine to stdout, interleaved with the console text.
 * Two sets of callbacks feed it: one sees INT 13h at the caller, going in and coming back, the
 * other sees calls that reach a service. Both end in line(), which first brings the console output
 * up to date through the shared printed count.
 */
#include "trace.hpp"

#include "emupc/guest_error.hpp"
#include "emupc/int13.hpp"

namespace pcsim {
namespace {

using emupc::Registers;
using emupc::hex;

constexpr uint8_t kDiskVector = emupc::int13::kVector;
constexpr uint8_t kIntOpcodeBytes = 2;  // INT n: the return address lies 2 bytes past it
constexpr const char* kLead = "[trace] ";
constexpr const char* kBelow = "          ";  // under the caller's address

std::string words(const Registers& r) {
    return "AX=" + hex(r.ax) + " BX=" + hex(r.bx) + " CX=" + hex(r.cx) + " DX=" + hex(r.dx);
}

// "read 39/0/1 x1 drive 00h": a disk request in the words of INT 13h.
std::string disk_request(const Registers& r) {
    emupc::Chs at = emupc::int13::chs_of(r);
    return disk_function(r.ah()) + " " + std::to_string(at.cylinder) + "/" +
           std::to_string(at.head) + "/" + std::to_string(at.sector) + " x" + std::to_string(r.al()) +
           " drive " + hex(r.dl(), 2) + "h (" + words(r) + ")";
}

std::string disk_answer(const Registers& r) {
    return "AH=" + hex(r.ah(), 2) + "h AL=" + hex(r.al(), 2) + (r.carry() ? " failed" : " ok");
}

}  // namespace

std::string disk_function(uint8_t function) {
    std::string_view name = emupc::int13::function_name(function);
    return name.empty() ? "other" : std::string(name);
}

Trace::Trace(emupc::Machine& m, std::size_t& printed) : machine_(m), printed_(printed) {
    // The callbacks hold `this`, so the Trace must outlive any call they get and stay at its
    // address.
    m.cpu().watch_interrupt(
        {.vector = kDiskVector,
         .entry =
             [this](const Registers& in) {
                 line(emupc::where(in.cs, uint16_t(in.ip - kIntOpcodeBytes)) + " INT 13h " + disk_request(in));
             },
         .exit =
             [this](const Registers& out) {
                 // On return IP is just past the INT, as on entry, so both lines show one address:
                 // 0102h gives 0100h.
                 line(emupc::where(out.cs, uint16_t(out.ip - kIntOpcodeBytes)) + " INT 13h -> " + disk_answer(out));
             }});
    m.watch_services([this](uint8_t vector, const Registers& in, const Registers* out) {
        std::string name = "INT " + hex(vector, 2) + "h";
        if (vector == kDiskVector) {
            if (out) line(kBelow + std::string("BIOS ") + name + " " + disk_request(in) + " -> " + disk_answer(*out));
            return;
        }
        if (out) return;  // a DOS or BIOS call other than the disk's: one line, as it is made
        // INT pushes flags, CS, then IP, so the far pointer at SS:SP is the caller's return
        // address.
        emupc::FarPtr caller = machine_.memory().read_far(emupc::linear(in.ss, in.sp));
        std::string from = emupc::where(caller.segment, uint16_t(caller.offset - kIntOpcodeBytes));
        std::string who = vector >= emupc::dos::vec::kProgramEnd ? "DOS " : "BIOS ";
        line(from + " " + who + name + " AH=" + hex(in.ah(), 2) + "h " + words(in));
    });
}

void print_console(emupc::Machine& m, std::size_t& printed) {
    const std::string& console = m.dos().console();
    // Also returns on an empty console, on which back() below would be undefined.
    if (printed >= console.size()) return;
    std::fwrite(console.data() + printed, 1, console.size() - printed, stdout);
    // This line end goes to stdout alone and is not counted in `printed`.
    if (console.back() != '\n' && console.back() != '\r') std::fputc('\n', stdout);
    printed = console.size();
}

void Trace::line(const std::string& text) {
    // Console text written before this call must come out ahead of its trace line.
    print_console(machine_, printed_);
    std::fputs((kLead + text + "\n").c_str(), stdout);
}

}  // namespace pcsim
