#include "disk_image.hpp"

#include <cstddef>  // libdsk.h uses size_t without including it
#include <libdsk.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace emupc {
namespace {

namespace fs = std::filesystem;
constexpr uint16_t kMaxCylinders = 86;  // past the last of any PC diskette
constexpr dsk_psect_t kMaxSectors = 63;

// An open libdsk image, closed when it goes.
class DskHandle {
public:
    DskHandle(const fs::path& path, const char* type) {
        check(dsk_open(&drive_, path.c_str(), type, nullptr), "cannot open " + path.string());
    }
    // Opens a file that is known to be there and readable, to find its
    // format: when no driver takes it, libdsk reports the last probe's
    // errno (often "No such file or directory"), which would mislead, so
    // `refused` is thrown instead.
    DskHandle(const fs::path& path, const std::string& refused) {
        dsk_err_t e = dsk_open(&drive_, path.c_str(), nullptr, nullptr);
        if (e == DSK_ERR_NOTME || e == DSK_ERR_SYSERR || e == DSK_ERR_NODRVR) {
            drive_ = nullptr;
            throw std::runtime_error(refused);
        }
        check(e, "cannot open " + path.string());
    }
    DskHandle(const DskHandle&) = delete;
    DskHandle& operator=(const DskHandle&) = delete;
    ~DskHandle() {
        if (drive_) dsk_close(&drive_);
    }
    DSK_PDRIVER get() const { return drive_; }
    // Closes now, so that a failure to write the file back is seen.
    void close(const std::string& what) {
        dsk_err_t e = dsk_close(&drive_);
        drive_ = nullptr;
        check(e, what);
    }
    static void check(dsk_err_t e, const std::string& what) {
        if (e != DSK_ERR_OK) throw std::runtime_error(what + ": " + dsk_strerror(e));
    }

private:
    DSK_PDRIVER drive_ = nullptr;
};

DSK_GEOMETRY dsk_geometry(uint16_t cylinders, uint8_t heads, uint8_t sectors) {
    DSK_GEOMETRY g{};
    g.dg_sidedness = SIDES_ALT;
    g.dg_cylinders = cylinders;
    g.dg_heads = heads;
    g.dg_sectors = sectors;
    g.dg_secbase = 1;
    g.dg_secsize = kSectorBytes;
    return g;
}

// What one track's records name.
struct TrackRecord {
    std::vector<uint8_t> sectors;  // numbers of its 512-byte sectors, 1 to 63
    bool unusual = false;          // it also names sectors of another size or number
    bool empty() const { return sectors.empty(); }
    uint8_t last() const { return sectors.empty() ? 0 : *std::max_element(sectors.begin(), sectors.end()); }
};

// The records of track `c`/`h`; none when the image has no such track.
TrackRecord track_record(DSK_PDRIVER d, const DSK_GEOMETRY& g, dsk_pcyl_t c, dsk_phead_t h) {
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    TrackRecord t;
    if (dsk_ptrackids(d, &g, c, h, &count, &ids) == DSK_ERR_OK && ids) {
        for (dsk_psect_t i = 0; i < count; ++i) {
            if (ids[i].fmt_secsize == kSectorBytes && ids[i].fmt_sector >= 1 &&
                ids[i].fmt_sector <= kMaxSectors)
                t.sectors.push_back(uint8_t(ids[i].fmt_sector));
            else
                t.unusual = true;
        }
    }
    std::free(ids);
    return t;
}

// The tracks of an image, cylinder by cylinder and head by head (every PC
// diskette format has at most two heads): numbered as the sectors of a
// diskette of one sector a track.
struct TrackRecords {
    static constexpr Geometry kTracks{kMaxCylinders, 2, 1};
    std::vector<TrackRecord> tracks;
    const TrackRecord& at(uint16_t c, uint8_t h) const { return tracks[kTracks.index_of({c, h, 1})]; }
    static Chs place(std::size_t i) { return kTracks.chs_of(uint32_t(i)); }
    static std::string name(std::size_t i) {
        return std::to_string(place(i).cylinder) + "/" + std::to_string(place(i).head);
    }
};

TrackRecords read_track_records(DSK_PDRIVER d) {
    DSK_GEOMETRY probe = dsk_geometry(kMaxCylinders, 2, kMaxSectors);
    TrackRecords r;
    for (uint32_t i = 0; i < TrackRecords::kTracks.sector_count(); ++i) {
        Chs t = TrackRecords::place(i);
        r.tracks.push_back(track_record(d, probe, t.cylinder, t.head));
    }
    return r;
}

// "5/0, 7/1, 9/0 and 3 more": the tracks of `which`, the first few by name.
std::string track_list(const std::vector<std::size_t>& which, const TrackRecords& r,
                       bool with_count) {
    constexpr std::size_t kNamed = 4;
    std::string text;
    for (std::size_t k = 0; k < which.size() && k < kNamed; ++k) {
        text += (k == 0 ? "" : ", ") + TrackRecords::name(which[k]);
        if (with_count) text += " holds " + std::to_string(r.tracks[which[k]].sectors.size());
    }
    if (which.size() > kNamed) text += " and " + std::to_string(which.size() - kNamed) + " more";
    return text;
}

std::string tracks_word(std::size_t n) { return std::to_string(n) + (n == 1 ? " track" : " tracks"); }

// The smallest PC diskette that holds every track and sector the records
// name: a damaged diskette's image may lack whole tracks (the drive found
// no sector on them) or the last sectors of every track. When none holds
// them all, the one that holds the most tracks names those it does not.
const DisketteFormat& pc_diskette(const fs::path& path, const TrackRecords& r) {
    uint16_t cylinders = 0;
    uint8_t heads = 1, sectors = 0;
    for (std::size_t i = 0; i < r.tracks.size(); ++i) {
        if (r.tracks[i].empty()) continue;
        cylinders = uint16_t(TrackRecords::place(i).cylinder + 1);
        heads = std::max(heads, uint8_t(TrackRecords::place(i).head + 1));
        sectors = std::max(sectors, r.tracks[i].last());
    }
    if (const DisketteFormat* d = smallest_diskette_holding(cylinders, heads, sectors)) return *d;
    std::size_t recorded = 0;
    for (const TrackRecord& t : r.tracks) recorded += !t.empty();
    const DisketteFormat* best = nullptr;
    std::vector<std::size_t> outside;
    for (const DisketteFormat& d : diskette_formats()) {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < r.tracks.size(); ++i)
            if (!r.tracks[i].empty() &&
                !d.geometry.contains({TrackRecords::place(i).cylinder, TrackRecords::place(i).head,
                                      r.tracks[i].last()}))
                out.push_back(i);
        if (!best || out.size() < outside.size()) best = &d, outside = out;
    }
    auto shape = [](const DisketteFormat& d) {
        return std::string(d.name) + " one (" + std::to_string(d.geometry.cylinders) + " cylinders, " +
               std::to_string(d.geometry.heads) + (d.geometry.heads == 1 ? " head, " : " heads, ") +
               std::to_string(d.geometry.sectors) + " sectors)";
    };
    std::string list = " (" + track_list(outside, r, false) + ")";
    std::string fit = outside.size() == 1 ? " fits" : " fit";
    if (outside.size() == recorded)
        throw std::runtime_error(path.string() + ": " + tracks_word(recorded) + list + fit +
                                 " no PC diskette, not even the largest, a " +
                                 shape(diskette_formats().back()));
    throw std::runtime_error(path.string() + ": " + tracks_word(outside.size()) + list + fit +
                             " no PC diskette; the others make a " + shape(*best));
}

