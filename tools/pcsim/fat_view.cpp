#include "fat_view.hpp"

#include "host_tools.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iconv.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace pcsim {
namespace {

namespace fs = std::filesystem;
using emupc::Chs;
using emupc::kSectorBytes;

// Where a diskette's system area is kept when track 0 failed: 39 (TRKSWAP's
// own track), 79, and the last cylinder up to 81 (the highest track TRKSWAP
// takes).
constexpr uint16_t kBootCandidates[] = {0, 39, 79};
constexpr uint16_t kLastTrkswapTrack = 81;
constexpr uint32_t kFirstCluster = 2;     // cluster numbers 0 and 1 name no data
constexpr std::size_t kEntryBytes = 32;   // a directory entry
constexpr uint8_t kEndOfDirectory = 0x00, kFreeEntry = 0xE5;
constexpr uint8_t kAttrVolume = 0x08, kAttrLongName = 0x0F;
constexpr int kMaxListings = 16;          // of a tree whose directories lie on sectors that do not read
// mtools takes the short names in its default code page, 850.
constexpr const char* kCodePage = "CP850";

std::vector<uint16_t> boot_candidates(const emupc::Geometry& g) {
    std::vector<uint16_t> cylinders;
    for (uint16_t c : kBootCandidates)
        if (c < g.cylinders) cylinders.push_back(c);
    uint16_t last = uint16_t(g.cylinders - 1);
    if (last <= kLastTrkswapTrack && cylinders.back() != last) cylinders.push_back(last);
    return cylinders;
}

std::size_t offset_of(const emupc::Geometry& g, Chs at) { return std::size_t(g.index_of(at)) * kSectorBytes; }

// The image with cylinders 0 and `track` exchanged.
std::vector<uint8_t> exchanged(std::span<const uint8_t> image, const emupc::Geometry& g, uint16_t track) {
    std::vector<uint8_t> view(image.begin(), image.end());
    std::size_t bytes = g.cylinder_sectors() * kSectorBytes;
    std::copy_n(image.begin() + std::ptrdiff_t(track * bytes), bytes, view.begin());
    std::copy_n(image.begin(), bytes, view.begin() + std::ptrdiff_t(track * bytes));
    return view;
}

void write_file(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write the diskette's view for mtools to " + path.string());
}

std::optional<FatLayout> layout_from_minfo(const std::string& text) {
    auto field = [&](const std::string& name) -> std::optional<uint32_t> {
        auto at = text.find("\n" + name + ": ");
        if (at == std::string::npos) return std::nullopt;
        uint32_t v = 0;
        const char* p = text.data() + at + name.size() + 3;
        std::from_chars(p, text.data() + text.size(), v);
        return v;
    };
    auto sector = field("sector size"), cluster = field("cluster size"), reserved = field("reserved (boot) sectors"),
         fats = field("fats"), per_fat = field("sectors per fat"), slots = field("max available root directory slots");
    if (!sector || !cluster || !reserved || !fats || !per_fat || !slots || *sector != kSectorBytes) return std::nullopt;
    FatLayout l;
    l.cluster_sectors = std::max<uint32_t>(1, *cluster);
    l.fat_start = *reserved;
    l.fats = *fats;
    l.fat_sectors = *per_fat;
    l.root_start = l.fat_start + l.fats * l.fat_sectors;
    l.root_sectors = (*slots * uint32_t(kEntryBytes) + uint32_t(kSectorBytes) - 1) / uint32_t(kSectorBytes);
    l.data_start = l.root_start + l.root_sectors;
    auto small = field("small size"), big = field("big size");
    l.total_sectors = small && *small ? *small : big.value_or(0);
    if (l.total_sectors <= l.data_start) return std::nullopt;
    return l;
}

// A short name's bytes, in the code page mtools reads them in, as UTF-8.
std::string from_code_page(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", kCodePage);
    if (cd == iconv_t(-1)) return bytes;
    std::string in = bytes, out(bytes.size() * 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    std::size_t il = in.size(), ol = out.size();
    std::size_t done = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (done == std::size_t(-1)) return bytes;
    out.resize(out.size() - ol);
    return out;
}

std::string trim(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
    return s;
}

// The short names a directory sector holds, in its order.
std::vector<std::string> names_in(std::span<const uint8_t> sector) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at + kEntryBytes <= sector.size(); at += kEntryBytes) {
        const uint8_t* e = sector.data() + at;
        if (e[0] == kEndOfDirectory) break;
        if (e[0] == kFreeEntry || e[11] == kAttrLongName || (e[11] & kAttrVolume)) continue;
        std::string base = trim(std::string(reinterpret_cast<const char*>(e), 8));
        std::string ext = trim(std::string(reinterpret_cast<const char*>(e) + 8, 3));
        names.push_back(from_code_page(ext.empty() ? base : base + "." + ext));
    }
    return names;
}

