#include "disk_image.hpp"

#include <cstddef>  // libdsk.h uses size_t without including it
#include <libdsk.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace emupc {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kSectorBytes = 512;
constexpr dsk_pcyl_t kMaxCylinders = 86;  // past the last of any PC diskette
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

// The sector numbers of one track as its records give them; empty when the
// image has no such track.
std::vector<uint8_t> track_ids(DSK_PDRIVER d, const DSK_GEOMETRY& g, dsk_pcyl_t c, dsk_phead_t h) {
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    std::vector<uint8_t> sectors;
    if (dsk_ptrackids(d, &g, c, h, &count, &ids) == DSK_ERR_OK && ids) {
        for (dsk_psect_t i = 0; i < count; ++i)
            if (ids[i].fmt_secsize == kSectorBytes && ids[i].fmt_sector >= 1 &&
                ids[i].fmt_sector <= kMaxSectors)
                sectors.push_back(uint8_t(ids[i].fmt_sector));
    }
    std::free(ids);
    return sectors;
}

// The smallest PC diskette that holds every track and sector the records
// name: a damaged diskette's image may lack whole tracks (the drive found
// no sector on them) or the last sectors of every track.
Geometry pc_geometry(const fs::path& path, uint16_t cylinders, uint8_t heads, uint8_t sectors) {
    for (std::size_t bytes : {368'640, 737'280, 1'228'800, 1'474'560}) {
        Geometry g = FloppyDrive::geometry_for(bytes);
        if (cylinders <= g.cylinders && heads <= g.heads && sectors <= g.sectors) return g;
    }
    throw std::runtime_error(path.string() + ": its tracks reach " + std::to_string(cylinders) +
                             " cylinders, " + std::to_string(heads) + " heads and " +
                             std::to_string(sectors) +
                             " sectors a track, more than a 360K, 720K, 1.2M or 1.44M diskette");
}

// The data rate the image's tracks were recorded at (libdsk's drivers find
// no sector at another one): the first rate at which a sector the track
// records name is found, with data or without.
dsk_rate_t data_rate(DSK_PDRIVER d, const Geometry& geo,
                     const std::vector<std::vector<uint8_t>>& present) {
    std::vector<uint8_t> buffer(kSectorBytes);
    for (std::size_t t = 0; t < present.size(); ++t) {
        if (present[t].empty()) continue;
        for (dsk_rate_t rate : {RATE_HD, RATE_SD, RATE_DD, RATE_ED}) {
            DSK_GEOMETRY g = dsk_geometry(geo.cylinders, geo.heads, geo.sectors);
            g.dg_datarate = rate;
            if (dsk_pread(d, &g, buffer.data(), dsk_pcyl_t(t / geo.heads),
                          dsk_phead_t(t % geo.heads), present[t].front()) != DSK_ERR_NOADDR)
                return rate;
        }
        break;
    }
    return RATE_HD;
}

