/*
 * Reads the whole diskette through an emulated drive, then copies the files of its FAT to the host
 * with a mark over what did not read. The reads come first because their log, with the faults,
 * makes the SectorFacts that tell both the FatView and the copy loop which sectors count as
 * unreadable. The bytes copied come from the image, not from the drive's buffer. The list, the
 * report, the summary and the mapfile follow from the same facts and log.
 */
#include "salvage.hpp"

#include "fat_view.hpp"
#include "rescue_report.hpp"
#include "run_inputs.hpp"
#include "run_results.hpp"
#include "sector_facts.hpp"

#include "emupc/bios_disk.hpp"
#include "emupc/int13.hpp"
#include "emupc/memory.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>

namespace pcsim {
namespace {

namespace fs = std::filesystem;
using emupc::Chs;
using emupc::kSectorBytes;

constexpr uint16_t kBufferSegment = 0x1000;  // where the salvage's reads land

// Reads every sector at the drive: each track whole, then the sectors of a
// track from the one it failed at, alone, up to kSalvageTries times each.
std::vector<emupc::DiskRequest> read_everything(emupc::FloppyDrive& drive) {
    using namespace emupc::int13;
    const emupc::Geometry& g = drive.geometry();
    emupc::Memory memory;
    uint64_t now = 0;
    // Each call moves `now` on by what serve returns, so the drive sees one clock running through
    // all the reads. The data read is dropped with `memory`; the log is what the caller uses.
    auto read = [&](Chs at, uint8_t count) {
        emupc::Registers r;
        // AH holds the function and AL the count: a track of 18 sectors puts 12h in AL.
        r.ax = uint16_t(kRead << 8 | count);
        set_chs(r, at);
        r.es = kBufferSegment;
        now += drive.serve(r, memory, now);
        return r;
    };
    for (uint16_t c = 0; c < g.cylinders; ++c)
        for (uint8_t h = 0; h < g.heads; ++h) {
            emupc::Registers whole = read({c, h, 1}, g.sectors);
            if (!whole.carry())
                continue;
            // AL counts the sectors that came before the failure: with 4 of 9 read, the single
            // reads start at sector 5. The failed read of the whole track is not one of a sector's
            // tries.
            for (uint8_t s = uint8_t(1 + whole.al()); s <= g.sectors; ++s)
                for (int t = 0; t < kSalvageTries && read({c, h, s}, 1).carry(); ++t) {
                }
        }
    return drive.log();
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The host path of a file of the diskette under `dir`, or nothing for a
// name that would lead out of it.
std::optional<fs::path> host_path(const fs::path& dir, const std::string& dos_path) {
    fs::path p = dir;
    // Starts behind the leading backslash, so "\DATA\BIG.TXT" gives "DATA" and then "BIG.TXT". A
    // trailing backslash leaves an empty part, which is refused.
    std::size_t at = 1;
    while (at <= dos_path.size()) {
        std::size_t end = std::min(dos_path.find('\\', at), dos_path.size());
        std::string part = dos_path.substr(at, end - at);
        // A slash is an ordinary character in the DOS path but a separator on the host, and
        // appending a part that begins with one would replace `dir` altogether.
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return std::nullopt;
        p /= part;
        at = end + 1;
    }
    return p;
}

// "1997-03-22 13:03", as mdir prints an entry's time, as the file's time.
void set_time(const fs::path& p, const std::string& when) {
    std::tm tm{};
    if (std::sscanf(when.c_str(), "%d-%d-%d %d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min) != 5)
        return;
    // struct tm counts years from 1900 and months from 0, so 1997-03 becomes 97 and 2. The -1
    // below lets mktime decide on summer time, as the entry's text does not tell.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == -1) return;
    struct timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// The list's name: one that no entry of the diskette's root has.
std::string list_name(const FatView& view) {
    std::set<std::string> root;
    // A path with no second backslash lies in the root, which is where the list goes as well.
    for (const FileEntry& f : view.files())
        if (f.path.find('\\', 1) == std::string::npos) root.insert(upper(f.path.substr(1)));
    std::string base(kSalvageList);
    std::string stem = base.substr(0, base.rfind('.')), ext = base.substr(base.rfind('.'));
    std::string name = base;
    // The list is written after the files and would replace one of the same name. With
    // "unreadable.txt" and "unreadable-1.txt" both taken, it becomes "unreadable-2.txt". Upper
    // case on both sides keeps names apart on a host that ignores case.
    for (int n = 1; root.contains(upper(name)); ++n) name = stem + "-" + std::to_string(n) + ext;
    return name;
}

// What the list and the summary need of a file once it is written. Its ranges ascend and do not
// touch, because the copy loop joins neighbours.
struct Salvaged {
    std::string path;  // DOS's form
    uint32_t size = 0;
    std::vector<std::pair<uint64_t, uint64_t>> unreadable;  // byte ranges, the last byte included
    bool lost_chain = false;  // its clusters end before its size
};

}  // namespace

int run_salvage(const Options& o) {
    if (!o.image) throw OptionError("--salvage needs a floppy image (--floppy)");
    fs::path dir = *o.salvage;
    check_output_files(o);
    check_out_folder("--salvage", dir);
    DiskInputs in = disk_inputs(o);
    // Comes after the image and the faults are accepted, so bad input leaves no folder behind.
    make_out_folder("--salvage", dir);

    emupc::FloppyDrive drive;
    drive.mount(in.disk.bytes, *in.disk.diskette);
    drive.inject(in.faults);
    std::vector<emupc::DiskRequest> log = read_everything(drive);
    const emupc::Geometry& g = in.disk.geometry();
    SectorFacts facts = facts_of_run(g, in.faults, log);
    auto unreadable = [&](Chs s) { return facts.unreadable(s); };
    FatView view(in.disk.bytes, g, unreadable);

    std::vector<Salvaged> salvaged;
    std::size_t folders = 0, skipped = 0;
    // Without a track there is no boot sector to find files by, and nothing is copied. Track 0 is
    // a value too: it means that DOS reads the diskette as it is.
    if (view.track()) {
        for (const FileEntry& f : view.files()) {
            std::optional<fs::path> p = host_path(dir, f.path);
            if (!p) {
                ++skipped;
                continue;
            }
            if (f.directory) {
                fs::create_directories(*p);
                ++folders;
                continue;
            }
            fs::create_directories(p->parent_path());
            // Three sectors hold 1536 bytes, so a file of 2000 bytes with three has lost the end
            // of its chain.
            Salvaged s{f.path, f.size, {}, uint64_t(f.sectors.size()) * kSectorBytes < f.size};
            std::vector<uint8_t> bytes;
            bytes.reserve(f.size);
            for (uint64_t from = 0; from < f.size; from += kSectorBytes) {
                // The last piece may be short: a file of 1300 bytes is taken as 512, 512 and 276.
                uint64_t k = from / kSectorBytes, n = std::min<uint64_t>(kSectorBytes, f.size - from);
                // The length test must stand first, as it keeps the index inside the chain.
                // on_drive turns DOS's sector into the drive's, which is how the facts know it;
                // view.sector below takes DOS's.
                bool bad = k >= f.sectors.size() || unreadable(view.on_drive(f.sectors[k]));
                if (bad) {
                    for (uint64_t i = 0; i < n; ++i) bytes.push_back(uint8_t(kSalvageMark[(from + i) % kSalvageMark.size()]));
                    // Joins a piece to the range that ends just before it: in that file of 1300
                    // bytes, a bad second and third sector give 512-1023 and then 512-1299.
                    if (!s.unreadable.empty() && s.unreadable.back().second + 1 == from) s.unreadable.back().second = from + n - 1;
                    else s.unreadable.emplace_back(from, from + n - 1);
                } else {
                    std::span<const uint8_t> sector = view.sector(f.sectors[k]);
                    bytes.insert(bytes.end(), sector.begin(), sector.begin() + std::ptrdiff_t(n));
                }
            }
            std::ofstream out(*p, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            // Closing writes out what is still buffered, so a full disk shows in the test below.
            out.close();
            if (!out) throw std::runtime_error("cannot write " + p->string());
            // Set after the close, since writing would change the time again.
            set_time(*p, f.when);
            salvaged.push_back(std::move(s));
        }
        // Folders get their times in a second pass, because each file made in a folder changes the
        // folder's time.
        for (const FileEntry& f : view.files())
            if (f.directory)
                if (auto p = host_path(dir, f.path)) set_time(*p, f.when);
    }

    // The list: a line for each file with unreadable bytes.
    std::string list;
    std::size_t damaged = 0;
    for (const Salvaged& s : salvaged) {
        // A file with a lost chain is not missed here: its bytes past the chain were marked and so
        // have a range.
        if (s.unreadable.empty()) continue;
        ++damaged;
        std::string line = s.path.substr(1);
        std::replace(line.begin(), line.end(), '\\', '/');
        line += ":";
        for (const auto& [from, to] : s.unreadable) line += " " + std::to_string(from) + "-" + std::to_string(to);
        list += line + (s.lost_chain ? " (its clusters end before its size)" : "") + "\n";
    }
    std::string name = list_name(view);
    if (view.track()) {
        // Written even when no file is damaged, then with its heading alone.
        std::ofstream out(dir / name, std::ios::trunc);
        out << "# The unreadable bytes of each file salvaged here, as ranges FROM-TO of\n"
               "# the file's bytes (from 0, TO included); each holds \"BAD!\" over and over.\n"
            << list;
        if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
    }

    // No folder is given, so the report compares no copies; the view is passed on to save reading
    // the file system again.
    report_run(in.disk.bytes, facts, std::nullopt, o.picture ? std::optional<fs::path>(*o.picture) : std::nullopt,
               &view);
    std::string where = view.track() && *view.track() != 0
                            ? " as DOS sees it through TRKSWAP " + std::to_string(*view.track())
                            : "";
    std::printf("Salvage into %s%s: %zu file%s and %zu folder%s; %zu file%s whole, %zu with unreadable bytes\n",
                dir.string().c_str(), where.c_str(), salvaged.size(), salvaged.size() == 1 ? "" : "s", folders,
                folders == 1 ? "" : "s", salvaged.size() - damaged, salvaged.size() - damaged == 1 ? "" : "s", damaged);
    if (!view.track()) std::printf("  No cylinder holds a boot sector: no file can be found.\n");
    if (skipped) std::printf("  %zu name%s that would lead out of the folder left out.\n", skipped, skipped == 1 ? "" : "s");
    if (damaged) {
        std::printf("  Unreadable bytes, marked \"BAD!\" over and over (also in %s):\n", (dir / name).string().c_str());
        for (const Salvaged& s : salvaged) {
            if (s.unreadable.empty()) continue;
            std::string line = "    " + s.path + ":";
            for (const auto& [from, to] : s.unreadable) line += " " + std::to_string(from) + "-" + std::to_string(to);
            std::printf("%s\n", line.c_str());
        }
    }
    std::fflush(stdout);
    // Comes last, so the files and the report are already there if the mapfile cannot be written.
    if (o.ddrescue_out) write_ddrescue_out(*o.ddrescue_out, log, g, in.mapfile, in.faults);
    return 0;
}

}  // namespace pcsim