// A directory sector read as free entries: it names no file, and DOS and
// mtools read on past it (an entry beginning with 0 would end the directory).
void free_entries(std::span<uint8_t> sector) {
    std::fill(sector.begin(), sector.end(), uint8_t(0));
    for (std::size_t at = 0; at < sector.size(); at += kEntryBytes) sector[at] = kFreeEntry;
}

struct Listed {
    std::string mtools_path;  // "::/DATA/BIG.TXT", as mshowfat takes it
    FileEntry entry;
};

std::string dos_form(const std::string& folder, const std::string& name) {
    std::string p = folder + name;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// mdir -/ -a: a "Directory for ::/PATH" line before each folder's entries,
// an entry a line: short name and extension (in columns as wide as their
// characters), size or <DIR>, date, time, and the long name when there is
// one. The sizes and the date anchor a line from its right.
std::vector<Listed> parse_mdir(const std::string& text) {
    static const std::regex entry(
        R"(^(.*?) +(<DIR>|[0-9]+) +([0-9]{4}-[0-9]{2}-[0-9]{2}) +([0-9]+:[0-9]{2}) ?(.*)$)");
    std::vector<Listed> listed;
    std::map<std::string, std::string> short_folder = {{"/", "/"}};  // a folder's path by its 8.3 names
    std::string folder, folder_short;
    std::istringstream lines(text);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Directory for ::")) {
            folder = line.substr(16);
            if (!folder.ends_with('/')) folder += '/';
            folder_short = short_folder.contains(folder) ? short_folder[folder] : folder;
            continue;
        }
        if (folder.empty() || !std::regex_match(line, m, entry)) continue;
        std::istringstream words(m[1].str());
        std::string base, ext, more;
        words >> base >> ext;
        if (words >> more) continue;  // not a name and an extension
        std::string short_name = ext.empty() ? base : base + "." + ext;
        std::string long_name = trim(m[5]);
        std::string name = long_name.empty() ? short_name : long_name;
        if (short_name == "." || short_name == "..") continue;
        bool dir = m[2] == "<DIR>";
        Listed l{"::" + folder + name, {}};
        l.entry.path = dos_form(folder, name);
        l.entry.short_path = dos_form(folder_short, short_name);
        l.entry.directory = dir;
        l.entry.size = dir ? 0 : uint32_t(std::stoul(m[2]));
        l.entry.when = m[3].str() + " " + m[4].str();
        if (dir) short_folder[folder + name + "/"] = folder_short + short_name + "/";
        listed.push_back(std::move(l));
    }
    return listed;
}

// mshowfat PATH...: a line a file, "PATH <first-last><first-last>...", or
// no cluster ("Root directory or empty file"), in the order of the paths;
// a path mtools did not find has no line.
void parse_mshowfat(const std::string& text, std::vector<Listed>& listed) {
    static const std::regex run(R"(<([0-9]+)(?:-([0-9]+))?>)");
    std::istringstream lines(text);
    std::size_t next = 0;
    for (std::string line; std::getline(lines, line);) {
        std::size_t i = next;
        while (i < listed.size() && !line.starts_with(listed[i].mtools_path + " ")) ++i;
        if (i == listed.size()) continue;
        next = i + 1;
        std::string rest = line.substr(listed[i].mtools_path.size());
        for (std::sregex_iterator it(rest.begin(), rest.end(), run), end; it != end; ++it) {
            uint32_t first = uint32_t(std::stoul((*it)[1])), last = first;
            if ((*it)[2].matched) last = uint32_t(std::stoul((*it)[2]));
            for (uint32_t c = first; c <= last; ++c) listed[i].entry.clusters.push_back(c);
        }
    }
}

}  // namespace

