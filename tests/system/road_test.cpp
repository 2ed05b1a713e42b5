// The road of one request through both programs in the emulated PC: TRKSWAP
// resident with Scroll Lock on and track 39, then SKIPBAD running a disk
// tool that reads drive A:. Every request that leaves TRKSWAP's filter meets
// a tap in front of the BIOS, which reads the chain of interrupt frames on
// the stack (who called whom) and then lets the BIOS serve the request, so
// that it lands in the drive log.
#include "support/bench_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace emupc;

using int13::kCrc;
using int13::kNotFound;
using int13::kRead;
using int13::kReset;
using int13::kVerify;
constexpr uint16_t kFrameBytes = 6;  // IP, CS, flags

// What the tap in front of the BIOS saw of one request.
struct TapRecord {
    Registers regs;      // as the request reached the BIOS
    FarPtr frames[3];    // return addresses, innermost first
    uint16_t psp = 0;    // the running program
    FarPtr vector13;     // the INT 13h vector in force meanwhile
};

struct DriveEntry {
    uint8_t function;
    uint16_t cylinder;
    bool carry;
};

struct RoadCase {
    const char* name;
    std::vector<FaultEntry> faults;  // the drive's bad sectors
    std::string command;              // run by SKIPBAD
    std::vector<std::string> lines;   // what the tool prints
    uint8_t status;                   // SKIPBAD's exit status: the tool's
    std::vector<DriveEntry> drive;    // what reached the drive, in order
    std::size_t beeps;
};

std::ostream& operator<<(std::ostream& os, const RoadCase& c) { return os << c.name; }

class Road : public ::testing::TestWithParam<RoadCase> {
protected:
    Road()
        : m(testbench::make_machine()), trkmap(testbench::program_map("TRKSWAP")),
          skipmap(testbench::program_map("SKIPBAD")) {
        m->floppy().mount(std::vector<uint8_t>(1'474'560, 0));
        tap = m->host_handler([this](HostCall& c) {
            TapRecord t;
            t.regs = c.regs;
            for (int k = 0; k < 3; ++k)
                t.frames[k] = m->memory().read_far(
                    linear(c.regs.ss, uint16_t(c.regs.sp + k * kFrameBytes)));
            t.psp = m->dos().current_psp();
            t.vector13 = m->vector(int13::kVector);
            seen.push_back(t);
            m->disk_service(c.regs);
        });
        m->set_vector(int13::kVector, tap);
    }

    // Installs TRKSWAP and returns the segment of its resident copy.
    uint16_t install_trkswap() {
        RunResult r = m->run("TRKSWAP");
        EXPECT_NE(r.output.find("Installed successfully."), std::string::npos) << r.output;
        EXPECT_EQ(r.end, EndKind::Resident);
        uint16_t seg = uint16_t(r.psp + 0x10);  // the image follows its PSP
        EXPECT_EQ(m->vector(int13::kVector), swapint13(seg));
        EXPECT_EQ(m->memory().read_far(linear(seg, uint16_t(trkmap["PREVINT13"]))), tap);
        EXPECT_TRUE(m->bios().keyboard_flags() & bda::kScrollLock);
        EXPECT_EQ(m->memory().read8(linear(seg, uint16_t(trkmap["SWAPTRACK"]))), 39);
        return seg;
    }
    FarPtr swapint13(uint16_t seg) const { return {uint16_t(trkmap["SWAPINT13"]), seg}; }

    std::unique_ptr<Machine> m;
    SymbolMap trkmap, skipmap;
    FarPtr tap;
    std::vector<TapRecord> seen;
};

// What SKIPBAD's command printed: all behind the sign-on (an empty line and
// the sign-on line).
std::string after_signon(const std::string& output) {
    EXPECT_EQ(output.rfind("\r\nSKIPBAD 1.10", 0), 0u) << output;
    auto end = output.find("\r\n", 2);
    return end == std::string::npos ? "" : output.substr(end + 2);
}

bool inside(FarPtr p, uint16_t seg, uint32_t begin, uint32_t end) {
    return p.segment == seg && p.offset > begin && p.offset < end;
}

