#include "freedos_run.hpp"

#include "host_tools.hpp"
#include "qemu_console.hpp"
#include "real_dos_formats.hpp"
#include "rescue_report.hpp"
#include "run_results.hpp"

#include "emupc/bios_disk.hpp"
#include "emupc/memory.hpp"
#include "emupc/request_log.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace pcsim {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// C:'s partition begins at sector 63, as make-disk.sh lays it out; mtools
// reach it as IMAGE@@OFFSET.
constexpr std::size_t kPartitionOffset = 63 * 512;
// What the prepared C: holds beside what make-disk.sh put there; a change
// of this list or of the layout changes the key.
constexpr const char* kLayout = "C: for pcsim's real-DOS runs: the programs in C:\\, an empty C:\\OUT";
constexpr uint16_t kReplaySegment = 0x2000;  // where the replayed reads land
constexpr std::size_t kSavedDisketteBytes = 1474560;  // the saved machine's A:, 1.44M

std::string on_c(const fs::path& image) { return image.string() + "@@" + std::to_string(kPartitionOffset); }

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void must(const ToolResult& r, const std::string& what) {
    if (r.status != 0) throw std::runtime_error(what + " failed" + (r.out.empty() ? "" : ": " + r.out));
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The hard disk C: as the DOS's make-disk.sh made it from its diskette, with
// the programs of a run added, kept in the cache folder beside a key of
// everything it holds. Returns its path; it is made again when the key
// differs, by a copy renamed into place, so that runs at the same time
// each see a whole one.
fs::path prepared_disk(const RealDos& dos, const FreedosPlaces& p) {
    fs::path endrun = p.fixture_dir / "ENDRUN.COM";
    ToolResult base = run_tool({"bash", dos.make_disk.string(), p.diskette.string(), p.cache.string(),
                                p.dosboot.string(), endrun.string()},
                               true);
    must(base, "making " + dos.title + "'s hard disk C: (" + dos.make_disk.string() + ")");
    std::vector<std::string> programs = {(p.dos_dir / "TRKSWAP.EXE").string(),
                                         (p.dos_dir / "SKIPBAD.COM").string(),
                                         (p.fixture_dir / "BADSECT.COM").string(), endrun.string()};
    for (const auto& prog : programs)
        if (!fs::exists(prog)) throw std::runtime_error("no " + prog + " (build them with make)");
    std::vector<std::string> hash = {"sha256sum", (p.cache / "C.SHA").string()};
    hash.insert(hash.end(), programs.begin(), programs.end());
    ToolResult sums = run_tool(hash);
    must(sums, "sha256sum");
    std::string key = std::string(kLayout) + "\n" + sums.out;

    fs::path dir = p.cache / "pcsim";
    fs::path disk = dir / "C.IMG", key_file = dir / "C.KEY";
    if (fs::exists(disk) && read_file(key_file) == key) return disk;
    fs::create_directories(dir);
    fs::path tmp = dir / ("C.IMG." + std::to_string(::getpid()));
    fs::copy_file(p.cache / "C.IMG", tmp, fs::copy_options::overwrite_existing);
    std::vector<std::string> copy = {"mcopy", "-o", "-i", on_c(tmp)};
    copy.insert(copy.end(), programs.begin(), programs.end());
    copy.push_back("::");
    must(run_tool(copy, true), "copying the programs onto C:");
    must(run_tool({"mmd", "-i", on_c(tmp), "::OUT"}, true), "making C:\\OUT");
    fs::rename(tmp, disk);
    write_file(key_file, key);
    return disk;
}

// The machine of pcsim's C: (DISK) saved after the DOS's boot, waiting in
// the fixture RESUMED (qemu_console.hpp), for a run to resume instead of
// booting: its folder (STATE, C.IMG, D.IMG), kept beside pcsim's C: with a
// key of that disk, of RESUMED, of the AUTOEXEC.BAT it waits in and of
// QEMU's version, and made again, once, when the key differs. Saved with
// an empty 1.44M diskette in A:, which DOS has not read, so it takes a
// 1.44M image only (QEMU's drive takes its type from the first image it is
// given). No folder when the machine could not be saved: the run then boots.
std::optional<fs::path> saved_machine(const RealDos& dos, const FreedosPlaces& p, const fs::path& disk) {
    fs::path resumed = p.fixture_dir / "RESUMED.COM";
    if (!fs::exists(resumed)) return std::nullopt;
    ToolResult sums = run_tool({"sha256sum", (disk.parent_path() / "C.KEY").string(), resumed.string()});
    must(sums, "sha256sum");
    std::string bat = autoexec(dos.setup, true);
    // A machine saved by one QEMU may not load in another: its version is
    // part of the key, so that an upgrade saves the machine again.
    ToolResult qemu = run_tool({"qemu-system-i386", "--version"});
    std::string key = sums.out + bat + qemu.out;
    fs::path dir = disk.parent_path() / "resume";
    if (fs::exists(dir / "STATE") && read_file(dir / "KEY") == key) return dir;
    fs::path tmp = disk.parent_path() / ("resume." + std::to_string(::getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    fs::copy_file(disk, tmp / "C.IMG");
    write_file(tmp / "AUTOEXEC.BAT", bat);
    must(run_tool({"mcopy", "-o", "-i", on_c(tmp / "C.IMG"), (tmp / "AUTOEXEC.BAT").string(), resumed.string(),
                   "::"},
                  true),
         "copying RESUMED onto the saved machine's C:");
    must(run_tool({"bash", p.empty_disk.string(), (tmp / "D.IMG").string()}, true), "making an empty D:");
    write_file(tmp / "A.IMG", std::string(kSavedDisketteBytes, '\0'));
    freedos::BootResult saved = freedos::boot({.transcript = (tmp / "save.txt").string(),
                                               .floppy = (tmp / "A.IMG").string(),
                                               .disk = (tmp / "C.IMG").string(),
                                               .disk_d = (tmp / "D.IMG").string(),
                                               .save = (tmp / "STATE").string(),
                                               .seconds = 60});
    fs::remove(tmp / "A.IMG");
    if (saved.status != 0 || !fs::exists(tmp / "STATE")) {
        fs::remove_all(tmp);
        return std::nullopt;
    }
    write_file(tmp / "KEY", key);
    // Runs at the same time each save one; the first renamed into place
    // stays, and the others resume it. Only a machine of another key is
    // moved out of the way, and aside before it goes: another run may be
    // copying the one that is in place.
    std::error_code ec;
    if (fs::exists(dir) && read_file(dir / "KEY") != key) {
        fs::path stale = disk.parent_path() / ("resume.stale." + std::to_string(::getpid()));
        fs::rename(dir, stale, ec);
        fs::remove_all(stale, ec);
    }
    fs::rename(tmp, dir, ec);
    if (ec) fs::remove_all(tmp);
    return dir;
}

// The log names of a run's commands on C:, one a command.
std::string log_name(std::size_t i) { return "L" + std::to_string(i + 1) + ".LOG"; }

// The requests that reached A: in the run, replayed on the emulated drive
// with the run's faults (a sector that fails N times fails here as often):
// the drive's log, with the outcome of each request.
std::vector<emupc::DiskRequest> replay(const std::vector<emupc::Registers>& requests,
                                       const emupc::DiskImage& disk, const emupc::FaultMap& faults) {
    emupc::FloppyDrive drive;
    drive.mount(std::vector<uint8_t>(disk.bytes.size(), 0), *disk.diskette);
    drive.inject(faults);
    emupc::Memory memory;
    uint64_t now = 0;
    for (emupc::Registers r : requests) {
        r.es = kReplaySegment;
        r.bx = 0;
        now += drive.serve(r, memory, now);
    }
    return drive.log();
}

const char* answer_name(char a) {
    switch (a) {
    case 'A': return "Abort";
    case 'R': return "Retry";
    case 'I': return "Ignore";
    default: return "Fail";
    }
}

}  // namespace

std::vector<std::string> badsect_lines(const emupc::FaultMap& faults) {
    std::vector<emupc::FaultEntry> sorted = faults.entries();
    std::sort(sorted.begin(), sorted.end(),
              [](const emupc::FaultEntry& a, const emupc::FaultEntry& b) { return a.at < b.at; });
    std::vector<std::string> lines;
    char status[3];
    for (std::size_t i = 0; i < sorted.size();) {
        const emupc::FaultEntry& f = sorted[i];
        // A run: the sectors after it on its track that fail every time
        // with its status. A sector that reads after N failures is a line
        // of its own, since a run's count is the run's.
        std::size_t j = i + 1;
        if (f.fault.failures < 0)
            while (j < sorted.size() && sorted[j].at.cylinder == f.at.cylinder && sorted[j].at.head == f.at.head &&
                   sorted[j].at.sector == sorted[j - 1].at.sector + 1 && sorted[j].fault.failures < 0 &&
                   sorted[j].fault.status == f.fault.status)
                ++j;
        std::snprintf(status, sizeof status, "%02X", f.fault.status);
        std::string line = std::to_string(f.at.cylinder) + "/" + std::to_string(f.at.head) + "/" +
                           std::to_string(f.at.sector);
        if (j > i + 1) line += "-" + std::to_string(sorted[j - 1].at.sector);
        line += std::string(":") + status;
        if (f.fault.failures > 0) line += ":" + std::to_string(f.fault.failures);
        lines.push_back(line);
        i = j;
    }
    return lines;
}

std::string badsect_map(const emupc::FaultMap& faults) {
    std::string text;
    for (const std::string& line : badsect_lines(faults)) text += line + "\r\n";
    return text;
}

std::string run_batch(const std::vector<std::string>& commands) {
    std::string bat = "@BADSECT C:\\F.MAP > C:\\BADSECT.TXT\r\n";
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::string line;
        for (char c : commands[i]) line += c == '%' ? std::string("%%") : std::string(1, c);
        bat += line + "\r\n@BADSECT /W C:\\" + log_name(i) + "\r\n";
    }
    return bat;
}

std::string autoexec(const std::string& setup, bool resumed) {
    std::string bat = "@CTTY AUX\r\n@PATH C:\\BIN;C:\\\r\n" + setup;
    if (resumed) bat += "@RESUMED\r\n@COPY D:\\*.* C:\\ > NUL\r\n";
    return bat + "@CALL C:\\RUN.BAT\r\n@ENDRUN\r\n";
}

int run_freedos(const FreedosRun& run) {
    const FreedosPlaces& p = run.places;
    const RealDos& dos = *run.dos;
    auto t0 = Clock::now();
    TempDir work("pcsim-" + dos.name);
    fs::path c = work.path() / "C.IMG", a = work.path() / "A.IMG", d = work.path() / "D.IMG";
    fs::path prepared = prepared_disk(dos, p);
    std::optional<fs::path> saved;
    if (run.disk.bytes.size() == kSavedDisketteBytes) saved = saved_machine(dos, p, prepared);
    if (saved) {
        fs::copy_file(*saved / "C.IMG", c);
        fs::copy_file(*saved / "D.IMG", d);
    } else {
        fs::copy_file(prepared, c);
        must(run_tool({"bash", p.empty_disk.string(), d.string()}, true), "making an empty D:");
    }
    double t_disk = seconds_since(t0);

    auto t1 = Clock::now();
    {
        std::ofstream out(a, std::ios::binary);
        out.write(reinterpret_cast<const char*>(run.disk.bytes.data()), std::streamsize(run.disk.bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + a.string());
    }
    write_file(work.path() / "F.MAP", badsect_map(run.faults));
    write_file(work.path() / "RUN.BAT", run_batch(run.commands));
    // a booted run's AUTOEXEC.BAT, RUN.BAT and the map on C:; a resumed
    // run's RUN.BAT and map on D:, which its AUTOEXEC.BAT copies to C:
    std::vector<std::string> put = {"mcopy", "-o", "-i", on_c(saved ? d : c),
                                    (work.path() / "RUN.BAT").string(), (work.path() / "F.MAP").string()};
    if (!saved) {
        write_file(work.path() / "AUTOEXEC.BAT", autoexec(dos.setup, false));
        put.push_back((work.path() / "AUTOEXEC.BAT").string());
    }
    put.push_back("::");
    must(run_tool(put, true), "copying the run's batch and the fault map onto C: or D:");
    double t_image = seconds_since(t1);

    auto t2 = Clock::now();
    std::fflush(stdout);
    fs::path transcript = work.path() / "console.txt";
    freedos::BootOptions boot{.transcript = transcript.string(),
                              .floppy = a.string(),
                              .floppy_type = real_dos_format(*run.disk.diskette).drive_type,
                              .disk = c.string(),
                              .disk_d = d.string(),
                              .resume = saved ? (*saved / "STATE").string() : "",
                              .boot = "c",
                              .answer = run.answer,
                              .seconds = run.seconds,
                              .echo = stdout};
    freedos::BootResult booted = freedos::boot(boot);
    // Seldom, under load, QEMU ends at once before the guest wrote
    // anything: no run took place, so it is booted once more (a run that
    // wrote to its console is never made again).
    if (booted.status == freedos::kStatusQemuFailed && fs::file_size(transcript) == 0)
        booted = freedos::boot(boot);
    double t_dos = seconds_since(t2);

    auto t3 = Clock::now();
    fs::path back = work.path() / "back";
    fs::create_directories(back);
    std::vector<std::string> fetch = {"mcopy", "-n", "-i", on_c(c), "::BADSECT.TXT"};
    for (std::size_t i = 0; i < run.commands.size(); ++i) fetch.push_back("::" + log_name(i));
    fetch.push_back(back.string());
    run_tool(fetch);  // a log that is missing shows below
    // An empty C:\OUT matches nothing, which mcopy reports as a failure, so
    // it is listed first; a copy that fails otherwise is told, and the
    // report still follows.
    bool out_failed = false;
    if (run.out_dir && !run_tool({"mdir", "-b", "-i", on_c(c), "::OUT"}).out.empty()) {
        ToolResult copied = run_tool({"mcopy", "-s", "-n", "-m", "-i", on_c(c), "::OUT/*",
                                      run.out_dir->string()});
        if (copied.status != 0) {
            std::fflush(stdout);
            std::cerr << "pcsim: copying C:\\OUT to " << run.out_dir->string() << " failed\n";
            out_failed = true;
        }
    }
    std::vector<uint8_t> left;
    {
        std::ifstream in(a, std::ios::binary);
        left.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (left.size() != run.disk.bytes.size())
        throw std::runtime_error("the diskette QEMU left is " + std::to_string(left.size()) +
                                 " bytes, not " + std::to_string(run.disk.bytes.size()));
    double t_back = seconds_since(t3);

    auto t4 = Clock::now();
    // A run cut at its time limit may end in the middle of DOS's question:
    // the count goes on a line of its own.
    if (std::string console = read_file(transcript); !console.empty() && console.back() != '\n') std::putchar('\n');
    if (booted.answers && !booted.instead)
        std::printf("[DOS asked %d critical-error question%s; each was answered %c (%s)]\n",
                    booted.answers, booted.answers == 1 ? "" : "s", run.answer, answer_name(run.answer));
    else if (booted.answers)
        std::printf("[DOS asked %d critical-error question%s; each was answered %c (%s), but %d that "
                    "offered no %s %s answered F (Fail)]\n",
                    booted.answers, booted.answers == 1 ? "" : "s", run.answer, answer_name(run.answer),
                    booted.instead, answer_name(run.answer), booted.instead == 1 ? "was" : "were");
    std::string installed = read_file(back / "BADSECT.TXT");
    std::string want = "BADSECT installed: " + std::to_string(run.faults.size()) + " bad sectors\r\n";
    bool complete = booted.problem.empty() && installed == want;
    if (booted.problem.empty() && installed != want)
        std::cerr << "pcsim: BADSECT, which fails the bad sectors in " << dos.title << ", did not install: "
                  << (installed.empty() ? "it wrote nothing" : installed.substr(0, installed.find('\r')))
                  << "\n";
    std::vector<emupc::Registers> requests;
    for (std::size_t i = 0; i < run.commands.size(); ++i) {
        fs::path log = back / log_name(i);
        if (!fs::exists(log)) {
            if (complete)
                std::cerr << "pcsim: no log of the requests of \"" << run.commands[i]
                          << "\"; the report leaves them out\n";
            continue;
        }
        std::vector<emupc::Registers> some = emupc::read_request_log(log);
        if (some.size() >= 5000)
            std::cerr << "pcsim: \"" << run.commands[i] << "\" made more requests of A: than BADSECT "
                      << "logs (5,000); the report leaves the rest out\n";
        requests.insert(requests.end(), some.begin(), some.end());
    }
    std::vector<emupc::DiskRequest> drive_log = replay(requests, run.disk, run.faults);
    SectorFacts facts = facts_of_run(run.disk.geometry(), run.faults, drive_log);
    std::size_t failed = facts.outside.size();
    for (uint32_t i = 0; i < facts.run.size(); ++i)
        failed += facts.run.at(i) == emupc::SectorState::BadSector || facts.run.at(i) == emupc::SectorState::Recovered;
    // A run cut short left no log of its last command: a report or a
    // mapfile from the rest would tell less than happened.
    if (booted.problem.empty())
        report_run(left, facts, run.out_dir, run.picture);
    if (run.ddrescue_out && booted.problem.empty())
        write_ddrescue_out(*run.ddrescue_out, drive_log, run.disk.geometry(), run.mapfile, run.faults);
    if (run.save) save_diskette(run.disk, left, *run.save);
    double t_report = seconds_since(t4);
    if (run.show_time)
        std::printf("[%s run: %.2f s under QEMU; %.2f s around it: C: %.2f s, the image %.2f s, "
                    "copying back %.2f s, the report %.2f s]\n",
                    dos.title.c_str(), t_dos, t_disk + t_image + t_back + t_report, t_disk, t_image, t_back, t_report);
    if (run.summary)
        std::printf("answers=%d answer=%c instead=%d failed_sectors=%zu qemu_s=%.3f around_s=%.3f disk_s=%.3f "
                    "image_s=%.3f back_s=%.3f report_s=%.3f\n",
                    booted.answers, run.answer, booted.instead, failed, t_dos, t_disk + t_image + t_back + t_report,
                    t_disk, t_image, t_back, t_report);
    std::fflush(stdout);
    if (booted.status == freedos::kStatusTimeLimit) {
        std::cerr << "pcsim: the " << dos.title << " run did not end within " << run.seconds << " s (--seconds)\n";
        return 2;
    }
    if (!booted.problem.empty()) {
        std::cerr << "pcsim: QEMU ended before the " << dos.title << " run did\n";
        return 2;
    }
    if (out_failed) return 1;
    return installed == want ? 0 : 2;
}

}  // namespace pcsim
