// Benchmarks of both programs in the emulated PC, printed as one table:
// guest instructions on every path of both disk filters (the previous
// handler excluded), memory footprints, and retry suppression on surface
// scans: of a clean floppy (the baseline), of floppies with bad sectors
// (each one's cost next to the scanning tool's floor) and of one with
// marginal sectors that read on a retry.
#include "support/bench_paths.hpp"

#include "emupc/int13.hpp"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace emupc;

namespace {

// Builds a one-sector request on head 0 (AL is 1, DH stays 0). The cylinder goes into CH alone, so
// it must stay below 256: cylinder 12, sector 1 gives CX = 0C01h. The flags have IF set, as in a
// program that calls with interrupts enabled.
Registers disk_request(uint8_t ah, uint16_t cyl, uint8_t sector, uint8_t drive = 0) {
    Registers r;
    r.ax = uint16_t(ah << 8 | 1);
    r.cx = uint16_t(cyl << 8 | sector);
    r.dx = drive;
    r.es = 0x3000;
    r.flags = 0x0202;
    return r;
}

// The widths pad but do not cut: a label over 58 characters pushes the right column out of line.
void row(const char* what, uint64_t value, const char* unit) {
    std::printf("| %-58s | %10llu %-10s |\n", what, (unsigned long long)value, unit);
}

void section(const char* title) {
    std::printf("|------------------------------------------------------------|-----------------------|\n");
    std::printf("| %-58s |                       |\n", title);
}

// Instructions of SWAPINT13 alone, for one request of each path.
void swap_filter() {
    section("TRKSWAP filter, guest instructions per request");
    auto m = testbench::make_machine();
    SymbolMap map = testbench::program_map("TRKSWAP");
    Registers entry = m->load("TRKSWAP.EXE");
    // A loaded EXE starts with DS at its PSP, and its image follows the PSP. The map's offsets
    // count from this segment.
    uint16_t seg = uint16_t(entry.ds + dos::psp::kParagraphs);
    FarPtr prev = m->host_handler([](HostCall&) {});
    // The test links the chain by hand: the filter's saved vector leads to the empty host handler,
    // and INT 13h leads to the filter.
    m->memory().write_far(linear(seg, uint16_t(map["PREVINT13"])), prev);
    m->set_vector(int13::kVector, {uint16_t(map["SWAPINT13"]), seg});
    uint32_t begin = linear(seg, 0), end = begin + map["IMAGE_BYTES"];
    // Only instructions inside the program's image are counted, so the host handler adds nothing.
    // The one range passed in is the one read back as regions[0]. The keyboard flags are written
    // before the call because the filter's path depends on them.
    auto count = [&](Registers r, uint8_t kbd) {
        m->bios().set_keyboard_flags(kbd);
        return m->call(int13::kVector, r, {{begin, end}}).regions[0].instructions;
    };
    constexpr uint8_t kOn = bda::kScrollLock, kOff = 0;
    const Registers read0 = disk_request(int13::kRead, 0, 1);
    // Scroll Lock is on here and in the format row, so these two requests are passed on because of
    // their drive and function and not because of the key.
    row("another drive (to the far jump, included)", count(disk_request(int13::kRead, 0, 1, 1), kOn),
        "instr");
    row("another function (format)", count(disk_request(int13::kFormat, 0, 1), kOn), "instr");
    // This row and the next send the same request and differ only in the keyboard flag.
    row("Scroll Lock off", count(read0, kOff), "instr");
    row("swapped request (read of cylinder 0)", count(read0, kOn), "instr");
    row("request through the call path, unchanged (cylinder 12)",
        count(disk_request(int13::kRead, 12, 1), kOn), "instr");
}

// Instructions of NEWINT13 alone, for one request of each way of serving.
void retry_filter() {
    section("SKIPBAD filter, guest instructions per request");
    auto m = testbench::make_machine();
    SymbolMap map = testbench::program_map("SKIPBAD");
    Registers entry = m->load("SKIPBAD.COM");
    // In a COM program CS is the PSP segment itself and the map's offsets include the PSP, so
    // nothing is added here as it is for the EXE.
    uint16_t seg = entry.cs;
    bool fail = false;
    // The handler holds `fail` by reference: setting it later turns the answers of the same
    // installed handler from success to "sector not found" with carry.
    FarPtr prev = m->host_handler([&](HostCall& c) {
        if (fail) { c.regs.ax = int13::kNotFound << 8; c.regs.set_carry(true); }
        else { c.regs.set_ah(0); c.regs.set_carry(false); }
    });
    m->memory().write_far(linear(seg, uint16_t(map["OLDINT13"])), prev);
    m->set_vector(int13::kVector, {uint16_t(map["NEWINT13"]), seg});
    // Counting starts behind the PSP and covers the rest of the program's segment.
    uint32_t begin = linear(seg, dos::psp::kSize), end = linear(seg, 0xFFFF);
    auto count = [&](Registers r) {
        return m->call(int13::kVector, r, {{begin, end}}).regions[0].instructions;
    };
    // The counts below share one machine, and the filter remembers earlier requests, so their
    // order matters. A row moved up or down may measure another path.
    row("plain pass-through (write)", count(disk_request(int13::kWrite, 5, 1)), "instr");
    row("recorded call, success (read)", count(disk_request(int13::kRead, 5, 1)), "instr");
    fail = true;
    uint64_t first_fail = count(disk_request(int13::kRead, 5, 2));
    // Another cylinder than the first failure, so that the request is a new failure and not a
    // repeat of the one just recorded. The first one has already paid for the calibration.
    uint64_t second_fail = count(disk_request(int13::kRead, 6, 2));
    row("recorded call, failure, first beep (calibrates the delay)", first_fail, "instr");
    row("recorded call, failure, later beep (10 ms delay)", second_fail, "instr");
    row("reset answer", count(disk_request(int13::kReset, 0, 0)), "instr");
    // The same request as the second failure, the last one recorded, which is what makes it a
    // repeat.
    row("repeat answer", count(disk_request(int13::kRead, 6, 2)), "instr");
    row("read of cylinder 0 while a failure is pending", count(disk_request(int13::kRead, 0, 1)),
        "instr");
    // A run's first beep once more, now with the timer's IRQ 0 masked: the
    // tick count cannot change, so the timing gives up.
    m->memory().write32(linear(seg, uint16_t(map["LOOPSPERMS"])), 0);
    // Bit 0 of the mask is IRQ 0. The BIOS mask is put back after the measurement.
    m->pic().out(Pic::kPortMask, Pic::kBiosMask | 0x01);
    // Cylinder 7 has not been asked for yet, so the request is passed on and fails afresh while
    // `fail` is still set.
    uint64_t held_fail = count(disk_request(int13::kRead, 7, 2));
    m->pic().out(Pic::kPortMask, Pic::kBiosMask);
    row("recorded call, failure, first beep, tick masked (gives up)", held_fail, "instr");
}

void footprint() {
    section("Footprint");
    namespace fs = std::filesystem;
    auto m = testbench::make_machine();
    RunResult r = m->run("TRKSWAP");
    uint16_t resident = 0;
    // A program's block is the one whose segment is its PSP. The environment has a block of its
    // own and is left out. If no block matches, the figure stays 0.
    for (const auto& b : m->dos_memory().blocks())
        if (b.segment == r.psp) resident = b.paragraphs;
    row("TRKSWAP resident, PSP included, environment apart", resident, "paragraphs");

    // What SKIPBAD holds while its command runs, seen from inside the command.
    auto s = testbench::make_machine();
    std::vector<MemoryBlock> during;
    FarPtr bios = s->vector(int13::kVector);
    // Replaces the BIOS disk service with a handler that notes the memory blocks at every disk
    // request and reports success. A later request overwrites the earlier list, and without any
    // request the list stays empty.
    s->set_vector(int13::kVector, s->host_handler([&](HostCall& c) {
        during = s->dos_memory().blocks();
        c.regs.set_ah(0);
        c.regs.set_carry(false);
    }));
    s->floppy().mount(std::vector<uint8_t>(1'474'560));
    RunResult k = s->run("SKIPBAD DOSREAD 1 0 1");
    s->set_vector(int13::kVector, bios);
    uint16_t held = 0;
    // The PSP is known only once the run has returned, so the saved list is searched afterwards.
    for (const auto& b : during)
        if (b.segment == k.psp) held = b.paragraphs;
    row("SKIPBAD held while its command runs, PSP included", held, "paragraphs");
    row("TRKSWAP.EXE file size", fs::file_size(testbench::dos_dir() / "TRKSWAP.EXE"), "bytes");
    row("SKIPBAD.COM file size", fs::file_size(testbench::dos_dir() / "SKIPBAD.COM"), "bytes");
}

using FaultSet = std::map<Chs, SectorFault>;

// The counts cover requests that reached the drive; those a filter answered itself are not in
// them. `reported` is what the tool printed, so it can differ from what the drive did.
struct ScanFigures {
    uint64_t requests = 0, failed = 0, failed_off_cylinder0 = 0, busy_ns = 0;
    std::vector<DiskRequest> log;
    std::set<Chs> reported;
};

// Runs the command on a new machine with a blank diskette, so no head position, motor state or
// used-up fault carries over from one scan to the next.
ScanFigures scan(const FaultSet& faults, const std::string& command) {
    auto m = testbench::make_machine();
    m->floppy().mount(std::vector<uint8_t>(1'474'560));
    for (const auto& [at, fault] : faults) m->floppy().inject(at, fault);
    RunResult r = m->run(command);
    ScanFigures f;
    for (const DiskRequest& d : m->floppy().log()) {
        ++f.requests;
        if (d.carry) ++f.failed;
        if (d.carry && d.chs().cylinder != 0) ++f.failed_off_cylinder0;
    }
    f.busy_ns = m->floppy().busy_ns();
    f.log = m->floppy().log();
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned c, h, s;
        // A line such as "BAD 12 1 7" gives cylinder 12, head 1, sector 7. A summary line such as
        // "BAD SECTORS 0" yields no number and is passed over.
        if (std::sscanf(line.c_str(), "BAD %u %u %u", &c, &h, &s) == 3)
            f.reported.insert({uint16_t(c), uint8_t(h), uint8_t(s)});
    }
    return f;
}

