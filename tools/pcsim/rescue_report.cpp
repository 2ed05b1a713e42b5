/*
 * Gathers what is known of a diskette's bad sectors into a RescueReport and prints it as text.
 * make_rescue_report sorts the sector facts into lists, takes the boot sectors, FAT, root
 * directory and files from a FatView, and last compares the copies with the image; render works
 * from the filled report alone. Two numberings run through it: the drive's, in which the facts are
 * kept, and DOS's after the track exchange, so a file's sector goes through the view's on_drive
 * before its facts are looked up. Without a track to boot from, both halves stop early, as no file
 * can be named.
 */
#include "rescue_report.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

namespace pcsim {
namespace {

namespace fs = std::filesystem;
using emupc::Chs;
using emupc::kSectorBytes;

// A line may fill all 80 columns; put_words breaks only where the next word would pass them.
constexpr std::size_t kWidth = 80;

// Only adds an "s", so it suits words with a regular plural: "1 sector", "0 sectors", "3 files".
std::string plural(std::size_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The number is left out for track 39 and written for the others, as in "TRKSWAP 79".
std::string trkswap_command(uint16_t track) {
    return track == 39 ? "TRKSWAP" : "TRKSWAP " + std::to_string(track);
}

// `lead`, then the words, wrapped at 80 columns; a later line begins with
// `indent` (by default under the first word).
void put_words(std::string& out, const std::string& lead, const std::vector<std::string>& words,
               std::optional<std::string> indent = std::nullopt) {
    // The default indent is as many spaces as `lead` has characters, which puts later lines under
    // the first word.
    std::string next = indent.value_or(std::string(lead.size(), ' '));
    std::string line = lead;
    // Comparing with the indent's length tells an empty line from one with words, so no space goes
    // before the first word and no line is broken while it holds none.
    std::size_t begun = lead.size();  // the line holds a word past this
    for (const std::string& word : words) {
        // The 1 is the space between words: after 74 columns a word of 5 still fits (80), one of 6
        // goes to the next line. A word longer than the width is not split but stands on a line of
        // its own.
        if (line.size() > begun && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = next;
            begun = next.size();
        } else if (line.size() > begun) {
            line += ' ';
        }
        line += word;
    }
    // The last line is still pending when the loop ends; with no words at all this writes the lead
    // alone.
    out += line + "\n";
}

// Each C/H/S is one word, so a line break never falls inside a sector's name.
void put_sectors(std::string& out, const std::string& lead, const std::vector<Chs>& sectors) {
    std::vector<std::string> words;
    for (Chs s : sectors) words.push_back(chs_text(s));
    put_words(out, lead, words);
}

// A sentence wrapped at 80 columns after `indent`, its later lines two
// columns further in.
void put_text(std::string& out, const std::string& indent, const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
        // find gives npos after the last space, which min turns into the end of the text. Two
        // spaces in a row give an empty word, and put_words adds its space again, so a file name
        // with double spaces keeps them unless the line breaks there.
        std::size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    put_words(out, indent, words, indent + "  ");
}

// toupper is undefined for negative values, which a char above 127 may be, hence the cast. Used to
// compare DOS names without regard to case.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string comes
// back.
std::string base_name(const std::string& dos_path) { return dos_path.substr(dos_path.find_last_of('\\') + 1); }

// Both ends are inclusive, so a range of a single byte has from equal to to.
std::string bytes_text(uint64_t from, uint64_t to) {
    return from == to ? "byte " + std::to_string(from) : "bytes " + std::to_string(from) + " to " + std::to_string(to);
}

// Joins with commas and a final "and": "bytes 0 to 511, bytes 1024 to 1535 and byte 2048".
std::string ranges_text(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    std::string t;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        t += (i == 0 ? "" : i + 1 == ranges.size() ? " and " : ", ") + bytes_text(ranges[i].first, ranges[i].second);
    return t;
}

// Looks at the last range only, so the caller must add ranges in ascending order: 0 to 511, then
// 512 to 1023, become 0 to 1023.
void add_range(std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t from, uint64_t to) {
    if (!ranges.empty() && ranges.back().second + 1 == from) ranges.back().second = to;
    else ranges.emplace_back(from, to);
}

// The sectors of `f` as ranges of one damage, sectors one after another on
// the diskette and in the file; those that read are left out.
std::vector<SectorRange> damaged_ranges(const FileEntry& f, const FatView& view, const SectorFacts& facts) {
    std::vector<SectorRange> ranges;
    std::size_t last_k = 0;  // the file's sector that ends the last range
    for (std::size_t k = 0; k < f.sectors.size(); ++k) {
        // The file's sectors are numbered as DOS sees them, the facts as the drive does, so the
        // place is translated before the lookup.
        Chs drive = view.on_drive(f.sectors[k]);
        Damage d = facts.damage(drive);
        if (d == Damage::None) continue;
        uint64_t from = uint64_t(k) * kSectorBytes;
        // The last sector is cut at the file's end: in a file of 700 bytes, sector 1 covers bytes
        // 512 to 699. A directory's sectors are counted in full instead, without using its size.
        uint64_t to = f.directory ? from + kSectorBytes - 1 : std::min<uint64_t>(from + kSectorBytes, f.size) - 1;
        // A range grows only while the damage is the same and the sector follows the last one both
        // in the file and in DOS's numbering. A fragmented file so gets a range for each piece,
        // and first to last leaves no gap.
        if (!ranges.empty() && ranges.back().damage == d && last_k + 1 == k && f.sectors[last_k] + 1 == f.sectors[k]) {
            ranges.back().last = drive;
            ranges.back().dos_last = view.as_dos(drive);
            ranges.back().to_byte = to;
        } else {
            ranges.push_back({drive, drive, view.as_dos(drive), view.as_dos(drive), from, to, d});
        }
        // Set for damaged sectors only, so a sector that reads ends a range: after damage at 3,
        // damage at 5 starts a new one, as 3 + 1 is not 5.
        last_k = k;
    }
    return ranges;
}

// The diskette's file that a copy under --out is of: by its path (long or
// 8.3 names), else by its name where one file has it, else by its first
// sector where one file begins with it.
const FileEntry* file_of_copy(const std::string& relative, std::span<const uint8_t> head, const FatView& view) {
    // The view's paths begin with a backslash and use it between folders, so the copy's path is
    // brought to that form before comparing.
    std::string dos = "\\" + relative;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    std::vector<const FileEntry*> by_name, by_head;
    for (const FileEntry& f : view.files()) {
        if (f.directory) continue;
        // A path that matches wins at once, whatever candidates were gathered before it.
        if (upper(f.path) == upper(dos) || upper(f.short_path) == upper(dos)) return &f;
        std::string name = upper(base_name(dos));
        if (upper(base_name(f.path)) == name || upper(base_name(f.short_path)) == name) by_name.push_back(&f);
        // The copy must hold the file's whole first sector, or all of a smaller file: 300 bytes
        // can match a 300-byte file but not one of 2000. An empty copy is never matched by
        // content.
        if (!f.sectors.empty() && head.size() >= std::min<std::size_t>(f.size, kSectorBytes) && !head.empty()) {
            std::span<const uint8_t> first = view.sector(f.sectors[0]).first(std::min<std::size_t>(f.size, kSectorBytes));
            if (std::equal(first.begin(), first.end(), head.begin())) by_head.push_back(&f);
        }
    }
    // A name that two folders share decides nothing, and the first sector is tried next; if
    // several files begin alike too, the copy stays without a file rather than being tied to a
    // wrong one.
    if (by_name.size() == 1) return by_name[0];
    if (by_head.size() == 1) return by_head[0];
    return nullptr;
}

std::vector<CopyCheck> check_copies(const fs::path& out_dir, const FatView& view, const SectorFacts& facts) {
    std::vector<fs::path> copies;
    // With an error code the iterator does not throw when the folder cannot be opened: the loop
    // then ends at once and the list stays empty. An error on the way ends the walk with the
    // copies found so far.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(out_dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) copies.push_back(it->path());
    // Directory iteration has no fixed order; sorting makes the report the same from run to run.
    std::sort(copies.begin(), copies.end());
    std::vector<CopyCheck> checks;
    for (const fs::path& p : copies) {
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        // A copy that no file matches keeps an empty `file`, which is how render tells it apart.
        CopyCheck c{.copy = fs::relative(p, out_dir).generic_string(), .file = {}, .copy_size = bytes.size(), .size = 0,
                    .wrong = {}, .wrong_unreadable = {}};
        const FileEntry* f = file_of_copy(c.copy, std::span<const uint8_t>(bytes).first(std::min(bytes.size(), kSectorBytes)), view);
        if (f) {
            c.file = f->path;
            c.size = f->size;
            // Only the bytes both have are compared; a difference in length shows in copy_size and
            // size. A copy of 1000 bytes of a 1500-byte file is compared as 0 to 511 and 512 to
            // 999.
            uint64_t common = std::min<uint64_t>(bytes.size(), f->size);
            for (uint64_t from = 0; from < common; from += kSectorBytes) {
                uint64_t k = from / kSectorBytes, to = std::min<uint64_t>(from + kSectorBytes, common);
                // The size in the entry may promise more sectors than the chain holds. There is
                // nothing to compare such bytes with, so they are put with the unreadable ones.
                bool lost = k >= f->sectors.size();  // past where its cluster chain goes
                std::span<const uint8_t> want = lost ? std::span<const uint8_t>() : view.sector(f->sectors[k]);
                // Equality is tested before readability: bytes that match the image are not
                // reported even where their sector does not read. One differing byte marks the
                // whole sector's part of the copy.
                if (!lost && std::equal(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to), want.begin()))
                    continue;
                bool readable = !lost && !facts.unreadable(view.on_drive(f->sectors[k]));
                add_range(readable ? c.wrong : c.wrong_unreadable, from, to - 1);
            }
        }
        checks.push_back(std::move(c));
    }
    return checks;
}

// The default covers Damage::None, which damaged_ranges leaves out of its ranges.
std::string damage_text(Damage d) {
    switch (d) {
    case Damage::Failed: return "failed during the run";
    case Damage::KnownBad: return "known bad before the run, not read in it";
    case Damage::Recovered: return "failed, then read at another try: its data came through";
    default: return "reads";
    }
}

}  // namespace

std::string chs_text(Chs s) {
    return std::to_string(s.cylinder) + "/" + std::to_string(s.head) + "/" + std::to_string(s.sector);
}

// One range that failed for good or was known bad makes this false. It is true for a file with no
// ranges, but make_rescue_report lists no such file.
bool DamagedFile::whole() const {
    return std::all_of(ranges.begin(), ranges.end(), [](const SectorRange& r) { return r.damage == Damage::Recovered; });
}

// Builds the FatView for callers that have none. Its test for unreadable sectors holds `facts` by
// reference, which is enough as the view lives only for this call.
RescueReport make_rescue_report(std::span<const uint8_t> image, const SectorFacts& facts,
                                const std::optional<fs::path>& out_dir) {
    const emupc::Geometry& g = emupc::diskette_of_size(image.size()).geometry;
    return make_rescue_report(image, facts, FatView(image, g, [&](Chs s) { return facts.unreadable(s); }), out_dir);
}

RescueReport make_rescue_report(std::span<const uint8_t> image, const SectorFacts& facts, const FatView& view,
                                const std::optional<fs::path>& out_dir) {
    RescueReport r;
    // The report keeps a pointer to the format, not a copy, and render reads the name and geometry
    // through it.
    r.diskette = &emupc::diskette_of_size(image.size());
    const emupc::Geometry& g = r.diskette->geometry;
    // The loop below uses one sector index for both the geometry and the run's states, so the two
    // shapes must agree.
    if (!(facts.geometry() == g))
        throw std::invalid_argument("the facts of a diskette of another shape than the " + std::string(r.diskette->name));
    for (const emupc::FaultEntry& e : facts.known.entries()) {
        // Entries outside this diskette are dropped before counting, so recorded, mapfile and
        // given add up to the size of known_bad.
        if (!g.contains(e.at)) continue;
        r.known_bad.push_back(e.at);
        (e.source == emupc::FaultSource::Recorded ? r.recorded
         : e.source == emupc::FaultSource::Mapfile ? r.mapfile
                                                   : r.given)++;
    }
    // render searches this list with binary_search, which needs it sorted.
    std::sort(r.known_bad.begin(), r.known_bad.end());
    for (uint32_t i = 0; i < g.sector_count(); ++i) {
        Chs s = g.chs_of(i);
        if (facts.run.at(i) == emupc::SectorState::BadSector) {
            r.failed.push_back(s);
            // Adds 1 when the failed sector was also known bad before the run, so failed_known
            // never exceeds failed.size().
            r.failed_known += facts.known.find(s) != nullptr;
        } else if (facts.run.at(i) == emupc::SectorState::Recovered) {
            r.recovered.push_back(s);
        }
    }
    r.outside = facts.outside;

    r.boots = view.boots();
    r.track = view.track();
    // What follows depends on the exchange: without a track the remaining fields keep their
    // defaults, the copies are not checked, and render stops at the same point.
    if (!r.track) return r;
    // Sector 0 is the boot sector as DOS asks for it; on_drive gives the place the drive really
    // reads it from.
    Chs boot = view.on_drive(0);
    r.boot_reads = !facts.unreadable(boot);
    if (!r.boot_reads) r.bad_boot.push_back(boot);
    r.fat = view.fat_notes();
    r.root = view.root_notes();
    r.listed = view.listed();
    for (const FileEntry& f : view.files()) {
        DamagedFile d{f.path, f.directory, f.size, damaged_ranges(f, view, facts)};
        // Files without a damaged sector are left out here, though a copy may still be matched to
        // one of them.
        if (!d.ranges.empty()) r.files.push_back(std::move(d));
    }
    if (out_dir) {
        r.out_dir = out_dir->string();
        r.copies = check_copies(*out_dir, view, facts);
    }
    return r;
}

std::string RescueReport::render() const {
    const emupc::Geometry& g = diskette->geometry;
    std::string out = "Rescue report, drive A: (" + std::string(diskette->name) + ", " +
                      std::to_string(g.cylinders) + " cylinders, " + std::to_string(g.heads) +
                      (g.heads == 1 ? " head, " : " heads, ") + std::to_string(g.sectors) + " sectors)\n";
    if (!known_bad.empty()) {
        std::vector<std::string> sources;
        // A source with no sectors is not named, so the list reads for example "recorded in the
        // image: 3, faults given: 1".
        if (recorded) sources.push_back("recorded in the image: " + std::to_string(recorded));
        if (mapfile) sources.push_back("the ddrescue mapfile's: " + std::to_string(mapfile));
        if (given) sources.push_back("faults given: " + std::to_string(given));
        std::string list;
        for (std::size_t i = 0; i < sources.size(); ++i) list += (i == 0 ? "" : ", ") + sources[i];
        put_text(out, "  ", "Known bad before the run: " + plural(known_bad.size(), "sector") + " (" + list + ").");
    }
    // Three endings follow from failed_known: none, all, or a part, as in "5 sectors failed during
    // the run, 2 of them known bad before it."
    if (failed.empty()) out += "  No sector failed during the run.\n";
    else
        put_text(out, "  ", plural(failed.size(), "sector") + " failed during the run" +
                                (failed_known == 0                ? "."
                                 : failed_known == failed.size() ? (failed.size() == 1 ? ", known bad before it." : ", all known bad before it.")
                                                                   : ", " + std::to_string(failed_known) + " of them known bad before it."));
    if (!recovered.empty()) {
        std::string lead = "  " + plural(recovered.size(), "sector") + " failed, then read at another try: ";
        put_sectors(out, lead, recovered);
    }
    if (!outside.empty()) put_sectors(out, "  Failed requests for sectors this diskette does not have: ", outside);
    for (const BootCylinder& b : boots) {
        std::string c = std::to_string(b.cylinder);
        out += "  Cylinder " + std::string(c.size() < 2 ? " " : "") + c + ": ";
        bool known = std::binary_search(known_bad.begin(), known_bad.end(), Chs{b.cylinder, 0, 1});
        // A sector both known bad and failed in the run is given as failed in it; "known bad
        // before the run" is kept for one that did not fail there. The reason is printed only
        // where the sector does not read.
        std::string why = known && std::find(failed.begin(), failed.end(), Chs{b.cylinder, 0, 1}) == failed.end()
                              ? "known bad before the run"
                              : "failed during the run";
        // Whether there is a boot sector and whether it reads are separate questions: the image
        // may hold one on a sector that does not read.
        out += !b.boot_sector ? (b.readable ? "no boot sector\n" : "sector 1 does not read (" + why + ")\n")
               : b.readable   ? "a boot sector\n"
                              : "a boot sector, but it does not read (" + why + ")\n";
    }
    // From here on *track is used without a test, so this return must stay before those uses.
    if (!track) {
        out += "  No boot sector on these cylinders: TRKSWAP has no track to take track 0\n"
               "  from, and the files cannot be named.\n";
        return out;
    }
    if (*track == 0)
        out += boot_reads ? "  DOS finds the boot sector on track 0: TRKSWAP is not needed.\n"
                          : "  Track 0's boot sector does not read, and no other of these cylinders has one.\n";
    else if (boot_reads)
        out += "  " + trkswap_command(*track) + " (track " + std::to_string(*track) + ") puts cylinder " +
               std::to_string(*track) + "'s boot sector at track 0.\n";
    else
        out += "  " + trkswap_command(*track) + " (track " + std::to_string(*track) + ") would put cylinder " +
               std::to_string(*track) + "'s boot sector at track 0, but it does not read either.\n";
    if (*track != 0)
        put_text(out, "  ", "Through TRKSWAP, what DOS asks for on cylinder 0 the drive reads on " +
                                std::to_string(*track) + ", and the other way round: such a sector is named as the "
                                "drive holds it, then as DOS asks for it (DOS: C/H/S).");
    std::string from = *track == 0 ? "track 0" : "cylinder " + std::to_string(*track) + " (read as track 0)";
    // Names a sector as the drive holds it and adds DOS's name only where the exchange makes them
    // differ: with track 39, 39/0/1 becomes "39/0/1 (DOS: 0/0/1)", while 5/0/3 stays as it is.
    auto named = [&](Chs drive) {
        Chs dos{swapped(drive.cylinder, *track), drive.head, drive.sector};
        return dos == drive ? chs_text(drive) : chs_text(drive) + " (DOS: " + chs_text(dos) + ")";
    };
    if (!bad_boot.empty()) put_text(out, "  ", "The boot sector on " + from + " does not read: " + named(bad_boot[0]) + ".");
    if (!fat.empty()) {
        std::vector<std::string> words;
        for (const FatSectorNote& n : fat) words.push_back(named(n.on_drive));
        put_words(out, "  Failed in the FAT: ", words);
        for (const FatSectorNote& n : fat) {
            // Copies and sectors are counted from 0 in the notes and from 1 in the text.
            std::string head = "FAT " + std::to_string(n.copy + 1) + "'s sector " + std::to_string(n.index + 1) +
                               " (clusters " + std::to_string(n.first_cluster) + " to " +
                               std::to_string(n.last_cluster) + ")";
            // read_from holds a value when another FAT's sector can stand in, and the chains named
            // are then sure enough to state; otherwise they come from the image's bytes for a
            // sector that did not read, and the text says so.
            std::string text = n.read_from ? head + ": FAT " + std::to_string(*n.read_from + 1) +
                                                 " reads there and holds the chains of "
                                           : head + ": no other FAT reads there; as far as the image's bytes "
                                                    "tell, it holds the chains of ";
            if (n.files.empty()) text += "no file.";
            else {
                for (std::size_t i = 0; i < n.files.size(); ++i) text += (i == 0 ? "" : " ") + n.files[i];
                text += n.read_from ? "." : ": what DOS reads of them may stop short or wander.";
            }
            put_text(out, "    ", text);
        }
    }
    if (!root.empty()) {
        std::vector<std::string> words;
        for (const RootSectorNote& n : root) words.push_back(named(n.on_drive));
        put_words(out, "  Failed in the root directory: ", words);
        bool lost = false;
        for (const RootSectorNote& n : root) {
            // A directory entry takes 32 bytes, so a sector of 512 holds 16: index 2 is printed as
            // sector 3, entries 33 to 48.
            std::string head = "Its sector " + std::to_string(n.index + 1) + " (entries " +
                               std::to_string(n.index * 16 + 1) + " to " + std::to_string(n.index * 16 + 16) + ")";
            if (n.copy_on) {
                std::string text = head + ": the copy on cylinder " + std::to_string(*n.copy_on) + " knows them: ";
                if (n.entries.empty()) text += "no entry.";
                for (std::size_t i = 0; i < n.entries.size(); ++i) text += (i == 0 ? "" : " ") + n.entries[i];
                put_text(out, "    ", text);
            } else {
                put_text(out, "    ", head + ": no other copy knows them.");
                // One sector without another copy is enough for the warning that files may be
                // missing from the list below.
                lost = true;
            }
        }
        if (lost) out += "  (files whose entries lie there are missing from what follows)\n";
    }
    // With no failed, known bad or recovered sector the report ends here, before the files and the
    // copies.
    if (failed.empty() && known_bad.empty() && recovered.empty()) return out;
    if (!listed) {
        out += "  mdir could not list the files of the FAT on " + from + ".\n";
        return out;
    }
    // A set, because one file's chain can run through several failed FAT sectors and must be
    // counted once.
    std::set<std::string> chained;
    for (const FatSectorNote& n : fat) chained.insert(n.files.begin(), n.files.end());
    // A file may have good sectors of its own and still be lost through the FAT, so an empty list
    // is reported as harmless only when no failed FAT sector holds a chain.
    if (files.empty() && !chained.empty()) {
        put_text(out, "  ", "No file's own sectors on " + from + " are bad, but the FAT sectors that failed hold the "
                            "chains of " + plural(chained.size(), "file") + ": what DOS read of them may stop short "
                            "or hold other files' data.");
    } else if (files.empty()) {
        out += "  No file of the FAT on " + from + " lies on a bad sector.\n";
    } else {
        out += "  Files of the FAT on " + from + " on bad sectors:\n";
        for (const DamagedFile& f : files) {
            std::string head = f.path + (f.directory ? " (directory: entries below it may be missing)"
                                                     : ", " + std::to_string(f.size) + " bytes");
            // A file whose damage was all recovered stays in the list, with a note that its data
            // is complete.
            if (f.whole()) head += ": whole, every sector of it that failed read at another try";
            put_text(out, "    ", head);
            for (const SectorRange& s : f.ranges) {
                // A range of one sector gets a single name, a longer one its first and last.
                std::string where = s.first == s.last ? named(s.first) : named(s.first) + " to " + named(s.last);
                put_text(out, "      ", where + ", " + bytes_text(s.from_byte, s.to_byte) + ": " + damage_text(s.damage));
            }
        }
    }
    if (out_dir) {
        out += "  The copies in " + *out_dir + ", against the diskette:\n";
        if (copies.empty()) out += "    none: the folder is empty\n";
        for (const CopyCheck& c : copies) {
            std::string text = c.copy;
            if (c.file.empty()) text += ": no file of the diskette matches it";
            else {
                std::string as_dos = "\\" + c.copy;
                std::replace(as_dos.begin(), as_dos.end(), '/', '\\');
                // The file's own path is added only when the copy lies elsewhere or has another
                // name, apart from case: a copy LETTER.TXT of \DOCS\LETTER.TXT shows both.
                if (upper(as_dos) != upper(c.file)) text += " (" + c.file + ")";
                if (c.good()) text += ": whole, byte for byte the file";
                else {
                    // The length is told first, then the wrong bytes. As those lie within the
                    // common part, a copy can be both short and wrong, and the missing tail is not
                    // listed as wrong bytes.
                    if (c.copy_size < c.size)
                        text += ": " + std::to_string(c.copy_size) + " of " + std::to_string(c.size) + " bytes: short";
                    else if (c.copy_size > c.size)
                        text += ": " + std::to_string(c.copy_size) + " bytes, " + std::to_string(c.size) +
                                " in its entry: too long";
                    else
                        text += ": " + std::to_string(c.size) + " bytes";
                    // Wrong bytes on sectors that read are kept apart from those on sectors that
                    // do not: the first contradict data the drive could deliver, the second only
                    // what the image holds at a bad place.
                    if (!c.wrong.empty()) text += "; " + ranges_text(c.wrong) + " are not the file's";
                    if (!c.wrong_unreadable.empty())
                        text += "; " + ranges_text(c.wrong_unreadable) +
                                " lie on sectors that do not read and are not what the image holds there";
                }
            }
            put_text(out, "    ", text);
        }
    }
    return out;
}

}  // namespace pcsim
