// The diskette's geometry and the PC formats: a sector's place and its
// number both ways on every format, and each format as its drive serves it
// through INT 13h: what 08h answers, the last sector of the diskette read,
// and one past each edge not found.
#include "emupc/geometry.hpp"
#include "emupc/machine.hpp"
#include "support/disk_requests.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace emupc;
using namespace emupc::int13;
using testbench::disk_request;

namespace {

// The PC formats as the world knows them: the size of the diskette, its
// shape, and the drive a PC reads it in, as INT 13h 08h answers for it (BL
// the drive type: 1 360K, 2 1.2M, 3 720K, 4 1.44M, 5 2.88M; CX its last
// cylinder and sector; DH its last head), and the rate the controller
// reads it at.
struct Known {
    const char* name;
    uint32_t bytes;
    Geometry geometry;
    uint8_t drive_type;
    uint16_t cx;
    uint8_t dh;
    DataRate rate;
};
const Known kKnown[] = {
    {"160K", 163'840, {40, 1, 8}, 1, 0x2709, 1, DataRate::k250},
    {"180K", 184'320, {40, 1, 9}, 1, 0x2709, 1, DataRate::k250},
    {"320K", 327'680, {40, 2, 8}, 1, 0x2709, 1, DataRate::k250},
    {"360K", 368'640, {40, 2, 9}, 1, 0x2709, 1, DataRate::k250},
    {"720K", 737'280, {80, 2, 9}, 3, 0x4F09, 1, DataRate::k250},
    {"1.2M", 1'228'800, {80, 2, 15}, 2, 0x4F0F, 1, DataRate::k500},
    {"1.44M", 1'474'560, {80, 2, 18}, 4, 0x4F12, 1, DataRate::k500},
    {"1.68M DMF", 1'720'320, {80, 2, 21}, 4, 0x4F12, 1, DataRate::k500},
    {"1.72M", 1'763'328, {82, 2, 21}, 4, 0x4F12, 1, DataRate::k500},
    {"2.88M", 2'949'120, {80, 2, 36}, 5, 0x4F24, 1, DataRate::k1000},
};

std::ostream& operator<<(std::ostream& os, const Known& k) { return os << k.name; }

class Format : public ::testing::TestWithParam<Known> {};

TEST_P(Format, IsInTheTableWithItsSizeShapeAndRate) {
    const Known& k = GetParam();
    const DisketteFormat* d = find_diskette(k.bytes);
    ASSERT_NE(d, nullptr) << "no format of " << k.bytes << " bytes";
    EXPECT_STREQ(d->name, k.name);
    EXPECT_EQ(d->geometry, k.geometry);
    EXPECT_EQ(d->geometry.bytes(), k.bytes);
    EXPECT_EQ(d->rate, k.rate);
    EXPECT_EQ(smallest_diskette_holding(k.geometry.cylinders, k.geometry.heads, k.geometry.sectors), d)
        << "a diskette of exactly its shape is taken for another";
}

// Every sector's number and place agree both ways, in DOS's order: the
// sectors of a track, then the next head, then the next cylinder.
TEST_P(Format, NumbersEverySectorCylinderByCylinderHeadByHead) {
    const Geometry& g = GetParam().geometry;
    uint32_t index = 0;
    for (uint16_t c = 0; c < g.cylinders; ++c)
        for (uint8_t h = 0; h < g.heads; ++h)
            for (uint8_t s = 1; s <= g.sectors; ++s, ++index) {
                Chs at{c, h, s};
                ASSERT_TRUE(g.contains(at));
                ASSERT_EQ(g.index_of(at), index) << c << "/" << int(h) << "/" << int(s);
                ASSERT_EQ(g.chs_of(index), at) << index;
            }
    EXPECT_EQ(index, g.sector_count());
    EXPECT_THROW(g.chs_of(index), std::out_of_range);
    for (Chs off : {Chs{g.cylinders, 0, 1}, Chs{0, g.heads, 1}, Chs{0, 0, 0},
                    Chs{0, 0, uint8_t(g.sectors + 1)}}) {
        EXPECT_FALSE(g.contains(off));
        EXPECT_THROW(g.index_of(off), std::out_of_range);
    }
}

// What INT 13h 08h answers is the drive's, the same for every diskette the
// drive reads; the drive reads the diskette's own last sector, and finds no
// sector one past each of its edges.
TEST_P(Format, ItsDriveAnswersAndServesThroughInt13) {
    const Known& k = GetParam();
    const Geometry& g = k.geometry;
    Machine m;
    std::vector<uint8_t> image(k.bytes);
    image[image.size() - kSectorBytes] = 0xA5;
    m.floppy().mount(std::move(image));

    Registers in = disk_request(kParameters, 0, 0, 0);
    CallResult p = m.call(int13::kVector, in);
    EXPECT_FALSE(p.regs.carry());
    EXPECT_EQ(p.regs.ah(), kOk);
    EXPECT_EQ(p.regs.bx & 0xFF, k.drive_type);
    EXPECT_EQ(p.regs.cx, k.cx);
    EXPECT_EQ(p.regs.dh(), k.dh);
    EXPECT_EQ(p.regs.dl(), 1) << "one diskette drive";
    EXPECT_EQ(p.regs.es, 0xF000);
    EXPECT_EQ(p.regs.di, 0x0300) << "ES:DI at the diskette parameter table";

    Chs last{uint16_t(g.cylinders - 1), uint8_t(g.heads - 1), g.sectors};
    CallResult r = m.call(int13::kVector, disk_request(kRead, 1, last, 0));
    EXPECT_FALSE(r.regs.carry()) << "the last sector";
    EXPECT_EQ(m.memory().read8(0x30200), 0xA5) << "the last sector's data";
    for (Chs past : {Chs{g.cylinders, 0, 1}, Chs{last.cylinder, g.heads, 1},
                     Chs{last.cylinder, last.head, uint8_t(g.sectors + 1)}}) {
        CallResult f = m.call(int13::kVector, disk_request(kRead, 1, past, 0));
        EXPECT_TRUE(f.regs.carry()) << past.cylinder << "/" << int(past.head) << "/" << int(past.sector);
        EXPECT_EQ(f.regs.ah(), kNotFound);
    }
    CallResult over = m.call(int13::kVector, disk_request(kRead, 2, last, 0));
    EXPECT_TRUE(over.regs.carry()) << "a count past the track's last sector";
    EXPECT_EQ(over.regs.ax, uint16_t(kNotFound << 8 | 1));
}

INSTANTIATE_TEST_SUITE_P(Geometry, Format, ::testing::ValuesIn(kKnown),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return "F" + n;
                         });

TEST(Geometry, TheSmallestFormatThatHoldsTheTracksIsTaken) {
    struct Case {
        uint16_t cylinders;
        uint8_t heads, sectors;
        const char* name;  // nullptr: none holds them
    };
    for (Case c : {Case{1, 1, 1, "160K"}, Case{40, 1, 9, "180K"}, Case{39, 2, 8, "320K"},
                   Case{41, 1, 8, "720K"}, Case{78, 2, 9, "720K"}, Case{60, 2, 16, "1.44M"},
                   Case{80, 2, 20, "1.68M DMF"}, Case{81, 2, 18, "1.72M"}, Case{80, 2, 22, "2.88M"},
                   Case{82, 2, 22, nullptr}, Case{83, 1, 9, nullptr}, Case{1, 3, 9, nullptr}}) {
        const DisketteFormat* d = smallest_diskette_holding(c.cylinders, c.heads, c.sectors);
        std::string got = d ? d->name : "none";
        EXPECT_EQ(got, c.name ? c.name : "none")
            << c.cylinders << " cylinders, " << int(c.heads) << " heads, " << int(c.sectors) << " sectors";
    }
    EXPECT_EQ(find_diskette(1000), nullptr);
    EXPECT_THROW(diskette_of_size(1'474'560 - 512), std::invalid_argument);
}

// A request for several sectors moves along one track: its sectors are the
// following ones of that track, never the next head's.
TEST(Geometry, ARequestMovesAlongOneTrack) {
    const Geometry g{80, 2, 18};
    EXPECT_EQ(g.along_track({5, 0, 17}, 1), (Chs{5, 0, 18}));
    EXPECT_FALSE(g.along_track({5, 0, 17}, 2)) << "past the track's end";
    EXPECT_FALSE(g.along_track({5, 0, 10}, 253)) << "a sector number past 255, not 7";
    EXPECT_FALSE(g.along_track({80, 0, 1}, 0)) << "off the diskette";
}

}  // namespace
