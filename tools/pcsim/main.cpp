// pcsim: runs DOS command lines one after another in one emulated PC, with a
// floppy image on A: and a map of sectors that fail, and prints what the
// programs print and, on request, what reached the drive, the virtual time
// and a map of what happened to each sector.
#include "dos_choice.hpp"
#include "freedos_run.hpp"
#include "host_tools.hpp"
#include "real_dos_formats.hpp"
#include "rescue_report.hpp"
#include "run_results.hpp"
#include "surface_map.hpp"

#include "emupc/ddrescue_map.hpp"
#include "emupc/disk_image.hpp"
#include "emupc/fault_map.hpp"
#include "emupc/guest_error.hpp"
#include "emupc/loader.hpp"
#include "emupc/machine.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace emupc;

namespace {

constexpr const char* kHelp = R"(usage: pcsim [options] [--] COMMAND...
       pcsim --dos freedos|msdos4 -a IMAGE [faults] [--answer A|R|I|F]
             [--out DIR] [--save FILE] [--] "DOS COMMAND"...
       pcsim --freedos ... (the same as --dos freedos)

Runs each COMMAND (a DOS command line such as "TRKSWAP 40") in turn in one
emulated PC, so that a program kept resident by one command is there for the
next. What the programs write to the console is printed as it is, also when
a program crashes. With a floppy image, a rescue report ends the run: the
files of its FAT that lie on sectors that failed at the drive, and which of
cylinders 0, 39, 79 and the diskette's last hold a boot sector (read with
mtools).

