/*
 * Runs the commands in one emulated machine and prints what they did. The options are checked
 * first, then the machine is set up and the diskette mounted, and the whole list of commands is
 * checked before the first one runs. The machine's clock, logs and console run on from command to
 * command, so a command's own figures are differences between totals taken before and after it. A
 * GuestError ends the list early but still leads to the output files; other exceptions go to the
 * caller.
 */
#include "emulated_run.hpp"

#include "command_text.hpp"
#include "rescue_report.hpp"
#include "run_inputs.hpp"
#include "run_results.hpp"
#include "surface_map.hpp"
#include "trace.hpp"

#include "emupc/guest_error.hpp"
#include "emupc/loader.hpp"
#include "emupc/machine.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace pcsim {

namespace fs = std::filesystem;
using namespace emupc;

namespace {

// The commands of DOS's own command interpreter, which the emulated PC,
// with no interpreter of its own, cannot run.
bool is_shell_command(std::string name) {
    static const char* const kInternal[] = {"BREAK", "CD",   "CHDIR", "CLS",  "COPY",  "CTTY",   "DATE",
                                            "DEL",   "DIR",  "ECHO",  "ERASE", "LH",   "LOADHIGH", "MD",
                                            "MKDIR", "PATH", "PROMPT", "RD",   "REN",  "RENAME", "RMDIR",
                                            "SET",   "TIME", "TYPE",  "VER",   "VERIFY", "VOL"};
    // The table is in capitals, so "dir" must become "DIR" to match. The cast is needed because
    // std::toupper is undefined for a negative char, which a byte above 127 may be.
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return std::any_of(std::begin(kInternal), std::end(kInternal), [&](const char* n) { return name == n; });
}

void check_command(const std::string& cmd, Machine& m) {
    check_command_text(cmd);
    auto [name, tail] = split_command(cmd);
    auto file = m.dos().find(name);
    // Asked only when the search found no file, so a program on the search path that shares its
    // name with an internal command still runs.
    if (!file && is_shell_command(name))
        throw UsageError(name + " is a command of DOS's own command interpreter, which the emulated PC has "
                         "not: run it in a real DOS, with --dos freedos or --dos msdos4");
    if (!file)
        throw UsageError("no program " + name + " in the search path (DOS's own tools, such as XCOPY, are "
                         "there with --dos freedos or --dos msdos4)");
    std::ifstream in(*file, std::ios::binary);
    try {
        // The parsed program is dropped; the call is made only to see whether it throws, so that a
        // file that cannot be loaded is refused before the first command runs.
        parse_program(file->filename().string(), std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    } catch (const std::runtime_error& e) {
        throw UsageError(file->string() + " is not a program (" + e.what() + ")");
    }
}

// `from` is the log's size before the command, which keeps the requests of earlier commands from
// being printed again.
void print_log(const std::vector<DiskRequest>& log, std::size_t from) {
    for (std::size_t i = from; i < log.size(); ++i) {
        const DiskRequest& d = log[i];
        Chs c = d.chs();
        std::printf("  drive: %-8s AX=%04X CX=%04X DX=%04X  C/H/S %u/%u/%u  -> AH=%02X %s  %.1f ms\n",
                    disk_function(d.function()).c_str(), d.in.ax, d.in.cx, d.in.dx, c.cylinder, c.head, c.sector,
                    d.result_ax >> 8, d.carry ? "failed" : "ok", d.busy_ns / 1e6);
    }
}

// Watches the guest's own INT 13h requests, so that a request answered
// without the drive (by a filter, from memory) is told apart from one that
// reached it, and keeps what the map needs in the order it happened.
class MapRecorder {
public:
    explicit MapRecorder(Machine& m) : machine_(m) {
        // Both callbacks hold `this`, so the recorder must stay at one address and live as long as
        // the machine runs guest code; hence it cannot be copied.
        m.cpu().watch_interrupt({.vector = 0x13,
                                 .entry = [this](const Registers& in) { enter(in); },
                                 .exit = [this](const Registers& out) { leave(out); }});
    }
    MapRecorder(const MapRecorder&) = delete;
    MapRecorder& operator=(const MapRecorder&) = delete;

    // Merges two sequences into the order they happened. Each answer carries the drive log's
    // length at its time, so the log entries below that length are drawn before it. With a log of
    // 5 and two answers at length 2, the order is entries 0 and 1, both answers, then entries 2 to
    // 4.
    std::string render() const {
        SurfaceMap map(machine_.floppy().geometry());
        const auto& log = machine_.floppy().log();
        std::size_t next = 0;
        for (const Answer& a : answers_) {
            for (; next < a.drive_log_size; ++next) map.reached_drive(log[next]);
            map.answered_without_drive(a.in, a.out);
        }
        for (; next < log.size(); ++next) map.reached_drive(log[next]);
        return map.render();
    }

private:
    struct Open {
        Registers in;
        std::size_t drive_log_size;
    };
    struct Answer {
        Registers in, out;
        std::size_t drive_log_size;
    };

    void enter(const Registers& in) { open_.push_back({in, machine_.floppy().log().size()}); }
    void leave(const Registers& out) {
        // The request that returns is the innermost one with this stack;
        // any opened after it never came back.
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (open_[i].in.ss != out.ss || open_[i].in.sp != out.sp) continue;
            Open o = open_[i];
            // Drops the matched request and those opened after it: with three open and a match at
            // index 1, only index 0 stays. The copy above is taken first because this destroys the
            // element.
            open_.resize(i);
            std::size_t now = machine_.floppy().log().size();
            // An unchanged log length means that nothing reached the drive between entry and
            // return. Had it grown, render() would take the request from the drive's log, and an
            // answer here would draw it twice.
            if (now == o.drive_log_size) answers_.push_back({o.in, out, now});
            return;
        }
    }

    Machine& machine_;
    std::vector<Open> open_;
    std::vector<Answer> answers_;
};

}  // namespace