// What is odd about the tracks that pc_diskette took: one line, or empty.
std::string odd_tracks(const TrackRecords& r) {
    uint8_t most = 0;
    for (const TrackRecord& t : r.tracks) most = std::max(most, t.last());
    std::vector<std::size_t> unusual, short_of;
    for (std::size_t i = 0; i < r.tracks.size(); ++i) {
        const TrackRecord& t = r.tracks[i];
        if (t.unusual) unusual.push_back(i);
        if (t.empty()) continue;
        for (uint8_t s = 1; s <= most; ++s)
            if (std::find(t.sectors.begin(), t.sectors.end(), s) == t.sectors.end()) {
                short_of.push_back(i);
                break;
            }
    }
    std::vector<std::string> parts;
    if (!unusual.empty())
        parts.push_back("sectors other than 512 bytes or numbered outside 1 to 63 on " +
                        tracks_word(unusual.size()) + " (" + track_list(unusual, r, false) +
                        "), which a PC drive does not read");
    if (!short_of.empty())
        parts.push_back("sectors missing among 1 to " + std::to_string(most) + " on " +
                        tracks_word(short_of.size()) + " (" + track_list(short_of, r, true) +
                        "), which fail as not found");
    std::string note;
    for (const std::string& p : parts) note += (note.empty() ? "" : "; ") + p;
    return note;
}