With --dos the commands run in a real DOS instead, FreeDOS or MS-DOS 4.00
under QEMU, booted from a hard disk C: with TRKSWAP, SKIPBAD and the DOS's
tools (XCOPY, CHKDSK, DISKCOPY, FORMAT, MEM ...) in the PATH and the image
in A:. Its recorded errors and the faults of -f, -F and --ddrescue-map fail
below everything (BADSECT, the test bench's fault handler). The DOS console
is shown as it runs; the same rescue report ends the run. It needs the
DOS's boot diskette: FREEDOS_IMG, else )" FREEDOS_IMG_DEFAULT R"(;
MSDOS4_IMG, else )" MSDOS4_IMG_DEFAULT R"(.
Internal commands (DIR, COPY, TYPE, MD ...) and C:\OUT are there to use;
the image file itself is never written. See docs/freedos-run.md.

options:
  -a, --floppy IMAGE      the diskette image on A: (160K, 180K, 320K, 360K,
                          720K, 1.2M, 1.44M, 1.68M DMF, 1.72M on 82
                          cylinders or 2.88M; a real DOS under QEMU takes
                          all but 1.72M): raw, or any format libdsk reads
                          (ImageDisk .IMD, TeleDisk .TD0, CopyQM, Extended
                          DSK ...), recognised by content; its geometry is
                          that of its track records, and what is odd about
                          them is said in one line; a sector the image records
                          with a data error fails with status 10h, one it
                          records without data with 04h. It is read, never
                          written back
  -f, --fault C/H/S:ST[:N]
                          sector C/H/S fails with status ST (hex); with N
                          (1 to 65535), it fails N times and then reads
                          (repeatable)
  -F, --faults FILE       a fault map: one "C/H/S:ST[:N]" a line, "#" comments;
                          a sector given twice is refused
      --ddrescue-map FILE a GNU ddrescue mapfile for a raw image: every sector
                          that a block not marked "+" touches, or that no
                          block touches, fails with 10h
      --ddrescue-out FILE after the run, a ddrescue mapfile of what it learnt:
                          sectors read "+", failed at the drive "-", never
                          asked "?"
      --save FILE         after the run, the diskette as the run left it: in
                          the image's format where libdsk writes it, else raw
  -p, --path DIR          a folder where programs are found (repeatable);
                          by default build/dos and build/fixtures beside pcsim
  -s, --scroll-lock on|off
                          the Scroll Lock state at start (default off)
  -e, --env NAME=VALUE    an environment variable (COMSPEC is C:\CMD.COM);
                          -e NAME without "=" removes NAME
      --speed N           virtual CPU speed in instructions a second, from
                          1000 to 1000000000 (default 318000, an 8088 at
                          4.77 MHz)
  -l, --log               after each command, list every request that
                          reached the drive
  -t, --time              after each command, print the virtual time, the
                          drive time, the number of drive requests and the
                          number of beeps
      --summary           after each command, print the same figures for a
                          script to read, as one line of key=value pairs:
                          exit=N resident=0|1 virtual_s=S drive_busy_s=S
                          drive_requests=N beeps=N
  -m, --map               after the last command, print a map of drive A:
                          with what happened to each sector ("?" never
                          asked for)
  -q, --quiet             do not echo each command line before running it
  -h, --help              this text

with --dos (-p, -s, -e, --speed, -l, -m and -q are for the emulated PC):
      --dos freedos|msdos4
                          run the commands in FreeDOS, or in MS-DOS 4.00,
                          under QEMU
      --freedos           the same as --dos freedos
      --answer A|R|I|F    the answer to each of DOS's critical-error questions
                          (FreeDOS "(A)bort, (I)gnore, (R)etry, (F)ail?",
                          MS-DOS "Abort, Retry, Ignore, Fail?"), default F;
                          a question that does not offer it (MS-DOS's for
                          the boot sector, FAT and directories have no
                          Ignore) is answered F. R on a sector that never
                          reads asks again until --seconds
      --out DIR           after the run, copy C:\OUT (with all below it) to DIR,
                          a new or an empty folder
      --seconds N         the time limit of the run, 1 to 3600 (default 300)
  -t, --time              print where the host's time went: under QEMU, and
                          around it (making C:, the image, copying back)
      --summary           after the run, one line of key=value pairs:
                          answers=N answer=L instead=N failed_sectors=N
                          qemu_s=S around_s=S disk_s=S image_s=S back_s=S
                          report_s=S (instead: the questions answered F as
                          they did not offer the answer)

A command tail (what follows the program's name) holds at most 126
characters, as on DOS. Images, recorded errors and ddrescue mapfiles:
docs/disk-images.md.

exit status: 0 when every command ran; 1 for a bad argument or a missing
image or program (with --dos: or the DOS's diskette or QEMU); 2 when a
guest program crashed or ran away, or called an INT 21h function that the
emulated DOS does not provide (with --dos: the run did not end within its
time).
)";

[[noreturn]] void usage_error(const std::string& what) {
    std::cerr << "pcsim: " << what << " (pcsim --help lists the options)\n";
    std::exit(1);
}

constexpr std::size_t kMaxTail = 126;        // DOS's command line, without the CR
constexpr uint64_t kMinSpeed = 1'000, kMaxSpeed = 1'000'000'000;

uint64_t parse_speed(const std::string& v) {
    uint64_t speed = 0;
    auto [at, ec] = std::from_chars(v.data(), v.data() + v.size(), speed);
    if (ec != std::errc() || at != v.data() + v.size() || speed < kMinSpeed || speed > kMaxSpeed)
        usage_error("--speed takes a number of instructions a second from " +
                    std::to_string(kMinSpeed) + " to " + std::to_string(kMaxSpeed) + ", not \"" +
                    v + "\"");
    return speed;
}

// The program's name and its tail, as DOS splits a command line.
std::pair<std::string, std::string> split_command(const std::string& cmd) {
    auto blank = cmd.find(' ');
    if (blank == std::string::npos) return {cmd, ""};
    return {cmd.substr(0, blank), cmd.substr(blank)};
}

// The refusals of a command line that hold in every mode.
void check_command_text(const std::string& cmd) {
    if (cmd.find_first_not_of(" \t") == std::string::npos) usage_error("an empty command");
    if (cmd.find_first_of("\r\n") != std::string::npos)
        usage_error("the command \"" + cmd.substr(0, cmd.find_first_of("\r\n")) +
                    "...\" holds a line break");
    auto [name, tail] = split_command(cmd);
    if (name.empty()) usage_error("the command \"" + cmd + "\" begins with a blank");
    if (tail.size() > kMaxTail)
        usage_error("the command tail of " + name + " has " + std::to_string(tail.size()) +
                    " characters; DOS takes at most " + std::to_string(kMaxTail));
}

void check_command(const std::string& cmd, Machine& m) {
    check_command_text(cmd);
    auto [name, tail] = split_command(cmd);
    auto file = m.dos().find(name);
    if (!file) usage_error("no program " + name + " in the search path");
    std::ifstream in(*file, std::ios::binary);
    try {
        parse_program(file->filename().string(),
                      std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    } catch (const std::runtime_error& e) {
        usage_error(file->string() + " is not a program (" + e.what() + ")");
    }
}

fs::path self_dir(const char* argv0) {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) p = fs::absolute(argv0);
    return p.parent_path();
}

// int13::function_name's names are string literals: data() ends with a NUL.
const char* function_name(uint8_t ah) {
    const std::string_view name = int13::function_name(ah);
    return name.empty() ? "other" : name.data();
}

void print_log(const std::vector<DiskRequest>& log, std::size_t from) {
    for (std::size_t i = from; i < log.size(); ++i) {
        const DiskRequest& d = log[i];
        Chs c = d.chs();
        std::printf("  drive: %-8s AX=%04X CX=%04X DX=%04X  C/H/S %u/%u/%u  -> AH=%02X %s  %.1f ms\n",
                    function_name(d.function()), d.in.ax, d.in.cx, d.in.dx, c.cylinder, c.head,
                    c.sector, d.result_ax >> 8, d.carry ? "failed" : "ok", d.busy_ns / 1e6);
    }
}

// Watches the guest's own INT 13h requests, so that a request answered
// without the drive (by a filter, from memory) is told apart from one that
// reached it, and keeps what the map needs in the order it happened.
class MapRecorder {
public:
    explicit MapRecorder(Machine& m) : machine_(m) {
        m.cpu().watch_interrupt({.vector = 0x13,
                                 .entry = [this](const Registers& in) { enter(in); },
                                 .exit = [this](const Registers& out) { leave(out); }});
    }
    MapRecorder(const MapRecorder&) = delete;
    MapRecorder& operator=(const MapRecorder&) = delete;

    std::string render() const {
        pcsim::SurfaceMap map(machine_.floppy().geometry());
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
            open_.resize(i);
            std::size_t now = machine_.floppy().log().size();
            if (now == o.drive_log_size) answers_.push_back({o.in, out, now});
            return;
        }
    }

    Machine& machine_;
    std::vector<Open> open_;
    std::vector<Answer> answers_;
};

}  // namespace

