#include "rescue_report.hpp"
#include "host_tools.hpp"

#include "emupc/sector_states.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pcsim {
namespace {

namespace fs = std::filesystem;
using emupc::Chs;

// Where a diskette's system area is kept when track 0 failed: 39 (TRKSWAP's
// own track), 79, and the last cylinder up to 81 (the highest track TRKSWAP
// takes).
constexpr uint16_t kBootCandidates[] = {0, 39, 79};
constexpr uint16_t kLastTrkswapTrack = 81;
using emupc::kSectorBytes;
constexpr std::size_t kWidth = 80;
constexpr uint32_t kFirstCluster = 2;  // cluster numbers 0 and 1 name no data

// Cylinder `c` as TRKSWAP with track `track` shows it: 0 and `track` change places.
uint16_t swapped(uint16_t c, uint16_t track) { return c == 0 ? track : c == track ? 0 : c; }

// The image with cylinders 0 and `track` exchanged, written to `path`.
void write_view(std::span<const uint8_t> image, const emupc::Geometry& g, uint16_t track,
                const fs::path& path) {
    std::vector<uint8_t> view(image.begin(), image.end());
    std::size_t bytes = g.cylinder_sectors() * kSectorBytes;
    std::copy_n(image.begin() + std::ptrdiff_t(track * bytes), bytes, view.begin());
    std::copy_n(image.begin(), bytes, view.begin() + std::ptrdiff_t(track * bytes));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(view.data()), std::streamsize(view.size()));
    if (!out) throw std::runtime_error("cannot write the report's view of the image to " + path.string());
}

// Where the parts of the file system lie, in sectors from 0, as minfo
// reads them from the boot sector.
struct FatLayout {
    uint32_t cluster_sectors = 1, fat_start = 1, root_start = 0, data_start = 0;

    static FatLayout from_minfo(const std::string& text) {
        auto field = [&](const std::string& name) {
            auto at = text.find("\n" + name + ": ");
            if (at == std::string::npos) throw std::runtime_error("minfo printed no \"" + name + "\"");
            uint32_t v = 0;
            const char* p = text.data() + at + name.size() + 3;
            std::from_chars(p, text.data() + text.size(), v);
            return v;
        };
        uint32_t sector_bytes = field("sector size");
        if (sector_bytes != kSectorBytes) throw std::runtime_error("the boot sector names sectors that are not 512 bytes");
        FatLayout l;
        l.cluster_sectors = std::max<uint32_t>(1, field("cluster size"));
        l.fat_start = field("reserved (boot) sectors");
        l.root_start = l.fat_start + field("fats") * field("sectors per fat");
        l.data_start = l.root_start + (field("max available root directory slots") * 32 + 511) / 512;
        return l;
    }
};

struct Entry {
    std::string mtools_path;  // "::/DATA/BIG.TXT", as mshowfat takes it
    bool directory = false;
    uint32_t size = 0;
};

// mdir -/ -a: a "Directory for ::/PATH" line before each folder's entries,
// an entry a line: short name, extension, size or <DIR>, date, time and
// the long name when there is one.
std::vector<Entry> parse_mdir(const std::string& text) {
    static const std::regex entry(
        R"(^(.{8}) (.{3}) +(<DIR>|[0-9]+) +[0-9]{4}-[0-9]{2}-[0-9]{2} +[0-9]+:[0-9]{2} ?(.*)$)");
    auto trim = [](std::string s) {
        s.erase(s.find_last_not_of(' ') + 1);
        s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
        return s;
    };
    std::vector<Entry> entries;
    std::string folder;
    std::istringstream lines(text);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Directory for ")) {
            folder = line.substr(14);
            if (!folder.ends_with('/')) folder += '/';
            continue;
        }
        if (folder.empty() || !std::regex_match(line, m, entry)) continue;
        std::string name = trim(m[4]);
        if (name.empty()) {
            name = trim(m[1]);
            if (std::string ext = trim(m[2]); !ext.empty()) name += "." + ext;
        }
        if (name == "." || name == "..") continue;
        bool dir = m[3] == "<DIR>";
        entries.push_back({folder + name, dir, dir ? 0 : uint32_t(std::stoul(m[3]))});
    }
    return entries;
}