// The drive time that a tool's own access pattern needs when every repeat
// of a failed read or verify, and every reset after it, costs nothing: the
// requests of its plain run that reached the drive, less those, served once
// more one after the other by a drive with the same faults.
uint64_t replay_ns(const std::vector<DiskRequest>& log, const FaultSet& faults, bool free_repeats) {
    FloppyDrive drive;
    drive.mount(std::vector<uint8_t>(1'474'560));
    for (const auto& [at, fault] : faults) drive.inject(at, fault);
    auto memory = std::make_unique<Memory>();
    // The last read or verify that failed, until another one is served. While it is set, resets
    // and identical requests are skipped: of read, reset, read, reset, read on one bad sector only
    // the first read costs time.
    std::optional<Registers> failed;
    uint64_t now = 0;
    for (const DiskRequest& d : log) {
        if (free_repeats && failed) {
            if (d.function() == int13::kReset) continue;
            // AX, CX and DX hold the function, count and address; the buffer does not matter for a
            // repeat.
            if (d.in.ax == failed->ax && d.in.cx == failed->cx && d.in.dx == failed->dx) continue;
        }
        // serve() overwrites the registers, so it gets a copy and the log keeps the request as
        // made.
        Registers r = d.in;
        now += drive.serve(r, *memory, now);
        bool transfer = d.function() == int13::kRead || d.function() == int13::kVerify;
        // A transfer that succeeds ends the run of repeats. Other functions leave the pending
        // failure as it is.
        if (transfer) failed = r.carry() ? std::optional<Registers>(d.in) : std::nullopt;
    }
    return now;
}