uint32_t FatLayout::first_sector(uint32_t cluster) const {
    return data_start + (cluster - kFirstCluster) * cluster_sectors;
}

std::pair<uint32_t, uint32_t> FatLayout::clusters_in_fat_sector(uint32_t index) const {
    uint32_t from = index * uint32_t(kSectorBytes), to = from + uint32_t(kSectorBytes) - 1;
    uint32_t last_cluster = clusters() + kFirstCluster - 1;
    // An entry of FAT16 is the two bytes at 2c; of FAT12 the byte and a
    // half at 3c/2, so that an entry may straddle two sectors.
    auto first_byte = [&](uint32_t c) { return fat16() ? 2 * c : 3 * c / 2; };
    uint32_t first = kFirstCluster, last = 0;
    for (uint32_t c = kFirstCluster; c <= last_cluster; ++c) {
        if (first_byte(c) + 1 < from) first = c + 1;
        if (first_byte(c) <= to) last = c;
    }
    return {first, std::min(last, last_cluster)};
}

FatView::FatView(std::span<const uint8_t> image, const emupc::Geometry& g,
                 const std::function<bool(Chs)>& unreadable)
    : geometry_(g) {
    choose_track(image, unreadable);
    if (!track_) return;
    view_ = exchanged(image, g, *track_);
    mend_system_area(image, unreadable);
    list_files(unreadable);
}

// A cylinder holds a boot sector when minfo reads one from it, with the
// fields that place the FAT, the root and the data. DOS reads cylinder 0's
// where it reads; else TRKSWAP shows it another cylinder's that reads, and
// only where none reads one that does not (the report says it failed).
void FatView::choose_track(std::span<const uint8_t> image, const std::function<bool(Chs)>& unreadable) {
    TempDir dir("pcsim-fat");
    fs::path file = dir.path() / "view.img";
    for (uint16_t c : boot_candidates(geometry_)) {
        write_file(file, exchanged(image, geometry_, c));
        ToolResult info = run_tool({"minfo", "-i", file.string(), "::"});
        std::optional<FatLayout> l;
        if (info.status == 0) l = layout_from_minfo("\n" + info.out);
        if (l) layouts_.emplace_back(c, *l);
        boots_.push_back({c, l.has_value(), !unreadable(Chs{c, 0, 1})});
    }
    for (int pass = 0; pass < 2 && !track_; ++pass)
        for (const BootCylinder& b : boots_)
            if (b.boot_sector && (pass == 1 || b.readable)) {
                track_ = b.cylinder;
                break;
            }
    for (const auto& [c, l] : layouts_)
        if (track_ && c == *track_) layout_ = l;
}

Chs FatView::on_drive(uint32_t dos) const {
    Chs s = geometry_.chs_of(dos);
    s.cylinder = swapped(s.cylinder, track_.value_or(0));
    return s;
}

Chs FatView::as_dos(Chs drive) const { return {swapped(drive.cylinder, track_.value_or(0)), drive.head, drive.sector}; }

std::span<const uint8_t> FatView::sector(uint32_t dos) const {
    return std::span<const uint8_t>(view_).subspan(std::size_t(dos) * kSectorBytes, kSectorBytes);
}