// The data rate the image's tracks were recorded at (libdsk's drivers find
// no sector at another one): the first rate at which some sector of a track
// is found, with data or without. Every sector of the first track that has
// records is tried at a rate before the next rate, and the next track when
// none of them is found at any: one sector recorded without its address
// mark must not decide the rate for the whole image.
dsk_rate_t data_rate(DSK_PDRIVER d, const Geometry& geo, const TrackRecords& r) {
    std::vector<uint8_t> buffer(kSectorBytes);
    for (std::size_t i = 0; i < r.tracks.size(); ++i) {
        for (dsk_rate_t rate : {RATE_HD, RATE_SD, RATE_DD, RATE_ED}) {
            DSK_GEOMETRY g = dsk_geometry(geo.cylinders, geo.heads, geo.sectors);
            g.dg_datarate = rate;
            for (uint8_t s : r.tracks[i].sectors)
                if (dsk_pread(d, &g, buffer.data(), TrackRecords::place(i).cylinder,
                              TrackRecords::place(i).head, s) != DSK_ERR_NOADDR)
                    return rate;
        }
    }
    return RATE_HD;
}

// Reads every sector of `image` through libdsk; the sectors a track lacks
// or that the image records as unreadable join `image.recorded`. `records`
// is null for a raw image, where every sector is there.
void read_sectors(DSK_PDRIVER d, DiskImage& image, const TrackRecords* records) {
    const Geometry& geo = image.geometry();
    DSK_GEOMETRY g = dsk_geometry(geo.cylinders, geo.heads, geo.sectors);
    g.dg_datarate = dsk_rate_t(image.data_rate);
    image.bytes.assign(geo.bytes(), 0);
    std::string origin = image.path.string() + " (recorded)";
    for (uint32_t index = 0; index < geo.sector_count(); ++index) {
        Chs at = geo.chs_of(index);
        if (records) {
            const std::vector<uint8_t>& ids = records->at(at.cylinder, at.head).sectors;
            if (std::find(ids.begin(), ids.end(), at.sector) == ids.end()) {
                image.recorded.add({at, {int13::kNotFound, -1}, origin, FaultSource::Recorded});
                continue;
            }
        }
        dsk_err_t e = dsk_pread(d, &g, image.bytes.data() + index * kSectorBytes, at.cylinder,
                                at.head, at.sector);
        if (e == DSK_ERR_OK) continue;
        // A recorded CRC error keeps its recorded data, as a drive hands
        // over what it read before it reports the error.
        uint8_t status = e == DSK_ERR_DATAERR ? int13::kCrc
                         : e == DSK_ERR_NOADDR ? int13::kAddressMark
                                               : int13::kNotFound;
        image.recorded.add({at, {status, -1}, origin, FaultSource::Recorded});
    }
}

}  // namespace

