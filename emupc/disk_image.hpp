#pragma once
// Diskette images as the user brings them: raw dumps of the PC sizes
// and every archival format that libdsk reads (ImageDisk, TeleDisk, CopyQM,
// Extended DSK ...), recognised by content. An image is read whole into
// memory with the sectors it records as unreadable; the file itself is
// never written. Saving writes a new file: in the input's format where
// libdsk writes it, raw otherwise.
#include "bios_disk.hpp"
#include "fault_map.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace emupc {

struct DiskImage {
    std::filesystem::path path{};
    std::string format{};          // libdsk's driver name: "raw", "imd", "tele" ...
    const DisketteFormat* diskette = nullptr;  // the PC diskette it holds
    std::vector<uint8_t> bytes{};  // every sector in C/H/S order, 512 bytes each
    FaultMap recorded{};           // sectors the image records as unreadable
    int data_rate = 0;             // libdsk's dsk_rate_t the tracks were recorded at
    // What is odd about its tracks (sectors of another size, tracks that
    // lack sectors the others hold), one line without the file's name;
    // empty when nothing is.
    std::string note{};

    const Geometry& geometry() const { return diskette->geometry; }
};

// How read_image reads the sectors of an image that libdsk finds raw:
// straight from the file (libdsk's sector by sector reads cost more than a
// surface scan of the image takes: see `make bench`), or through libdsk.
enum class RawSectors { Straight, ThroughLibdsk };

// Through libdsk, which recognises the format by content. The geometry of
// an image with track records (ImageDisk, TeleDisk ...) comes from those
// records, not from its boot sector, which is exactly what a damaged
// diskette may lack: the smallest PC diskette that holds every track it
// records. An image whose tracks no PC diskette holds is refused, naming
// them. A raw image's geometry comes from its size.
DiskImage read_image(const std::filesystem::path& path,
                     RawSectors raw = RawSectors::Straight);
// A raw image read straight from the file, without libdsk.
DiskImage read_raw_image(const std::filesystem::path& path);

// The name of the libdsk driver that takes the file ("raw", "imd" ...);
// std::runtime_error when none does.
std::string image_format(const std::filesystem::path& path);

// A raw dump of a diskette of `diskette`'s size, read straight, that may be
// shorter than the diskette: GNU ddrescue leaves a dump short when it
// stopped, or when the last sectors did not read. The rest is zeros, and
// every sector that the dump does not hold whole is recorded as failing
// with 10h, its source FaultSource::Mapfile (what ddrescue did not read).
// std::runtime_error for a dump longer than the diskette.
DiskImage read_dump(const std::filesystem::path& path, const DisketteFormat& diskette);

// Writes `bytes` (the diskette as a run left it) to `path` in the format of
// `source`: a copy of the source file with the changed sectors written
// through libdsk, so that the sectors it records as unreadable stay so.
// Where libdsk cannot write that format, writes a raw image. Returns the
// format written.
std::string save_image(const DiskImage& source, std::span<const uint8_t> bytes,
                       const std::filesystem::path& path);

}  // namespace emupc
