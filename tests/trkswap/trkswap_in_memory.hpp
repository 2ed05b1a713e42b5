#pragma once
// What the TRKSWAP tests share: a copy of the program in the emulated PC
// (its image and the fields of its resident block, by their map names), the
// program's messages, and a foreign INT 2Fh handler that claims numbers.
#include "emupc/machine.hpp"
#include "emupc/rom.hpp"
#include "emupc/symbol_map.hpp"
#include "support/bench_paths.hpp"
#include "support/disk_requests.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trkswaptest {

using emupc::FarPtr;
using emupc::Machine;
using emupc::Registers;
using emupc::SymbolMap;
using testbench::mount_blank;
namespace dos = emupc::dos;
namespace int13 = emupc::int13;

// The track that an install without a number takes: a promise to the user
// (the usage text, README.TXT), so the tests hold the program to it rather
// than read it from the map.
inline constexpr uint8_t kDefaultTrack = 39;
// Where a request made with Machine::call returns to, and its frame.
inline constexpr FarPtr kRequesterReturn{emupc::rom::kHostReturn, emupc::rom::kSegment};
inline constexpr uint16_t kRequesterFrameSp = emupc::Dos::kHostStackTop - 6;

// One copy of TRKSWAP in memory: the image at `seg`, right behind its PSP.
struct Copy {
    Machine& m;
    const SymbolMap& map;
    uint16_t seg;

    uint16_t psp() const { return uint16_t(seg - dos::psp::kParagraphs); }  // the image follows it
    uint32_t at(const std::string& name) const { return emupc::linear(seg, uint16_t(map[name])); }
    FarPtr entry(const std::string& name) const { return {uint16_t(map[name]), seg}; }
    uint8_t byte(const std::string& name) const { return m.memory().read8(at(name)); }
    void set_byte(const std::string& name, uint8_t v) { m.memory().write8(at(name), v); }
    FarPtr far(const std::string& name) const { return m.memory().read_far(at(name)); }
    void set_far(const std::string& name, FarPtr p) { m.memory().write_far(at(name), p); }
};

// The copy that a run of TRKSWAP used (resident after an install; after any
// other end its freed image still holds the transient variables).
inline Copy copy_of_run(Machine& m, const SymbolMap& map, const emupc::RunResult& r) {
    return {m, map, uint16_t(r.psp + dos::psp::kParagraphs)};
}

// The program's messages, byte for byte.
namespace msg {
inline const std::string kBanner =
    "TRKSWAP 1.0 track swapper\n\r"
    "Track 0 of A: swapped while Scroll Lock on\n\r";
inline const std::string kUsage =
    "Usage:  TRKSWAP [Track#?? replaced with Track#0]\n\r"
    "    Track#??: 0-81 , Default Track#39(Dec)\n\r"
    "Example: TRKSWAP 79\n\r\n\r";
inline const std::string kInvalid = "Track number invalid !\n\r\n\r";
inline const std::string kInstalled = "Installed successfully.\n\r";
inline const std::string kRemoved = "Removed successfully.\n\r";
inline const std::string kNoFree = "\aNo valid code in INT.2Fh !\n\r";
inline const std::string kNotInstalled = "Not installed !\n\r";
inline const std::string kRemovalFailed = "\aUninstall failed !\n\r";
inline const std::string kOldDos = "Needs DOS 3.0 or later\n\r";
inline std::string status(const std::string& digits) {
    return "Already installed : Track#" + digits + "\n\r";
}
inline std::string change(const std::string& digits) {
    return "       Change to -> Track#" + digits + "\n\r";
}
}  // namespace msg

// Runs `program` with `tail` and checks an end that leaves the machine as it
// found it: `output`, exit status 0, no copy left resident, the vectors and
// the memory blocks as before the run.
inline emupc::RunResult expect_run_changes_nothing(Machine& m, const std::string& program,
                                                   const std::string& tail,
                                                   const std::string& output) {
    auto vectors = m.vectors();
    auto blocks = m.dos_memory().blocks();
    auto r = m.run(program, tail);
    EXPECT_EQ(r.output, output);
    EXPECT_EQ(r.end, emupc::EndKind::Normal);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(m.vectors(), vectors) << "nothing hooked or unhooked";
    EXPECT_EQ(m.dos_memory().blocks(), blocks) << "no memory kept or freed";
    return r;
}