DiskImage read_raw_image(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open floppy image " + path.string());
    DiskImage image{.path = path, .format = "raw"};
    image.bytes.resize(fs::file_size(path));
    in.read(reinterpret_cast<char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
    if (!in) throw std::runtime_error("cannot read floppy image " + path.string());
    image.diskette = &diskette_of_size(image.bytes.size());
    return image;
}

std::string image_format(const fs::path& path) {
    DskHandle dsk(path, path.string() + " is not a floppy image: neither a raw one nor one of the formats libdsk reads");
    return dsk_drvname(dsk.get());
}

DiskImage read_dump(const fs::path& path, const DisketteFormat& diskette) {
    DiskImage image = [&] {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open floppy image " + path.string());
        DiskImage d{.path = path, .format = "raw"};
        d.bytes.assign(std::istreambuf_iterator<char>(in), {});
        return d;
    }();
    std::size_t held = image.bytes.size();
    const Geometry& g = diskette.geometry;
    if (held > g.bytes())
        throw std::runtime_error(path.string() + " is " + std::to_string(held) + " bytes, more than a " +
                                 diskette.name + " diskette's " + std::to_string(g.bytes()));
    image.diskette = &diskette;
    image.bytes.resize(g.bytes(), 0);
    std::string origin = path.string() + " ends at byte " + std::to_string(held);
    for (uint32_t s = uint32_t(held / kSectorBytes); s < g.sector_count(); ++s)
        image.recorded.add({g.chs_of(s), {int13::kCrc, -1}, origin, FaultSource::Mapfile});
    return image;
}

DiskImage read_image(const fs::path& path, RawSectors raw) {
    if (!std::ifstream(path, std::ios::binary))
        throw std::runtime_error("cannot open floppy image " + path.string() + ": " +
                                 std::strerror(errno));
    std::uintmax_t size = fs::file_size(path);
    if (size == 0) throw std::runtime_error(path.string() + " is empty, not a floppy image");
    DskHandle dsk(path, path.string() + " (" + std::to_string(size) +
                            " bytes) is not a floppy image: neither a raw one (" +
                            diskette_names() + ") nor one of the formats libdsk reads");
    DiskImage image{.path = path, .format = dsk_drvname(dsk.get())};
    if (image.format == "raw" && raw == RawSectors::Straight) return read_raw_image(path);
    if (image.format == "raw") {
        image.diskette = &diskette_of_size(fs::file_size(path));
        read_sectors(dsk.get(), image, nullptr);
        return image;
    }
    // A track without records (none of its sectors found) may lie
    // anywhere, track 0 too.
    TrackRecords records = read_track_records(dsk.get());
    if (std::all_of(records.tracks.begin(), records.tracks.end(),
                    [](const TrackRecord& t) { return t.empty(); }))
        throw std::runtime_error(path.string() + ": libdsk reads it as " + image.format +
                                 " but finds no track of 512-byte sectors");
    image.diskette = &pc_diskette(path, records);
    image.note = odd_tracks(records);
    image.data_rate = data_rate(dsk.get(), image.geometry(), records);
    read_sectors(dsk.get(), image, &records);
    return image;
}

std::string save_image(const DiskImage& source, std::span<const uint8_t> bytes,
                       const fs::path& path) {
    if (bytes.size() != source.bytes.size())
        throw std::invalid_argument("a diskette of " + std::to_string(bytes.size()) +
                                    " bytes to save in the place of " + source.path.string() +
                                    "'s " + std::to_string(source.bytes.size()));
    if (source.format != "raw") {
        try {
            fs::copy_file(source.path, path, fs::copy_options::overwrite_existing);
            fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
            DskHandle dsk(path, source.format.c_str());
            const Geometry& geo = source.geometry();
            DSK_GEOMETRY g = dsk_geometry(geo.cylinders, geo.heads, geo.sectors);
            g.dg_datarate = dsk_rate_t(source.data_rate);
            for (uint32_t index = 0; index < geo.sector_count(); ++index) {
                std::size_t off = index * kSectorBytes;
                if (std::equal(bytes.begin() + off, bytes.begin() + off + kSectorBytes,
                               source.bytes.begin() + off))
                    continue;
                Chs at = geo.chs_of(index);
                DskHandle::check(dsk_pwrite(dsk.get(), &g, bytes.data() + off, at.cylinder, at.head,
                                            at.sector),
                                 "cannot write " + path.string());
            }
            dsk.close("cannot write " + path.string());
            return source.format;
        } catch (const std::exception&) {
            // libdsk does not write this format (or this sector of it): the
            // diskette is saved raw below.
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write floppy image " + path.string());
    return "raw";
}

}  // namespace emupc
