#pragma once
// The shape of a diskette, and the PC diskette formats. Geometry is the one
// place where a sector's cylinder, head and sector become its number and
// back: DOS's logical sector numbers, a raw image's offsets and a ddrescue
// mapfile's positions all count the sectors cylinder by cylinder, head by
// head, sector by sector, from 0. The formats are the diskettes a PC drive
// reads, each with the drive that reads it as the BIOS knows it.
#include "int13.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace emupc {

inline constexpr std::size_t kSectorBytes = 512;  // every PC diskette format's sector

struct Geometry {
    uint16_t cylinders = 0;
    uint8_t heads = 0;
    uint8_t sectors = 0;  // a track, numbered from 1

    uint32_t sector_count() const { return uint32_t(cylinders) * heads * sectors; }
    uint32_t bytes() const { return sector_count() * uint32_t(kSectorBytes); }
    // The sectors of one cylinder, both heads: what TRKSWAP moves at once.
    uint32_t cylinder_sectors() const { return uint32_t(heads) * sectors; }

    bool contains(Chs at) const {
        return at.cylinder < cylinders && at.head < heads && at.sector >= 1 && at.sector <= sectors;
    }
    // The number of sector `at`; std::out_of_range for a place the
    // diskette does not have.
    uint32_t index_of(Chs at) const;
    // The place of sector `index`; std::out_of_range past the last one.
    Chs chs_of(uint32_t index) const;
    // The sector `k` places after `first` on first's track (a request for
    // several sectors moves along one track), or nothing when that lies past
    // the track's end or off the diskette.
    std::optional<Chs> along_track(Chs first, unsigned k) const;

    bool operator==(const Geometry&) const = default;
};

// The rate the controller reads a diskette's tracks at, kilobits a second.
enum class DataRate : uint16_t { k250 = 250, k300 = 300, k500 = 500, k1000 = 1000 };

// One PC diskette format and the drive that reads it. The drive is what a
// PC would have for it: a 360K drive for the 5.25" double-density formats,
// a 1.2M one for 1.2M, a 720K, 1.44M or 2.88M one for the 3.5" formats; the
// 21-sector formats (DMF, and 1.72M on 82 cylinders) are written at the
// 1.44M rate on a 1.44M drive, which steps past cylinder 79 as well. INT 13h
// 08h answers with the drive's own shape, not the diskette's, as a BIOS
// does: a tool that asks it learns 18 sectors a track on a DMF diskette.
struct DisketteFormat {
    const char* name;       // as the rescue report names it: "160K", "1.68M DMF" ...
    Geometry geometry;
    DataRate rate;
    uint8_t drive_type;     // BL of INT 13h 08h (the CMOS drive type)
    Geometry drive;         // the shape INT 13h 08h answers for the drive
    uint64_t step_ns;       // one cylinder step of that drive (SRT as DOS sets it)
    uint64_t revolution_ns; // 300 rpm; the 1.2M drive 360 rpm

    uint64_t sector_ns() const { return revolution_ns / geometry.sectors; }
};

// Every format, smallest first.
std::span<const DisketteFormat> diskette_formats();

// The format whose raw image has `bytes` bytes, or nothing.
const DisketteFormat* find_diskette(std::size_t bytes);
// The same; std::invalid_argument naming the sizes there are otherwise.
const DisketteFormat& diskette_of_size(std::size_t bytes);
// The smallest format with at least these cylinders, heads and sectors a
// track, or nothing.
const DisketteFormat* smallest_diskette_holding(uint16_t cylinders, uint8_t heads, uint8_t sectors);
// "160K, 180K, ... or 2.88M", for messages that name them all.
std::string diskette_names();

}  // namespace emupc