TEST_P(Road, RequestGoesThroughBothFiltersToTheDrive) {
    const RoadCase& c = GetParam();
    for (const FaultEntry& f : c.faults) m->floppy().inject(f.at, f.fault);
    uint16_t trk = install_trkswap();
    m->floppy().clear_log();
    m->speaker().clear();
    seen.clear();

    RunResult r = m->run("SKIPBAD " + c.command);

    std::string want;
    for (const auto& line : c.lines) want += line + "\r\n";
    EXPECT_EQ(after_signon(r.output), want);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.end, EndKind::Normal);

    const auto& log = m->floppy().log();
    ASSERT_EQ(log.size(), c.drive.size()) << "requests that reached the drive";
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE("drive request " + std::to_string(i));
        EXPECT_EQ(log[i].function(), c.drive[i].function);
        EXPECT_EQ(log[i].chs().cylinder, c.drive[i].cylinder);
        EXPECT_EQ(log[i].carry, c.drive[i].carry);
    }

    // Every request that reached the drive came down the whole road: the
    // tool's INT 13h into NEWINT13, NEWINT13's call into SWAPINT13,
    // SWAPINT13's call into the BIOS.
    ASSERT_EQ(seen.size(), log.size()) << "every drive request passed the tap";
    const FarPtr newint13{uint16_t(skipmap["NEWINT13"]), r.psp};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("drive request " + std::to_string(i));
        const TapRecord& t = seen[i];
        EXPECT_TRUE(inside(t.frames[0], trk, trkmap["SWAPINT13"], trkmap["SCROLLTEST"]))
            << "the BIOS is called from SWAPINT13, returning to " << t.frames[0].segment << ":"
            << t.frames[0].offset;
        EXPECT_TRUE(inside(t.frames[1], r.psp, skipmap["NEWINT13"], skipmap["BEEP"]))
            << "SWAPINT13 is called from NEWINT13, returning to " << t.frames[1].segment << ":"
            << t.frames[1].offset;
        EXPECT_EQ(t.frames[2].segment, t.psp) << "NEWINT13 is reached from the tool's INT 13h";
        EXPECT_NE(t.psp, r.psp) << "the tool runs as a child, not SKIPBAD itself";
        EXPECT_EQ(t.vector13, newint13) << "NEWINT13 in front while the command runs";
    }

    // One beep for each failure remembered, after the failed request came
    // back from the drive; 3500 Hz is the divisor 340 (about 3509 Hz). The
    // first beep of a run also times the delay loop, so it lasts at least
    // the 10 ms.
    const auto& tones = m->speaker().tones();
    ASSERT_EQ(tones.size(), c.beeps);
    for (const Tone& tone : tones) {
        EXPECT_EQ(tone.divisor, skipmap["BEEP_DIVISOR"]);
        EXPECT_NEAR(tone.hz, 3509.0, 1.0);
        EXPECT_NE(tone.end_ns, 0u) << "the speaker is off again";
    }
    if (!tones.empty() && !log.empty()) {
        EXPECT_TRUE(log[0].carry);
        EXPECT_GE(tones[0].start_ns, log[0].start_ns + log[0].busy_ns)
            << "the beep follows the failure";
        EXPECT_GE(tones[0].length_ns(), 10 * FloppyDrive::kMs);
    }

    // SKIPBAD has put back what was in force before it: SWAPINT13, still
    // in front of the tap; the swap is still on.
    EXPECT_EQ(m->vector(int13::kVector), swapint13(trk));
    EXPECT_TRUE(m->bios().keyboard_flags() & bda::kScrollLock);
    RunResult removal = m->run("TRKSWAP /U");
    EXPECT_NE(removal.output.find("Removed successfully."), std::string::npos) << removal.output;
    EXPECT_EQ(m->vector(int13::kVector), tap) << "nothing of SKIPBAD's is left in the chain";
}

const Chs kPhysical39{39, 0, 1}, kCylinder5{5, 0, 1};