// For differences, which can fall below zero.
void signed_row(const char* what, int64_t value, const char* unit) {
    std::printf("| %-58s | %10lld %-10s |\n", what, (long long)value, unit);
}

// A count of -1 never runs out, since the drive counts down only positive ones.
FaultSet always_failing(const std::set<Chs>& bad) {
    FaultSet f;
    for (Chs c : bad) f[c] = {int13::kCrc, -1};
    return f;
}

void retry_suppression() {
    section("Surface scan, 1.44 MB, clean diskette (the baseline)");
    ScanFigures clean_plain = scan({}, "SCAN"), clean_under = scan({}, "SKIPBAD SCAN");
    row("requests that reached the drive, plain", clean_plain.requests, "requests");
    row("requests that reached the drive, under SKIPBAD", clean_under.requests, "requests");
    row("virtual drive time, plain", clean_plain.busy_ns / 1'000'000, "ms");
    row("virtual drive time, under SKIPBAD", clean_under.busy_ns / 1'000'000, "ms");
    // The floor below is a replay without pauses between requests, so it needs a clean baseline
    // timed the same way and not the clean run's own drive time.
    uint64_t clean_replay = replay_ns(clean_plain.log, {}, false);

    // The seed is fixed and the standard defines this generator's output, so every run draws the
    // same sectors. All sets share it: one more draw anywhere changes the sets after it.
    std::mt19937 rng(1997);
    auto random_sector = [&] {
        // Braces evaluate from left to right, which fixes the order of the three draws. Sectors
        // count from 1.
        return Chs{uint16_t(rng() % 80), uint8_t(rng() % 2), uint8_t(1 + rng() % 18)};
    };
    for (int k : {1, 10, 50}) {
        // The single bad sector lies off cylinder 0, where SKIPBAD can answer
        // from memory; the larger sets have one on cylinder 0, which it never does.
        std::set<Chs> bad;
        // Cylinders 1 to 79. In the larger sets a sector drawn twice is dropped by the set, so the
        // loop below goes on until there are k different ones.
        if (k == 1) bad.insert({uint16_t(1 + rng() % 79), uint8_t(rng() % 2), uint8_t(1 + rng() % 18)});
        else bad.insert({0, 0, uint8_t(1 + rng() % 18)});
        while (int(bad.size()) < k) bad.insert(random_sector());
        FaultSet faults = always_failing(bad);
        ScanFigures plain = scan(faults, "SCAN"), under = scan(faults, "SKIPBAD SCAN");
        char title[96];
        std::snprintf(title, sizeof title, "Surface scan, 1.44 MB, %d bad sector%s (seed 1997)", k,
                      k == 1 ? "" : "s");
        section(title);
        row("requests that reached the drive, plain", plain.requests, "requests");
        row("requests that reached the drive, under SKIPBAD", under.requests, "requests");
        // Two decimals in whole numbers, rounded to nearest: 37 failures on 10 sectors give (3700
        // + 5) / 10 = 370, which is 3.70 each.
        auto per_bad = [&](uint64_t failed) { return (failed * 100 + k / 2) / k; };
        row("failed drive accesses per bad sector x100, plain", per_bad(plain.failed), "");
        row("failed drive accesses per bad sector x100, under SKIPBAD", per_bad(under.failed), "");
        uint64_t off0 = 0;
        for (Chs c : bad)
            if (c.cylinder != 0) ++off0;
        // Guards the division when all bad sectors lie on cylinder 0.
        if (off0)
            row("  the same off cylinder 0 x100, under SKIPBAD (limit 100)",
                (under.failed_off_cylinder0 * 100 + off0 / 2) / off0, "");
        row("virtual drive time, plain", plain.busy_ns / 1'000'000, "ms");
        row("virtual drive time, under SKIPBAD", under.busy_ns / 1'000'000, "ms");
        // The subtraction is signed, as a run may take less time than its baseline. Each time is
        // set against the clean scan made the same way: 2.5 s more with 10 bad sectors is 250 ms
        // each.
        auto beyond = [&](uint64_t ns, uint64_t clean) {
            return (int64_t(ns) - int64_t(clean)) / k / 1'000'000;
        };
        signed_row("drive time beyond the clean scan per bad sector, plain",
                   beyond(plain.busy_ns, clean_plain.busy_ns), "ms");
        signed_row("  the same, under SKIPBAD", beyond(under.busy_ns, clean_under.busy_ns), "ms");
        signed_row("  the same, the tool's floor (repeats and resets free)",
                   beyond(replay_ns(plain.log, faults, true), clean_replay), "ms");
        // The two counts compare the sets in both directions: first what was reported without
        // being bad, then what was bad without being reported.
        uint64_t good_told_bad = 0;
        for (Chs c : under.reported)
            if (!bad.count(c)) ++good_told_bad;
        row("good sectors reported bad under SKIPBAD", good_told_bad, "sectors");
        uint64_t missed = 0;
        for (Chs c : bad)
            if (!under.reported.count(c)) ++missed;
        row("bad sectors not reported under SKIPBAD", missed, "sectors");
    }

    // Marginal sectors: each fails once or twice, then reads, as a worn
    // diskette's sectors do. A plain tool's retries get them back.
    constexpr int kMarginal = 20;
    FaultSet marginal;
    while (int(marginal.size()) < kMarginal) {
        Chs c = random_sector();
        // Cylinder 0 is left out because SKIPBAD does not answer from memory there.
        if (c.cylinder == 0) continue;
        // The right side is evaluated before the new entry exists, so the first sector fails once,
        // the second twice, and so on. A sector drawn again gets a new count without making the
        // map larger.
        marginal[c] = {int13::kCrc, int(1 + marginal.size() % 2)};
    }
    section("Surface scan, 1.44 MB, 20 marginal sectors (seed 1997)");
    std::printf("| %-58s |                       |\n", "  (each fails once or twice, then reads)");
    struct Way {
        const char* reported;
        const char* time;
        const char* command;
    };
    for (const Way& w : {Way{"sectors reported bad, plain", "virtual drive time, plain", "SCAN"},
                         Way{"sectors reported bad, under SKIPBAD", "virtual drive time, under SKIPBAD",
                             "SKIPBAD SCAN"},
                         Way{"sectors reported bad, under SKIPBAD /R2",
                             "virtual drive time, under SKIPBAD /R2", "SKIPBAD /R2 SCAN"}}) {
        // Each scan injects the faults into a new drive, so all three ways meet the full failure
        // counts.
        ScanFigures f = scan(marginal, w.command);
        row(w.reported, f.reported.size(), "sectors");
        row(w.time, f.busy_ns / 1'000'000, "ms");
    }
}

}  // namespace

int main() {
    std::printf("| %-58s | %-21s |\n", "benchmark (emulated PC, virtual time)", "figure");
    swap_filter();
    retry_filter();
    footprint();
    retry_suppression();
    return 0;
}