int run_emulated(const Options& o, const fs::path& here) {
    if (o.show_map && !o.image) throw OptionError("--map needs a floppy image (--floppy)");
    if (!o.image) {
        if (o.ddrescue_in) throw OptionError("--ddrescue-map needs a floppy image (--floppy)");
        if (o.ddrescue_out) throw OptionError("--ddrescue-out needs a floppy image (--floppy)");
        if (o.save) throw OptionError("--save needs a floppy image (--floppy)");
    }
    check_output_files(o);
    std::vector<fs::path> paths = o.paths;
    // The default folders stand in only when no path was given; given paths replace them.
    if (paths.empty()) paths = {here / "dos", here / "fixtures"};

    // Declared outside the try, so that the handler and write_results can still reach the machine
    // and the diskette after a crash.
    std::unique_ptr<Machine> m;
    std::optional<DiskInputs> disk;
    std::size_t printed = 0;  // of DOS's console
    // After the run, also one that a guest crash ended: the diskette and
    // the mapfile as the run left them.
    auto write_results = [&] {
        // Empty without a floppy image, and also when the run ended before the inputs were read.
        if (!disk) return;
        if (o.ddrescue_out)
            write_ddrescue_out(*o.ddrescue_out, m->floppy().log(), disk->disk.geometry(), disk->mapfile, disk->faults);
        if (o.save) save_diskette(disk->disk, m->floppy().image(), *o.save);
    };
    try {
        m = std::make_unique<Machine>(
            MachineOptions{.instructions_per_second = o.speed ? o.speed : kXtInstructionsPerSecond});
        for (const auto& p : paths) m->dos().add_search_dir(p);
        // These defaults are set before the user's variables, so that o.env can replace them, or
        // remove them by a name without a value.
        m->dos().set_env("PATH", "C:\\");
        m->dos().set_env("COMSPEC", "C:\\CMD.COM");
        for (const auto& [n, v] : o.env) {
            if (v) m->dos().set_env(n, *v);
            else m->dos().unset_env(n);
        }
        if (o.image) {
            disk = disk_inputs(o);
            m->floppy().mount(disk->disk.bytes, *disk->disk.diskette);
            m->floppy().inject(disk->faults);
        } else if (!o.faults.empty()) {
            throw OptionError("faults given but no floppy image (--floppy)");
        }
        m->bios().set_keyboard_flags(o.scroll_lock ? 0x10 : 0x00);
        // Must follow add_search_dir, since the check looks the program up in those folders. If
        // the third of three commands is missing, none of them runs.
        for (const std::string& cmd : o.commands) check_command(cmd, *m);
        // An optional lets the recorder be built in place, and only for --map; attached once
        // before the loop, it covers the whole list of commands in one map.
        std::optional<MapRecorder> recorder;
        if (o.show_map) recorder.emplace(*m);
        std::optional<Trace> trace;
        if (o.trace) trace.emplace(*m, printed);

        for (const std::string& cmd : o.commands) {
            if (!o.quiet) std::printf("A>%s\n", cmd.c_str());
            std::fflush(stdout);
            // Totals before the command. If the log holds 10 requests here and 13 after the run,
            // the command made 3.
            std::size_t log_from = m->floppy().log().size();
            uint64_t t0 = m->now_ns(), busy0 = m->floppy().busy_ns();
            std::size_t tones0 = m->speaker().tones().size();
            // Set before the run, so that if run() throws, the handler does not print the output
            // of earlier commands again.
            printed = m->dos().console().size();
            RunResult r = m->run(cmd);
            print_console(*m, printed);
            if (o.log) print_log(m->floppy().log(), log_from);
            std::size_t requests = m->floppy().log().size() - log_from;
            std::size_t beeps = m->speaker().tones().size() - tones0;
            if (o.show_time) {
                std::printf("  [exit %u%s; %.3f s virtual, drive busy %.3f s, %zu drive request%s, "
                            "%zu beep%s]\n",
                            r.exit_code, r.end == EndKind::Resident ? ", resident" : "",
                            (m->now_ns() - t0) / 1e9, (m->floppy().busy_ns() - busy0) / 1e9, requests,
                            requests == 1 ? "" : "s", beeps, beeps == 1 ? "" : "s");
            }
            // One line of key=value pairs, independent of --quiet and the time line; resident is 1
            // or 0, and 1500000000 ns shows as 1.500.
            if (o.summary)
                std::printf("exit=%u resident=%d virtual_s=%.3f drive_busy_s=%.3f drive_requests=%zu "
                            "beeps=%zu\n",
                            r.exit_code, r.end == EndKind::Resident, (m->now_ns() - t0) / 1e9,
                            (m->floppy().busy_ns() - busy0) / 1e9, requests, beeps);
            std::fflush(stdout);
        }
        if (recorder) std::fputs(recorder->render().c_str(), stdout);
        // The report reads the machine's floppy image after the last command, so it includes what
        // the guest wrote.
        if (o.image)
            report_run(m->floppy().image(), facts_of_run(disk->disk.geometry(), disk->faults, m->floppy().log()),
                       std::nullopt, o.picture ? std::optional<fs::path>(*o.picture) : std::nullopt);
        std::fflush(stdout);
        write_results();
    } catch (const GuestError& e) {
        // What the command wrote before it crashed is kept: it tells how far it came.
        if (m) print_console(*m, printed);
        // stdout is buffered; flushing it first keeps the guest's output ahead of the error
        // message when both go to the same terminal.
        std::fflush(stdout);
        std::cerr << "pcsim: " << e.what() << "\n";
        // An exception here would leave the handler and lose the exit status, so a failed write is
        // only reported and the crash still returns 2.
        try {
            write_results();
        } catch (const std::exception& w) {
            std::cerr << "pcsim: " << w.what() << "\n";
        }
        return 2;
    }
    return 0;
}

}  // namespace pcsim