// Reads a fault source, turning its error into pcsim's one-line refusal.
template <typename Read>
auto read_faults(Read read) {
    try {
        return read();
    } catch (const FaultMapError& e) {
        usage_error(e.what());
    }
}

std::string place(Chs at) {
    return std::to_string(at.cylinder) + "/" + std::to_string(at.head) + "/" +
           std::to_string(at.sector);
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// The image named by -a, or pcsim's one-line refusal. GNU ddrescue leaves
// its dump short when the last sectors did not read, while its mapfile
// covers the whole diskette: with a mapfile, a dump short of a PC size is
// told how to be made whole.
// What is odd about the image's tracks is said in one line on stderr.
DiskImage open_image(const std::string& image, bool with_ddrescue_map) {
    if (fs::is_directory(image)) usage_error(image + " is a directory, not a floppy image");
    if (!fs::exists(image)) usage_error("no floppy image " + image);
    try {
        DiskImage disk = read_image(image);
        if (!disk.note.empty()) std::cerr << "pcsim: " << image << ": " << disk.note << "\n";
        return disk;
    } catch (const std::exception& e) {
        std::uintmax_t size = fs::file_size(image);
        for (const DisketteFormat& d : diskette_formats()) {
            std::uintmax_t whole = d.geometry.bytes();
            if (with_ddrescue_map && size < whole && size % kSectorBytes == 0)
                usage_error(std::string(e.what()) + "; a dump that ddrescue left short extends to " +
                            std::to_string(whole) + " with truncate -s " + std::to_string(whole) +
                            " (its mapfile keeps the sectors past the end bad)");
        }
        usage_error(e.what());
    }
}

// What the image records, then the mapfile's bad areas, then the user's own
// faults: a later source overrides an earlier one at the same sector.
FaultMap all_faults(const DiskImage& disk, const std::string& image,
                    const std::optional<std::string>& ddrescue_in, const FaultMap& faults) {
    const Geometry& g = disk.geometry();
    FaultMap all = disk.recorded;
    if (ddrescue_in) {
        if (disk.format != "raw")
            usage_error("--ddrescue-map goes with a raw image; " + image + " is " + disk.format);
        FaultMap bad = read_faults([&] { return read_ddrescue_map(*ddrescue_in, g); });
        for (const FaultEntry& f : bad.entries()) all.set(f);
    }
    for (const FaultEntry& f : faults.entries()) {
        if (!g.contains(f.at))
            usage_error(f.origin + ": fault " + place(f.at) + " lies outside the mounted floppy");
        all.set(f);
    }
    return all;
}

// A file the run writes when it ends (--save, --ddrescue-out), checked
// before it starts, so that a long run is not lost to a name that cannot
// be written.
void check_output_file(const std::string& option, const std::string& file) {
    if (fs::is_directory(file)) usage_error(option + " " + file + " is a folder, not a file");
    fs::path folder = fs::path(file).parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder))
        usage_error(option + " " + file + ": there is no folder " + folder.string());
    if (::access(folder.c_str(), W_OK) != 0)
        usage_error(option + " " + file + ": the folder " + folder.string() + " cannot be written");
}