INSTANTIATE_TEST_SUITE_P(
    System, Road,
    ::testing::Values(
        // Cylinder 0 goes to the drive as 39; the tool gets its own CH 00
        // back with the BIOS's status 00h and one sector.
        RoadCase{"ReadOfCylinder0ReachesCylinder39",
                 {},
                 "REQ13 2/0/0/1",
                 {"AX=0001 CX=0001 DX=0000 CF=0"},
                 0,
                 {{kRead, 39, false}},
                 0},
        // The failure on physical cylinder 39 comes back with CH 00 and is
        // remembered with one beep; the reset is answered at once (not in
        // the drive log); the repeat names cylinder 0, so it goes to the
        // drive again and fails there without a second beep.
        RoadCase{"FailedReadOfCylinder0IsRepeatedAtTheDrive",
                 {{kPhysical39, {kCrc}}},
                 "REQ13 2/0/0/1 0/0/0/0 2/0/0/1",
                 {"AX=1000 CX=0001 DX=0000 CF=1", "AX=0001 CX=0000 DX=0000 CF=0",
                  "AX=1000 CX=0001 DX=0000 CF=1"},
                 0,
                 {{kRead, 39, true}, {kRead, 39, true}},
                 1},
        // A retrying tool on the same sector: five reads reach the drive,
        // none of the four resets between them.
        RoadCase{"RetryingToolOnCylinder0",
                 {{kPhysical39, {kCrc}}},
                 "DOSREAD 0 0 1",
                 {"ERROR 10"},
                 1,
                 {{kRead, 39, true}, {kRead, 39, true}, {kRead, 39, true}, {kRead, 39, true},
                  {kRead, 39, true}},
                 1},
        // Off cylinder 0 the repeat answer holds: one read reaches the drive
        // (through SWAPINT13's call path, cylinder unchanged); the reset, the
        // repeated read and a verify of the same sector are answered from
        // memory with the drive's status.
        RoadCase{"FailedReadOfCylinder5IsAnsweredFromMemory",
                 {{kCylinder5, {kNotFound}}},
                 "REQ13 2/5/0/1 0/0/0/0 2/5/0/1 4/5/0/1",
                 {"AX=0400 CX=0501 DX=0000 CF=1", "AX=0001 CX=0000 DX=0000 CF=0",
                  "AX=0400 CX=0501 DX=0000 CF=1", "AX=0400 CX=0501 DX=0000 CF=1"},
                 0,
                 {{kRead, 5, true}},
                 1},
        RoadCase{"RetryingToolOnCylinder5",
                 {{kCylinder5, {kNotFound}}},
                 "DOSREAD 5 0 1",
                 {"ERROR 04"},
                 1,
                 {{kRead, 5, true}},
                 1},
        // Both: the failure of cylinder 5 replaces the pending one of
        // cylinder 0 (a second beep); a later read of cylinder 0 passes
        // plain, fails at the drive, does not beep and leaves cylinder 5
        // pending, so its repeat is still answered from memory.
        RoadCase{"Cylinder0PassesWhileCylinder5IsPending",
                 {{kPhysical39, {kCrc}}, {kCylinder5, {kNotFound}}},
                 "REQ13 2/0/0/1 2/5/0/1 0/0/0/0 2/0/0/1 2/5/0/1",
                 {"AX=1000 CX=0001 DX=0000 CF=1", "AX=0400 CX=0501 DX=0000 CF=1",
                  "AX=0001 CX=0000 DX=0000 CF=0", "AX=1000 CX=0001 DX=0000 CF=1",
                  "AX=0400 CX=0501 DX=0000 CF=1"},
                 0,
                 {{kRead, 39, true}, {kRead, 5, true}, {kRead, 39, true}},
                 2}),
    [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

// Cylinder 39 itself changes places with cylinder 0 on the way down: a read
// of cylinder 39 reaches the drive as cylinder 0, and its failure there is
// remembered under the requester's cylinder 39, so the repeat is answered
// from memory even though the drive saw cylinder 0.
TEST_F(Road, FailureOfTheSwapTrackIsRememberedUnderTheRequestersCylinder) {
    m->floppy().inject({0, 0, 1}, {kCrc, -1});
    install_trkswap();
    m->floppy().clear_log();
    RunResult r = m->run("SKIPBAD REQ13 2/39/0/1 2/39/0/1");
    EXPECT_EQ(after_signon(r.output),
              "AX=1000 CX=2701 DX=0000 CF=1\r\nAX=1000 CX=2701 DX=0000 CF=1\r\n");
    ASSERT_EQ(m->floppy().log().size(), 1u);
    EXPECT_EQ(m->floppy().log()[0].chs().cylinder, 0);
    EXPECT_EQ(m->speaker().tones().size(), 1u);
}

}  // namespace