// Gives BX, CX, DX, SI, DI, BP, DS and ES values of their own, `step` apart
// from `first` on, so that each is seen to come back or to change.
inline void mark_registers(Registers& r, uint16_t first, uint16_t step) {
    for (uint16_t* reg : {&r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.bp, &r.ds, &r.es}) {
        *reg = first;
        first = uint16_t(first + step);
    }
}

// Another resident program's INT 2Fh handler, hooked as the vector in
// force: it answers the numbers in `answers` and leaves every other call
// as it came (AL 00h: free). Install it before TRKSWAP runs, so that a
// resident copy passes other numbers on to it. `asked` lists the numbers
// of the install checks that reached it, in order. With `sets_direction`
// every call comes back with the direction flag set, as from a handler
// that leaves STD in force (RETF 2).
class ForeignMux {
public:
    struct Answer {
        uint8_t al = dos::mux::kTaken;
        std::optional<FarPtr> text;  // DS:SI handed out; none: DS and SI left alone
    };

    explicit ForeignMux(Machine& m) : m_(m) {
        // The handler keeps `this`: the object stays where it was made.
        m.set_vector(dos::vec::kMultiplex, entry_ = m.host_handler([this](emupc::HostCall& c) {
            if (sets_direction) c.regs.flags |= emupc::flag::DF;
            if (c.regs.al() != dos::mux::kInstallCheck) return;
            asked.push_back(c.regs.ah());
            auto it = answers.find(c.regs.ah());
            if (it == answers.end()) return;
            c.regs.set_al(it->second.al);
            if (it->second.text) {
                c.regs.ds = it->second.text->segment;
                c.regs.si = it->second.text->offset;
            }
        }));
    }

    ForeignMux(const ForeignMux&) = delete;
    ForeignMux& operator=(const ForeignMux&) = delete;

    // Text of the program's own, in a DOS block.
    FarPtr place_text(const std::string& text) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        return {0, m_.place(bytes)};
    }
    void claim(uint8_t first, uint8_t last, Answer a) {
        for (int n = first; n <= last; ++n) answers[uint8_t(n)] = a;
    }
    // Claims exactly the numbers from C0h up to `number` - 1, with a text
    // of its own.
    void claim_only_below(uint8_t number) {
        if (!other_) other_ = place_text("ANOTHER PROGRAM.");
        answers.clear();
        if (number > dos::mux::kFirstId)
            claim(dos::mux::kFirstId, uint8_t(number - 1), {dos::mux::kTaken, other_});
    }
    FarPtr entry() const { return entry_; }

    std::map<uint8_t, Answer> answers;
    std::vector<uint8_t> asked;
    bool sets_direction = false;

private:
    Machine& m_;
    FarPtr entry_;
    std::optional<FarPtr> other_;
};

// Installs a further copy under `number`, hooked in front of everything in
// force on both vectors, as if it had been installed last. Its install runs
// with the foreign handler alone on INT 2Fh (else its scan would find the
// copies resident and only report) and claiming every number below
// `number`; then the copy's PREVINT2F is pointed at the chain that was in
// force. The foreign handler is left claiming the numbers below `number`.
inline Copy install_copy_in_front(Machine& m, const SymbolMap& map, ForeignMux& foreign,
                                  uint8_t number) {
    FarPtr chain = m.vector(dos::vec::kMultiplex);
    m.set_vector(dos::vec::kMultiplex, foreign.entry());
    foreign.claim_only_below(number);
    Copy copy = copy_of_run(m, map, m.run("TRKSWAP"));
    copy.set_far("PREVINT2F", chain);
    return copy;
}

// Two resident copies, the one under `low` hooked after (in front of) the
// one under `high`. Returns {the copy under low, the copy under high}.
inline std::pair<Copy, Copy> install_two_copies(Machine& m, const SymbolMap& map,
                                                ForeignMux& foreign, uint8_t low, uint8_t high) {
    Copy upper = install_copy_in_front(m, map, foreign, high);
    Copy lower = install_copy_in_front(m, map, foreign, low);
    return {lower, upper};
}

}  // namespace trkswaptest