void FatView::mend_system_area(std::span<const uint8_t> image, const std::function<bool(Chs)>& unreadable) {
    auto view_sector = [&](uint32_t dos) {
        return std::span<uint8_t>(view_).subspan(std::size_t(dos) * kSectorBytes, kSectorBytes);
    };
    const FatLayout& l = layout_;
    for (uint32_t k = 0; k < l.fats; ++k)
        for (uint32_t i = 0; i < l.fat_sectors; ++i) {
            uint32_t dos = l.fat_start + k * l.fat_sectors + i;
            if (dos >= geometry_.sector_count() || !unreadable(on_drive(dos))) continue;
            FatSectorNote note{.copy = k, .index = i, .dos_sector = dos, .on_drive = on_drive(dos), .first_cluster = 0,
                               .last_cluster = 0, .read_from = std::nullopt, .files = {}};
            std::tie(note.first_cluster, note.last_cluster) = l.clusters_in_fat_sector(i);
            for (uint32_t j = 0; j < l.fats && !note.read_from; ++j) {
                uint32_t other = l.fat_start + j * l.fat_sectors + i;
                if (j == k || unreadable(on_drive(other))) continue;
                std::copy_n(sector(other).begin(), kSectorBytes, view_sector(dos).begin());
                note.read_from = j;
            }
            fat_notes_.push_back(note);
        }
    for (uint32_t r = 0; r < l.root_sectors; ++r) {
        uint32_t dos = l.root_start + r;
        if (dos >= geometry_.sector_count() || !unreadable(on_drive(dos))) continue;
        RootSectorNote note{.index = r, .dos_sector = dos, .on_drive = on_drive(dos), .copy_on = std::nullopt,
                            .entries = {}};
        for (const auto& [c, other] : layouts_) {
            if (c == *track_ || other.root_start != l.root_start || other.root_sectors != l.root_sectors) continue;
            Chs place = geometry_.chs_of(dos);
            place.cylinder = swapped(place.cylinder, c);
            if (unreadable(place)) continue;
            std::span<const uint8_t> copy = image.subspan(offset_of(geometry_, place), kSectorBytes);
            std::copy(copy.begin(), copy.end(), view_sector(dos).begin());
            note.copy_on = c;
            note.entries = names_in(copy);
            break;
        }
        if (!note.copy_on) free_entries(view_sector(dos));
        root_notes_.push_back(note);
    }
}

// mdir lists the tree, mshowfat each file's clusters; a directory whose
// clusters hold sectors that do not read is listed again with them read as
// free entries, until no directory changes.
void FatView::list_files(const std::function<bool(Chs)>& unreadable) {
    TempDir dir("pcsim-fat");
    std::string file = (dir.path() / "view.img").string();
    std::set<uint32_t> freed;
    std::vector<Listed> listed;
    for (int pass = 0; pass < kMaxListings; ++pass) {
        write_file(file, view_);
        ToolResult listing = run_tool({"mdir", "-/", "-a", "-i", file, "::"});
        // mdir fails on a root directory without entries, saying the root is "not found"
        listed_ = listing.status == 0 || listing.err.find("File \"::\" not found") != std::string::npos;
        listed = parse_mdir(listing.out);
        if (listed.empty()) break;
        std::vector<std::string> showfat = {"mshowfat", "-i", file};
        for (const Listed& l : listed) showfat.push_back(l.mtools_path);
        parse_mshowfat(run_tool(showfat).out, listed);
        bool changed = false;
        for (const Listed& l : listed) {
            if (!l.entry.directory) continue;
            for (uint32_t c : l.entry.clusters)
                for (uint32_t k = 0; k < layout_.cluster_sectors; ++k) {
                    uint32_t s = layout_.first_sector(c) + k;
                    if (c < kFirstCluster || s >= geometry_.sector_count() || freed.contains(s) ||
                        !unreadable(on_drive(s)))
                        continue;
                    free_entries(std::span<uint8_t>(view_).subspan(std::size_t(s) * kSectorBytes, kSectorBytes));
                    freed.insert(s);
                    changed = true;
                }
        }
        if (!changed) break;
    }
    for (Listed& l : listed) {
        FileEntry& f = l.entry;
        for (uint32_t c : f.clusters) {
            if (c < kFirstCluster) continue;
            for (uint32_t k = 0; k < layout_.cluster_sectors; ++k) {
                uint32_t s = layout_.first_sector(c) + k;
                if (s >= geometry_.sector_count()) break;
                if (!f.directory && uint64_t(f.sectors.size()) * kSectorBytes >= f.size) break;
                f.sectors.push_back(s);
            }
        }
        files_.push_back(std::move(f));
    }
    for (FatSectorNote& note : fat_notes_)
        for (const FileEntry& f : files_)
            if (std::any_of(f.clusters.begin(), f.clusters.end(),
                            [&](uint32_t c) { return c >= note.first_cluster && c <= note.last_cluster; }))
                note.files.push_back(f.path);
}

}  // namespace pcsim
