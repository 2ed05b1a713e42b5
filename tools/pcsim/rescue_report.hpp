#pragma once
// What a user most needs to know after a run on a damaged diskette: which
// files of its FAT lie on sectors that failed, and which of cylinders 0, 39,
// 79 and the diskette's last (TRKSWAP's track reaches 81, the last of a
// 1.72M diskette) hold a boot sector (so whether TRKSWAP is the way, and
// with which track). The FAT is read by mtools (minfo, mdir, mshowfat) from a copy of
// the image in which the cylinder holding the boot sector is put at track
// 0, as TRKSWAP would show it to DOS.
#include "emupc/bios_disk.hpp"
#include "emupc/geometry.hpp"
#include "emupc/int13.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pcsim {

struct BootCylinder {
    uint16_t cylinder = 0;
    bool boot_sector = false;  // mtools takes its sector 1, head 0 for a DOS boot sector
    bool failed = false;       // that sector failed during the run
};

// A file or directory of the FAT whose clusters hold failed sectors.
struct DamagedFile {
    std::string path;  // DOS's form: "\DATA\BIG.TXT"
    bool directory = false;
    uint32_t size = 0;               // bytes, as its directory entry says (0 for a directory)
    std::vector<emupc::Chs> sectors;  // the failed ones, as the drive names them
};

struct RescueReport {
    const emupc::DisketteFormat* diskette = nullptr;
    std::vector<emupc::Chs> failed;    // every sector that failed, in order
    // Failed requests for sectors the diskette does not have (a sector
    // number past its track, a cylinder or head past its last): no sector
    // of it failed there, so they name no file.
    std::vector<emupc::Chs> outside;
    std::vector<BootCylinder> boots;   // cylinders 0, 39, 79 and the last, those on the diskette
    std::optional<uint16_t> fat_from;  // the cylinder whose boot sector, FAT and root were read
    // Failed sectors of the system area that fat_from leads to, by part.
    std::vector<emupc::Chs> failed_boot, failed_fat, failed_root;
    std::vector<DamagedFile> files;  // in the order mdir lists them
    bool listed = false;             // mdir listed the FAT's files

    // The report as pcsim prints it: a heading, then lines no wider than 80
    // columns.
    std::string render() const;
};

// `image` is the diskette as raw bytes of one of the PC sizes
// (emupc::diskette_formats); `failed` the sectors that failed at the drive,
// by their physical place (those the diskette does not have go to
// `outside`). Throws std::invalid_argument for another size, and
// std::runtime_error when mtools cannot be run.
RescueReport make_rescue_report(std::span<const uint8_t> image, std::span<const emupc::Chs> failed);

// The sector that each request of the drive's log that failed stopped at:
// for a read, write or verify of drive A:, the one after the sectors it
// moved. Each sector once, in cylinder, head, sector order.
std::vector<emupc::Chs> failed_at_drive(std::span<const emupc::DiskRequest> log);

}  // namespace pcsim
