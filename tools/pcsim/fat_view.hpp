#pragma once
// The diskette's file system as DOS would see it, read with mtools (minfo,
// mdir, mshowfat) from a copy of the image laid out as DOS reads it: with
// the cylinder whose system area reads best at track 0, as TRKSWAP shows it,
// when cylinder 0's does not read. What does not read is not taken from the
// image: a FAT sector comes from the other FAT copy where that one reads, a
// root directory sector from another cylinder's copy of the system area
// where there is one, and a directory sector that no copy knows is read as
// free entries, so that what it held names no file and hides none after it.
#include "emupc/geometry.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pcsim {

// Where the parts of a FAT file system lie, in DOS's sector numbers from 0,
// as minfo reads them from its boot sector.
struct FatLayout {
    uint32_t cluster_sectors = 1;
    uint32_t fat_start = 1, fats = 2, fat_sectors = 9;
    uint32_t root_start = 19, root_sectors = 14, data_start = 33;
    uint32_t total_sectors = 2880;

    uint32_t clusters() const { return (total_sectors - data_start) / cluster_sectors; }
    bool fat16() const { return clusters() >= 4085; }  // FAT12 below, as DOS tells them apart
    uint32_t first_sector(uint32_t cluster) const;     // of a cluster, from 2
    // The clusters whose entries sector `index` (from 0) of a FAT holds,
    // in part or whole.
    std::pair<uint32_t, uint32_t> clusters_in_fat_sector(uint32_t index) const;
};

struct BootCylinder {
    uint16_t cylinder = 0;
    bool boot_sector = false;  // minfo takes its sector 1 of head 0 for a DOS boot sector
    bool readable = true;      // that sector reads, as far as the image and the run tell
};

struct FileEntry {
    std::string path;        // DOS's form with the long name where there is one: "\DATA\Long name.txt"
    std::string short_path;  // the same with the 8.3 names: "\DATA\LONGNA~1.TXT"
    bool directory = false;
    uint32_t size = 0;        // bytes, as its entry says (0 for a directory)
    std::string when;         // "1997-03-22 13:03", as mdir prints the entry's time
    std::vector<uint32_t> clusters;
    // DOS's numbers of the sectors that hold it, in its order: those that
    // hold its bytes (a directory: every sector of its clusters).
    std::vector<uint32_t> sectors;
};

// A FAT sector that does not read.
struct FatSectorNote {
    uint32_t copy = 0, index = 0;  // which FAT (from 0) and its sector (from 0)
    uint32_t dos_sector = 0;
    emupc::Chs on_drive;
    uint32_t first_cluster = 0, last_cluster = 0;  // whose entries it holds
    std::optional<uint32_t> read_from;             // the FAT whose same sector reads
    std::vector<std::string> files;                // whose cluster chains pass there
};

// A root directory sector that does not read.
struct RootSectorNote {
    uint32_t index = 0;  // from 0
    uint32_t dos_sector = 0;
    emupc::Chs on_drive;
    std::optional<uint16_t> copy_on;   // the cylinder whose system area knows its entries
    std::vector<std::string> entries;  // the names it held, as that copy has them
};

class FatView {
public:
    // `image`: every sector of the diskette; `unreadable`: whether a sector,
    // by its place on the drive, is not to be had. Throws std::runtime_error
    // when mtools cannot be run.
    FatView(std::span<const uint8_t> image, const emupc::Geometry& geometry,
            const std::function<bool(emupc::Chs)>& unreadable);

    const emupc::Geometry& geometry() const { return geometry_; }
    // Cylinders 0, 39, 79 and the last (up to 81, TRKSWAP's highest track),
    // those the diskette has.
    const std::vector<BootCylinder>& boots() const { return boots_; }
    // The cylinder whose system area DOS reads (0: cylinder 0 itself), or
    // none when no cylinder holds a boot sector.
    std::optional<uint16_t> track() const { return track_; }
    const FatLayout& layout() const { return layout_; }
    bool listed() const { return listed_; }  // mdir listed its files
    const std::vector<FileEntry>& files() const { return files_; }
    const std::vector<FatSectorNote>& fat_notes() const { return fat_notes_; }
    const std::vector<RootSectorNote>& root_notes() const { return root_notes_; }

    // A sector by DOS's number, as DOS reads it through the exchange.
    std::span<const uint8_t> sector(uint32_t dos) const;
    // The place on the drive of DOS's sector `dos`, and DOS's name for a place.
    emupc::Chs on_drive(uint32_t dos) const;
    emupc::Chs as_dos(emupc::Chs on_drive) const;

private:
    void choose_track(std::span<const uint8_t> image, const std::function<bool(emupc::Chs)>& unreadable);
    void mend_system_area(std::span<const uint8_t> image, const std::function<bool(emupc::Chs)>& unreadable);
    void list_files(const std::function<bool(emupc::Chs)>& unreadable);

    emupc::Geometry geometry_;
    std::vector<BootCylinder> boots_;
    std::vector<std::pair<uint16_t, FatLayout>> layouts_;  // of the cylinders with a boot sector
    std::optional<uint16_t> track_;
    FatLayout layout_;
    bool listed_ = false;
    std::vector<FileEntry> files_;
    std::vector<FatSectorNote> fat_notes_;
    std::vector<RootSectorNote> root_notes_;
    std::vector<uint8_t> view_;
};

// Cylinder `c` as TRKSWAP with track `track` shows it: 0 and `track` change places.
inline uint16_t swapped(uint16_t c, uint16_t track) { return c == 0 ? track : c == track ? 0 : c; }

}  // namespace pcsim