// Reads every sector of `image` through libdsk; the sectors a track lacks
// or that the image records as unreadable join `image.recorded`. `present`
// is the sector numbers of each track, cylinder by cylinder and head by
// head; empty for a raw image, where every sector is there.
void read_sectors(DSK_PDRIVER d, DiskImage& image,
                  const std::vector<std::vector<uint8_t>>& present) {
    const Geometry& geo = image.geometry;
    DSK_GEOMETRY g = dsk_geometry(geo.cylinders, geo.heads, geo.sectors);
    g.dg_datarate = dsk_rate_t(image.data_rate);
    image.bytes.assign(geo.bytes(), 0);
    std::string origin = image.path.string() + " (recorded)";
    for (uint16_t c = 0; c < geo.cylinders; ++c)
        for (uint8_t h = 0; h < geo.heads; ++h) {
            const std::vector<uint8_t>* ids =
                present.empty() ? nullptr : &present[std::size_t(c) * geo.heads + h];
            for (uint8_t s = 1; s <= geo.sectors; ++s) {
                Chs at{c, h, s};
                if (ids && std::find(ids->begin(), ids->end(), s) == ids->end()) {
                    image.recorded.add({at, {int13::kNotFound, -1}, origin});
                    continue;
                }
                std::size_t off = ((std::size_t(c) * geo.heads + h) * geo.sectors + s - 1) *
                                  kSectorBytes;
                dsk_err_t e = dsk_pread(d, &g, image.bytes.data() + off, c, h, s);
                if (e == DSK_ERR_OK) continue;
                // A recorded CRC error keeps its recorded data, as a drive
                // hands over what it read before it reports the error.
                uint8_t status = e == DSK_ERR_DATAERR ? int13::kCrc
                                 : e == DSK_ERR_NOADDR ? int13::kAddressMark
                                                       : int13::kNotFound;
                image.recorded.add({at, {status, -1}, origin});
            }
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
    image.geometry = FloppyDrive::geometry_for(image.bytes.size());
    return image;
}

DiskImage read_image(const fs::path& path, RawSectors raw) {
    if (!std::ifstream(path, std::ios::binary))
        throw std::runtime_error("cannot open floppy image " + path.string() + ": " +
                                 std::strerror(errno));
    std::uintmax_t size = fs::file_size(path);
    if (size == 0) throw std::runtime_error(path.string() + " is empty, not a floppy image");
    DskHandle dsk(path, path.string() + " (" + std::to_string(size) +
                            " bytes) is not a floppy image: neither a raw one (360K, 720K, "
                            "1.2M or 1.44M) nor one of the formats libdsk reads");
    DiskImage image{.path = path, .format = dsk_drvname(dsk.get())};
    if (image.format == "raw" && raw == RawSectors::Straight) return read_raw_image(path);
    if (image.format == "raw") {
        image.geometry = FloppyDrive::geometry_for(fs::file_size(path));
        read_sectors(dsk.get(), image, {});
        return image;
    }
    // The track records: the last cylinder and head that hold any, and the
    // highest sector number of 512 bytes on them. A track without records
    // (none of its sectors found) may lie anywhere, track 0 too.
    DSK_GEOMETRY probe = dsk_geometry(kMaxCylinders, 2, kMaxSectors);
    std::vector<std::vector<uint8_t>> tracks;
    uint16_t cylinders = 0;
    uint8_t heads = 1, sectors = 0;
    for (dsk_pcyl_t c = 0; c < kMaxCylinders; ++c)
        for (dsk_phead_t h = 0; h < 2; ++h) {
            tracks.push_back(track_ids(dsk.get(), probe, c, h));
            if (tracks.back().empty()) continue;
            cylinders = uint16_t(c + 1);
            heads = std::max(heads, uint8_t(h + 1));
            for (uint8_t s : tracks.back()) sectors = std::max(sectors, s);
        }
    if (cylinders == 0)
        throw std::runtime_error(path.string() + ": libdsk reads it as " + image.format +
                                 " but finds no track of 512-byte sectors");
    image.geometry = pc_geometry(path, cylinders, heads, sectors);
    tracks.resize(std::size_t(image.geometry.cylinders) * 2);  // every PC diskette has two heads
    image.data_rate = data_rate(dsk.get(), image.geometry, tracks);
    read_sectors(dsk.get(), image, tracks);
    return image;
}

std::string save_image(const DiskImage& source, std::span<const uint8_t> bytes,
                       const fs::path& path) {
    if (source.format != "raw") {
        try {
            fs::copy_file(source.path, path, fs::copy_options::overwrite_existing);
            fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
            DskHandle dsk(path, source.format.c_str());
            const Geometry& geo = source.geometry;
            DSK_GEOMETRY g = dsk_geometry(geo.cylinders, geo.heads, geo.sectors);
            g.dg_datarate = dsk_rate_t(source.data_rate);
            for (std::size_t off = 0; off < bytes.size(); off += kSectorBytes) {
                if (std::equal(bytes.begin() + off, bytes.begin() + off + kSectorBytes,
                               source.bytes.begin() + off))
                    continue;
                std::size_t index = off / kSectorBytes;
                auto s = dsk_psect_t(index % geo.sectors + 1);
                auto h = dsk_phead_t(index / geo.sectors % geo.heads);
                auto c = dsk_pcyl_t(index / geo.sectors / geo.heads);
                DskHandle::check(dsk_pwrite(dsk.get(), &g, bytes.data() + off, c, h, s),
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