// The folder --out fills: one that holds files already is refused, as
// C:\OUT's files would overwrite those of the same name without a word.
void check_out_dir(const fs::path& dir) {
    std::error_code ec;
    if (fs::exists(dir) && !fs::is_directory(dir))
        usage_error("--out " + dir.string() + " is a file, not a folder");
    if (fs::is_directory(dir) && !fs::is_empty(dir, ec))
        usage_error("--out " + dir.string() +
                    " holds files already: name a new or an empty folder, so that nothing is overwritten");
}

// Makes the folder --out fills, just before the run, so that a run is not
// lost to a folder that cannot be made.
void make_out_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) usage_error("--out " + dir.string() + ": cannot make the folder (" + ec.message() + ")");
    if (::access(dir.c_str(), W_OK) != 0)
        usage_error("--out " + dir.string() + ": the folder cannot be written");
}

int parse_seconds(const std::string& v) {
    int n = 0;
    auto [at, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || at != v.data() + v.size() || n < 1 || n > 3600)
        usage_error("--seconds takes a number of seconds from 1 to 3600, not \"" + v + "\"");
    return n;
}

int main(int argc, char** argv) {
    std::optional<std::string> image, ddrescue_in, ddrescue_out, save;
    FaultMap faults;  // -f and -F, in the order given
    std::vector<fs::path> paths;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::vector<std::string> commands;
    bool log = false, show_time = false, summary = false, quiet = false, scroll = false, show_map = false;
    uint64_t speed = kXtInstructionsPerSecond;
    const pcsim::RealDos* real = nullptr;  // --dos or --freedos: the DOS to boot
    std::optional<char> answer;
    std::optional<std::string> out_dir;
    std::optional<int> seconds;
    std::vector<std::string> emulated_only;  // options given that --dos has no use for

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "-a" || a == "--floppy") {
            image = value();
        } else if (a == "-f" || a == "--fault") {
            std::string v = value();
            read_faults([&] {
                FaultEntry f = FaultMap::parse(v, "");
                f.origin = "-f " + v;
                faults.add(std::move(f));
                return 0;
            });
        } else if (a == "-F" || a == "--faults") {
            std::string v = value();
            read_faults([&] {
                faults.add_all(FaultMap::read_file(v));
                return 0;
            });
        } else if (a == "--freedos") {
            real = &pcsim::real_dos("freedos");
        } else if (a == "--dos") {
            std::string v = value();
            try {
                real = &pcsim::real_dos(v);
            } catch (const std::invalid_argument& e) {
                usage_error(e.what());
            }
        } else if (a == "--answer") {
            std::string v = value();
            if (v.size() != 1 || std::string("ARIFarif").find(v[0]) == std::string::npos)
                usage_error("--answer takes A, R, I or F, not \"" + v + "\"");
            answer = char(std::toupper(static_cast<unsigned char>(v[0])));
        } else if (a == "--out") {
            out_dir = value();
        } else if (a == "--seconds") {
            seconds = parse_seconds(value());
        } else if (a == "--ddrescue-map") {
            ddrescue_in = value();
        } else if (a == "--ddrescue-out") {
            ddrescue_out = value();
        } else if (a == "--save") {
            save = value();
        } else if (a == "-p" || a == "--path") {
            emulated_only.push_back(a);
            paths.emplace_back(value());
        } else if (a == "-s" || a == "--scroll-lock") {
            std::string v = value();
            if (v != "on" && v != "off") usage_error("--scroll-lock takes on or off");
            emulated_only.push_back(a);
            scroll = v == "on";
        } else if (a == "-e" || a == "--env") {
            std::string v = value();
            auto eq = v.find('=');
            if (eq == 0 || v.empty()) usage_error("--env takes NAME=VALUE, or NAME to remove it");
            emulated_only.push_back(a);
            if (eq == std::string::npos) env.emplace_back(v, std::nullopt);
            else env.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--speed") {
            speed = parse_speed(value());
            emulated_only.push_back(a);
        } else if (a == "-l" || a == "--log") {
            log = true;
            emulated_only.push_back(a);
        } else if (a == "-t" || a == "--time") {
            show_time = true;
        } else if (a == "--summary") {
            summary = true;
        } else if (a == "-m" || a == "--map") {
            show_map = true;
            emulated_only.push_back(a);
        } else if (a == "-q" || a == "--quiet") {
            quiet = true;
            emulated_only.push_back(a);
        } else if (a == "--") {
            for (++i; i < argc; ++i) commands.emplace_back(argv[i]);
        } else if (!a.empty() && a[0] == '-') {
            usage_error("unknown option " + a);
        } else {
            commands.push_back(a);
        }
    }
    if (commands.empty()) usage_error("no command to run");
    if (!real) {
        if (answer) usage_error("--answer goes with --dos or --freedos");
        if (out_dir) usage_error("--out goes with --dos or --freedos");
        if (seconds) usage_error("--seconds goes with --dos or --freedos");
    } else {
        if (!emulated_only.empty())
            usage_error(emulated_only.front() + " is for the emulated PC, not for a real DOS (--dos)");
        for (const std::string& cmd : commands) check_command_text(cmd);
        if (!image) usage_error("--dos needs a floppy image (--floppy)");
        if (save && same_file(*image, *save))
            usage_error("--save " + *save + " is the image itself, which is never written");
        if (save) check_output_file("--save", *save);
        if (ddrescue_out) check_output_file("--ddrescue-out", *ddrescue_out);
        if (out_dir) check_out_dir(*out_dir);
        DiskImage disk = open_image(*image, ddrescue_in.has_value());
        if (const char* why = pcsim::real_dos_refuses(*disk.diskette, real->name); *why)
            usage_error("--dos " + real->name + " cannot take " + *image + ", a " +
                        disk.diskette->name + " diskette: " + why);
        FaultMap all = all_faults(disk, *image, ddrescue_in, faults);
        if (all.size() > pcsim::kBadsectMax)
            usage_error(std::to_string(all.size()) + " bad sectors; BADSECT, which fails them in "
                        "the real DOS, holds at most " + std::to_string(pcsim::kBadsectMax));
        fs::path diskette = pcsim::diskette_of(*real);
        if (!fs::is_regular_file(diskette))
            usage_error("no " + real->title + " boot diskette at " + diskette.string() + ": put " +
                        real->file + " there, or point " + real->variable + " at it");
        if (!pcsim::on_path("qemu-system-i386"))
            usage_error("qemu-system-i386 is missing: tools/setup.sh installs qemu-system-x86");
        if (out_dir) make_out_dir(*out_dir);
        fs::path here = self_dir(argv[0]);
        auto path_of = [](const std::optional<std::string>& v) {
            return v ? std::optional<fs::path>(*v) : std::nullopt;
        };
        try {
            return pcsim::run_freedos({.dos = real,
                                       .places = {.diskette = diskette,
                                                  .dosboot = here / "dosboot",
                                                  .empty_disk = EMPTY_DISK_SCRIPT,
                                                  .cache = here / real->name,
                                                  .dos_dir = here / "dos",
                                                  .fixture_dir = here / "fixtures"},
                                       .disk = std::move(disk),
                                       .faults = std::move(all),
                                       .commands = commands,
                                       .answer = answer.value_or('F'),
                                       .seconds = seconds.value_or(300),
                                       .out_dir = path_of(out_dir),
                                       .save = path_of(save),
                                       .ddrescue_out = path_of(ddrescue_out),
                                       .show_time = show_time,
                                       .summary = summary});
        } catch (const std::exception& e) {
            std::fflush(stdout);
            std::cerr << "pcsim: " << e.what() << "\n";
            return 1;
        }
    }
    if (show_map && !image) usage_error("--map needs a floppy image (--floppy)");
    if (!image) {
        if (ddrescue_in) usage_error("--ddrescue-map needs a floppy image (--floppy)");
        if (ddrescue_out) usage_error("--ddrescue-out needs a floppy image (--floppy)");
        if (save) usage_error("--save needs a floppy image (--floppy)");
    }
    if (image && save && same_file(*image, *save))
        usage_error("--save " + *save + " is the image itself, which is never written");
    if (save) check_output_file("--save", *save);
    if (ddrescue_out) check_output_file("--ddrescue-out", *ddrescue_out);
    if (paths.empty()) {
        fs::path here = self_dir(argv[0]);
        paths = {here / "dos", here / "fixtures"};
    }

    std::unique_ptr<Machine> m;
    std::optional<DiskImage> disk;
    std::size_t console_from = 0;
    // After the run, also one that a guest crash ended: the diskette and
    // the mapfile as the run left them.
    auto write_results = [&] {
        if (!disk) return;
        if (ddrescue_out) pcsim::write_ddrescue_out(*ddrescue_out, m->floppy().log(), disk->geometry());
        if (save) pcsim::save_diskette(*disk, m->floppy().image(), *save);
    };
    try {
        m = std::make_unique<Machine>(MachineOptions{.instructions_per_second = speed});
        for (const auto& p : paths) m->dos().add_search_dir(p);
        m->dos().set_env("PATH", "C:\\");
        m->dos().set_env("COMSPEC", "C:\\CMD.COM");
        for (const auto& [n, v] : env) {
            if (v) m->dos().set_env(n, *v);
            else m->dos().unset_env(n);
        }
        if (image) {
            disk = open_image(*image, ddrescue_in.has_value());
            m->floppy().mount(disk->bytes, *disk->diskette);
            m->floppy().inject(all_faults(*disk, *image, ddrescue_in, faults));
        } else if (!faults.empty()) {
            usage_error("faults given but no floppy image (--floppy)");
        }
        m->bios().set_keyboard_flags(scroll ? 0x10 : 0x00);
        for (const std::string& cmd : commands) check_command(cmd, *m);
        std::optional<MapRecorder> recorder;
        if (show_map) recorder.emplace(*m);

        for (const std::string& cmd : commands) {
            if (!quiet) std::printf("A>%s\n", cmd.c_str());
            std::fflush(stdout);
            std::size_t log_from = m->floppy().log().size();
            uint64_t t0 = m->now_ns(), busy0 = m->floppy().busy_ns();
            std::size_t tones0 = m->speaker().tones().size();
            console_from = m->dos().console().size();
            RunResult r = m->run(cmd);
            console_from = m->dos().console().size();
            std::fwrite(r.output.data(), 1, r.output.size(), stdout);
            if (!r.output.empty() && r.output.back() != '\n' && r.output.back() != '\r')
                std::fputc('\n', stdout);
            if (log) print_log(m->floppy().log(), log_from);
            std::size_t requests = m->floppy().log().size() - log_from;
            std::size_t beeps = m->speaker().tones().size() - tones0;
            if (show_time) {
                std::printf("  [exit %u%s; %.3f s virtual, drive busy %.3f s, %zu drive request%s, "
                            "%zu beep%s]\n",
                            r.exit_code, r.end == EndKind::Resident ? ", resident" : "",
                            (m->now_ns() - t0) / 1e9, (m->floppy().busy_ns() - busy0) / 1e9,
                            requests, requests == 1 ? "" : "s", beeps, beeps == 1 ? "" : "s");
            }
            if (summary)
                std::printf("exit=%u resident=%d virtual_s=%.3f drive_busy_s=%.3f drive_requests=%zu "
                            "beeps=%zu\n",
                            r.exit_code, r.end == EndKind::Resident, (m->now_ns() - t0) / 1e9,
                            (m->floppy().busy_ns() - busy0) / 1e9, requests, beeps);
            std::fflush(stdout);
        }
        if (recorder) std::fputs(recorder->render().c_str(), stdout);
        if (image)
            std::fputs(pcsim::make_rescue_report(m->floppy().image(), pcsim::failed_at_drive(m->floppy().log()))
                           .render().c_str(), stdout);
        std::fflush(stdout);
        write_results();
    } catch (const GuestError& e) {
        // What the command wrote before it crashed is kept: it tells how far it came.
        if (m) {
            std::string out = m->dos().console().substr(console_from);
            std::fwrite(out.data(), 1, out.size(), stdout);
            if (!out.empty() && out.back() != '\n') std::fputc('\n', stdout);
        }
        std::fflush(stdout);
        std::cerr << "pcsim: " << e.what() << "\n";
        try {
            write_results();
        } catch (const std::exception& w) {
            std::cerr << "pcsim: " << w.what() << "\n";
        }
        return 2;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::cerr << "pcsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
