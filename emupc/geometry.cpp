/*
 * Turns a sector's place into its number and back, and looks diskette formats up in one constant
 * table. The conversions throw for a place off the diskette, while along_track answers with
 * nothing instead. The lookups scan the table from its first row and hand out pointers into it,
 * which stay valid for the program's life. diskette_of_size rests on find_diskette and turns its
 * null into an exception that lists the names.
 */
#include "geometry.hpp"

#include <stdexcept>

namespace emupc {
namespace {

constexpr uint64_t kMs = 1'000'000;
// Nanoseconds a turn: 60 s / 300 is 200 ms, 60 s / 360 is 166.666667 ms after rounding.
constexpr uint64_t kRevolution300Rpm = 200 * kMs, kRevolution360Rpm = 166'666'667;

// The drives, as INT 13h 08h answers for them.
constexpr Geometry k360KDrive{40, 2, 9}, k1200KDrive{80, 2, 15}, k720KDrive{80, 2, 9},
    k1440KDrive{80, 2, 18}, k2880KDrive{80, 2, 36};

// Rows must stay in ascending size, since smallest_diskette_holding returns the first that fits,
// and no two may share a size, or find_diskette would never reach the second.
constexpr DisketteFormat kFormats[] = {
    {"160K", {40, 1, 8}, DataRate::k250, 1, k360KDrive, 6 * kMs, kRevolution300Rpm},
    {"180K", {40, 1, 9}, DataRate::k250, 1, k360KDrive, 6 * kMs, kRevolution300Rpm},
    {"320K", {40, 2, 8}, DataRate::k250, 1, k360KDrive, 6 * kMs, kRevolution300Rpm},
    {"360K", {40, 2, 9}, DataRate::k250, 1, k360KDrive, 6 * kMs, kRevolution300Rpm},
    {"720K", {80, 2, 9}, DataRate::k250, 3, k720KDrive, 6 * kMs, kRevolution300Rpm},
    {"1.2M", {80, 2, 15}, DataRate::k500, 2, k1200KDrive, 3 * kMs, kRevolution360Rpm},
    {"1.44M", {80, 2, 18}, DataRate::k500, 4, k1440KDrive, 3 * kMs, kRevolution300Rpm},
    {"1.68M DMF", {80, 2, 21}, DataRate::k500, 4, k1440KDrive, 3 * kMs, kRevolution300Rpm},
    {"1.72M", {82, 2, 21}, DataRate::k500, 4, k1440KDrive, 3 * kMs, kRevolution300Rpm},
    {"2.88M", {80, 2, 36}, DataRate::k1000, 5, k2880KDrive, 3 * kMs, kRevolution300Rpm},
};

}  // namespace

uint32_t Geometry::index_of(Chs at) const {
    if (!contains(at))
        throw std::out_of_range("no sector " + std::to_string(at.cylinder) + "/" +
                                std::to_string(at.head) + "/" + std::to_string(at.sector) +
                                " on a diskette of " + std::to_string(cylinders) + " cylinders, " +
                                std::to_string(heads) + " heads and " + std::to_string(sectors) +
                                " sectors");
    // On 80/2/18, place 79/1/18 gives (79 * 2 + 1) * 18 + 18 - 1 = 2879, the last sector.
    return (uint32_t(at.cylinder) * heads + at.head) * sectors + at.sector - 1u;
}

Chs Geometry::chs_of(uint32_t index) const {
    // Also stops an all-zero geometry, whose count is 0, before the divisions below.
    if (index >= sector_count())
        throw std::out_of_range("no sector " + std::to_string(index) + " on a diskette of " +
                                std::to_string(sector_count()));
    return {uint16_t(index / cylinder_sectors()), uint8_t(index / sectors % heads),
            uint8_t(index % sectors + 1)};
}

std::optional<Chs> Geometry::along_track(Chs first, unsigned k) const {
    unsigned sector = first.sector + k;
    Chs at{first.cylinder, first.head, uint8_t(sector)};
    // Tests the sum before narrowing: sector 1 with k = 256 makes 257, which as a uint8_t would
    // pass for sector 1.
    if (sector > sectors || !contains(at)) return std::nullopt;
    return at;
}

std::span<const DisketteFormat> diskette_formats() { return kFormats; }

const DisketteFormat* find_diskette(std::size_t bytes) {
    for (const DisketteFormat& f : kFormats)
        if (f.geometry.bytes() == bytes) return &f;
    return nullptr;
}

const DisketteFormat& diskette_of_size(std::size_t bytes) {
    if (const DisketteFormat* f = find_diskette(bytes)) return *f;
    throw std::invalid_argument("a floppy image of " + std::to_string(bytes) + " bytes is none of " +
                                diskette_names());
}

const DisketteFormat* smallest_diskette_holding(uint16_t cylinders, uint8_t heads, uint8_t sectors) {
    // A request for 82/2/9 passes over 720K and lands on 1.72M, the first row with more than 80
    // cylinders.
    for (const DisketteFormat& f : kFormats)
        if (cylinders <= f.geometry.cylinders && heads <= f.geometry.heads &&
            sectors <= f.geometry.sectors)
            return &f;
    return nullptr;
}

std::string diskette_names() {
    std::string names;
    std::size_t n = std::size(kFormats);
    for (std::size_t i = 0; i < n; ++i)
        names += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + kFormats[i].name;
    return names;
}

}  // namespace emupc