// mshowfat PATH...: a line a file, "PATH <first-last><first-last>...", or
// no cluster ("Root directory or empty file").
std::map<std::string, std::vector<uint32_t>> parse_mshowfat(const std::string& text,
                                                            const std::vector<Entry>& entries) {
    static const std::regex run(R"(<([0-9]+)(?:-([0-9]+))?>)");
    std::map<std::string, std::vector<uint32_t>> chains;
    std::istringstream lines(text);
    std::size_t next = 0;
    for (std::string line; std::getline(lines, line);) {
        // the lines come in the order of the paths; a path mtools did not
        // find has none
        std::size_t i = next;
        while (i < entries.size() && !line.starts_with(entries[i].mtools_path + " ")) ++i;
        if (i == entries.size()) continue;
        next = i + 1;
        auto& clusters = chains[entries[i].mtools_path];
        std::string rest = line.substr(entries[i].mtools_path.size());
        for (std::sregex_iterator it(rest.begin(), rest.end(), run), end; it != end; ++it) {
            uint32_t first = uint32_t(std::stoul((*it)[1])), last = first;
            if ((*it)[2].matched) last = uint32_t(std::stoul((*it)[2]));
            for (uint32_t c = first; c <= last; ++c) clusters.push_back(c);
        }
    }
    return chains;
}

std::string dos_path(const std::string& mtools_path) {
    std::string p = mtools_path.substr(2);  // drop "::"
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

std::string chs_text(Chs s) {
    return std::to_string(s.cylinder) + "/" + std::to_string(s.head) + "/" + std::to_string(s.sector);
}

// The cylinders to look for a boot sector on: the candidates and the last
// cylinder, those that the diskette has.
std::vector<uint16_t> boot_candidates(const emupc::Geometry& g) {
    std::vector<uint16_t> cylinders;
    for (uint16_t c : kBootCandidates)
        if (c < g.cylinders) cylinders.push_back(c);
    uint16_t last = uint16_t(g.cylinders - 1);
    if (last <= kLastTrkswapTrack && cylinders.back() != last) cylinders.push_back(last);
    return cylinders;
}

// `lead`, then the sectors, wrapped at 80 columns under the first of them.
void put_sectors(std::string& out, const std::string& lead, const std::vector<Chs>& sectors) {
    std::string line = lead;
    std::string indent(lead.size(), ' ');
    for (Chs s : sectors) {
        std::string word = chs_text(s);
        if (line.size() > indent.size() && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = indent;
        } else if (line.size() > indent.size()) {
            line += ' ';
        }
        line += word;
    }
    out += line + "\n";
}

std::string trkswap_command(uint16_t track) {
    return track == 39 ? "TRKSWAP" : "TRKSWAP " + std::to_string(track);
}

}  // namespace

std::vector<Chs> failed_at_drive(std::span<const emupc::DiskRequest> log) {
    using namespace emupc::int13;
    std::set<Chs> failed;
    for (const auto& d : log) {
        uint8_t f = d.function();
        if (!d.carry || d.in.dl() != 0 || (f != kRead && f != kWrite && f != kVerify)) continue;
        Chs at = d.chs();
        at.sector = uint8_t(at.sector + (d.result_ax & 0xFF));
        failed.insert(at);
    }
    return {failed.begin(), failed.end()};
}

RescueReport make_rescue_report(std::span<const uint8_t> image, std::span<const Chs> failed) {
    RescueReport r;
    r.diskette = &emupc::diskette_of_size(image.size());
    const emupc::Geometry& g = r.diskette->geometry;
    emupc::SectorStates run(g);
    std::set<Chs> outside;
    for (Chs s : failed) {
        if (g.contains(s)) run.set(s, emupc::SectorState::BadSector);
        else outside.insert(s);
    }
    for (uint32_t i = 0; i < run.size(); ++i)
        if (run.at(i) == emupc::SectorState::BadSector) r.failed.push_back(g.chs_of(i));
    r.outside.assign(outside.begin(), outside.end());

    TempDir dir("pcsim-report");
    fs::path view = dir.path() / "view.img";
    std::string view_arg = view.string();
    // A cylinder holds a boot sector when minfo reads one from it, with
    // the fields that place the FAT, the root and the data.
    std::map<uint16_t, FatLayout> layouts;
    for (uint16_t c : boot_candidates(g)) {
        write_view(image, g, c, view);
        ToolResult info = run_tool({"minfo", "-i", view_arg, "::"});
        if (info.status == 0) {
            try {
                layouts[c] = FatLayout::from_minfo("\n" + info.out);
            } catch (const std::runtime_error&) {
            }
        }
        r.boots.push_back({c, layouts.contains(c), run.at(Chs{c, 0, 1}) == emupc::SectorState::BadSector});
    }
    for (int pass = 0; pass < 2 && !r.fat_from; ++pass)
        for (const BootCylinder& b : r.boots)
            if (b.boot_sector && (pass == 1 || !b.failed)) {
                r.fat_from = b.cylinder;
                break;
            }
    if (!r.fat_from) return r;

    uint16_t track = *r.fat_from;
    const FatLayout& layout = layouts.at(track);
    // The failed sectors as DOS numbers them through the exchange, by
    // sector number; the drive's name for each is kept for the report.
    std::map<uint32_t, Chs> bad_lba;
    for (Chs s : r.failed) {
        Chs seen{swapped(s.cylinder, track), s.head, s.sector};
        uint32_t lba = g.index_of(seen);
        bad_lba[lba] = s;
        if (lba < layout.fat_start) r.failed_boot.push_back(s);
        else if (lba < layout.root_start) r.failed_fat.push_back(s);
        else if (lba < layout.data_start) r.failed_root.push_back(s);
    }

    write_view(image, g, track, view);
    ToolResult listing = run_tool({"mdir", "-/", "-a", "-i", view_arg, "::"});
    r.listed = listing.status == 0;
    std::vector<Entry> entries = parse_mdir(listing.out);
    if (entries.empty() || bad_lba.empty()) return r;
    std::vector<std::string> showfat = {"mshowfat", "-i", view_arg};
    for (const Entry& e : entries) showfat.push_back(e.mtools_path);
    auto chains = parse_mshowfat(run_tool(showfat).out, entries);

    for (const Entry& e : entries) {
        DamagedFile f{dos_path(e.mtools_path), e.directory, e.size, {}};
        for (uint32_t cluster : chains[e.mtools_path]) {
            if (cluster < kFirstCluster) continue;
            uint32_t first = layout.data_start + (cluster - kFirstCluster) * layout.cluster_sectors;
            for (auto it = bad_lba.lower_bound(first);
                 it != bad_lba.end() && it->first < first + layout.cluster_sectors; ++it)
                f.sectors.push_back(it->second);
        }
        if (!f.sectors.empty()) r.files.push_back(std::move(f));
    }
    return r;
}

std::string RescueReport::render() const {
    const emupc::Geometry& g = diskette->geometry;
    std::string out = "Rescue report, drive A: (" + std::string(diskette->name) + ", " +
                      std::to_string(g.cylinders) + " cylinders, " + std::to_string(g.heads) +
                      (g.heads == 1 ? " head, " : " heads, ") + std::to_string(g.sectors) +
                      " sectors)\n";
    out += failed.empty() ? "  No sector failed during the run.\n"
                          : "  " + std::to_string(failed.size()) + " sector" +
                                (failed.size() == 1 ? "" : "s") + " failed during the run.\n";
    if (!outside.empty())
        put_sectors(out, "  Failed requests for sectors this diskette does not have: ", outside);
    for (const BootCylinder& b : boots) {
        std::string c = std::to_string(b.cylinder);
        out += "  Cylinder " + std::string(c.size() < 2 ? " " : "") + c + ": ";
        out += !b.boot_sector ? "no boot sector\n"
               : b.failed     ? "a boot sector, but it failed during the run\n"
                              : "a boot sector\n";
    }
    if (!fat_from) {
        out += "  No boot sector on these cylinders: TRKSWAP has no track to take track 0\n"
               "  from, and the files cannot be named.\n";
        return out;
    }
    bool failed_boot_sector = std::any_of(boots.begin(), boots.end(), [&](const BootCylinder& b) {
        return b.cylinder == *fat_from && b.failed;
    });
    if (*fat_from == 0)
        out += failed_boot_sector ? "  Track 0's boot sector failed, and no other of these cylinders holds one.\n"
                                  : "  DOS finds the boot sector on track 0: TRKSWAP is not needed.\n";
    else
        out += "  " + trkswap_command(*fat_from) + " (track " + std::to_string(*fat_from) +
               ") puts cylinder " + std::to_string(*fat_from) + "'s boot sector at track 0.\n";
    std::string from = *fat_from == 0 ? "track 0"
                                      : "cylinder " + std::to_string(*fat_from) + " (read as track 0)";
    if (!failed_boot.empty()) put_sectors(out, "  Failed in the boot sector on " + from + ": ", failed_boot);
    if (!failed_fat.empty()) put_sectors(out, "  Failed in the FAT: ", failed_fat);
    if (!failed_root.empty()) {
        put_sectors(out, "  Failed in the root directory: ", failed_root);
        out += "  (files whose entries lie there are missing from what follows)\n";
    }
    if (failed.empty()) return out;
    if (!listed) {
        out += "  mdir could not list the files of the FAT on " + from + ".\n";
        return out;
    }
    if (files.empty()) {
        out += "  No file of the FAT on " + from + " lies on a failed sector.\n";
        return out;
    }
    out += "  Files of the FAT on " + from + " that lie on failed sectors:\n";
    for (const DamagedFile& f : files) {
        out += "    " + f.path + (f.directory ? " (directory: entries below it may be missing)"
                                             : ", " + std::to_string(f.size) + " bytes") + "\n";
        put_sectors(out, "      failed: ", f.sectors);
    }
    return out;
}

}  // namespace pcsim
