// Images through libdsk: archival images that dsktrans makes from a raw one
// of every PC format read sector for sector as their source, with the
// geometry from their track records even when the boot sector says nothing;
// images whose tracks are odd, cut short or damaged, written here by hand;
// a raw image through libdsk as read straight; a save keeps the format and
// what it records.
#include "emupc/disk_image.hpp"
#include "emupc/guest_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace emupc;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        char dir[] = "/tmp/diskimage.XXXXXX";
        path_ = mkdtemp(dir);
    }
    ~TempDir() { fs::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A raw image whose every sector differs (its number in the first two bytes
// and a pattern after), with no boot sector: libdsk's guess from the boot
// sector would be wrong, so the geometry must come from the track records.
std::vector<uint8_t> numbered(std::size_t bytes) {
    std::vector<uint8_t> img(bytes);
    for (std::size_t i = 0; i < bytes; ++i) img[i] = uint8_t(i * 7 + i / 512);
    for (std::size_t i = 0; i < bytes; i += 512) {
        img[i] = uint8_t(i / 512);
        img[i + 1] = uint8_t(i / 512 >> 8);
    }
    return img;
}

void write(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// dsktrans from a raw image, with tools/libdskrc as the user's ~/.libdskrc
// for the formats libdsk has no name of its own for.
void dsktrans(const TempDir& dir, const fs::path& raw, const std::string& format,
              const std::string& type, const fs::path& out) {
    fs::create_directories(dir / "home");
    fs::copy_file(LIBDSKRC, dir / "home/.libdskrc", fs::copy_options::overwrite_existing);
    std::string cmd = "HOME=" + (dir / "home").string() + " dsktrans -itype raw -format " + format +
                      " -otype " + type + " " + raw.string() + " " + out.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

struct ConvertCase {
    const char* name;
    const char* type;    // dsktrans -otype
    const char* format;  // dsktrans -format for the raw source
    std::size_t bytes;
    uint16_t cylinders;
    uint8_t heads, sectors;
    const char* diskette;  // the PC format it is read as
};
std::ostream& operator<<(std::ostream& os, const ConvertCase& c) { return os << c.name; }

class Converted : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(Converted, ReadsSectorForSectorAsItsRawSource) {
    const ConvertCase& c = GetParam();
    TempDir dir;
    auto raw = numbered(c.bytes);
    write(dir / "SOURCE.IMG", raw);
    ASSERT_NO_FATAL_FAILURE(dsktrans(dir, dir / "SOURCE.IMG", c.format, c.type, dir / "OUT"));

    DiskImage image = read_image(dir / "OUT");
    EXPECT_EQ(image.format, c.type);
    EXPECT_STREQ(image.diskette->name, c.diskette);
    EXPECT_EQ(image.note, "");
    EXPECT_EQ(image.geometry().cylinders, c.cylinders);
    EXPECT_EQ(image.geometry().heads, c.heads);
    EXPECT_EQ(image.geometry().sectors, c.sectors);
    EXPECT_TRUE(image.recorded.empty()) << image.recorded.entries().front().origin;
    EXPECT_TRUE(image.bytes == raw) << "the sectors differ from the raw source";
}

INSTANTIATE_TEST_SUITE_P(
    DiskImage, Converted,
    ::testing::Values(ConvertCase{"ImageDisk144", "imd", "pcw1440", 1'474'560, 80, 2, 18, "1.44M"},
                      ConvertCase{"TeleDisk144", "tele", "pcw1440", 1'474'560, 80, 2, 18, "1.44M"},
                      ConvertCase{"TeleDisk720", "tele", "pcw720", 737'280, 80, 2, 9, "720K"},
                      ConvertCase{"ImageDisk360", "imd", "ibm360", 368'640, 40, 2, 9, "360K"},
                      // single-sided and 8-sector 5.25" diskettes: one head, 40 cylinders
                      ConvertCase{"ImageDisk160", "imd", "ibm160", 163'840, 40, 1, 8, "160K"},
                      ConvertCase{"ExtendedDsk180", "edsk", "pcw180", 184'320, 40, 1, 9, "180K"},
                      ConvertCase{"TeleDisk320", "tele", "ibm320", 327'680, 40, 2, 8, "320K"},
                      ConvertCase{"ImageDisk720", "imd", "pcw720", 737'280, 80, 2, 9, "720K"},
                      ConvertCase{"ImageDisk1200", "imd", "ibm1200", 1'228'800, 80, 2, 15, "1.2M"},
                      ConvertCase{"ImageDiskDmf", "imd", "pcdmf", 1'720'320, 80, 2, 21, "1.68M DMF"},
                      ConvertCase{"ExtendedDsk1720", "edsk", "pc1720", 1'763'328, 82, 2, 21, "1.72M"},
                      ConvertCase{"ImageDisk2880", "imd", "pc2880", 2'949'120, 80, 2, 36, "2.88M"},
                      ConvertCase{"TeleDisk2880", "tele", "pc2880", 2'949'120, 80, 2, 36, "2.88M"}),
    [](const auto& info) { return std::string(info.param.name); });

// An ImageDisk file written here track by track, for shapes that dsktrans
// does not make. Each sector's data begins with its cylinder, head and
// sector number.
struct ImdTrack {
    uint8_t cylinder, head;
    std::vector<uint8_t> sectors;  // their numbers, as recorded
    uint8_t size_code = 2;         // sectors of 128 << code bytes: 2 is 512
    uint8_t mode = 5;              // 250 kb/s MFM; 3 is 500 kb/s
    std::vector<uint8_t> types{};  // record type of each sector, 1 (normal) when not given
};

std::vector<ImdTrack> whole_tracks(uint8_t cylinders, uint8_t heads, uint8_t sectors,
                                   uint8_t mode = 5) {
    std::vector<ImdTrack> tracks;
    std::vector<uint8_t> numbers;
    for (uint8_t s = 1; s <= sectors; ++s) numbers.push_back(s);
    for (uint8_t c = 0; c < cylinders; ++c)
        for (uint8_t h = 0; h < heads; ++h) tracks.push_back({c, h, numbers, 2, mode});
    return tracks;
}

void write_imd(const fs::path& p, const std::vector<ImdTrack>& tracks) {
    std::string header = "IMD 1.18: 01/01/2000 00:00:00\r\nwritten by a test\x1A";
    std::vector<uint8_t> out(header.begin(), header.end());
    for (const ImdTrack& t : tracks) {
        out.insert(out.end(), {t.mode, t.cylinder, t.head, uint8_t(t.sectors.size()), t.size_code});
        out.insert(out.end(), t.sectors.begin(), t.sectors.end());
        for (std::size_t k = 0; k < t.sectors.size(); ++k) {
            out.push_back(k < t.types.size() ? t.types[k] : 1);
            std::vector<uint8_t> data(128u << t.size_code, 0xE5);
            data[0] = t.cylinder, data[1] = t.head, data[2] = t.sectors[k];
            out.insert(out.end(), data.begin(), data.end());
        }
    }
    write(p, out);
}

// The first bytes of sector `at` of `image`, as write_imd wrote them.
bool holds(const DiskImage& image, Chs at) {
    std::size_t off = image.geometry().index_of(at) * kSectorBytes;
    return image.bytes[off] == at.cylinder && image.bytes[off + 1] == at.head &&
           image.bytes[off + 2] == at.sector;
}

std::string recorded_text(const DiskImage& image, uint16_t from_cylinder = 0) {
    std::string t;
    for (const FaultEntry& f : image.recorded.entries())
        if (f.at.cylinder >= from_cylinder)
            t += std::to_string(f.at.cylinder) + "/" + std::to_string(f.at.head) + "/" +
                 std::to_string(f.at.sector) + ":" + hex(f.fault.status, 2) + " ";
    return t;
}

// The diskette an image holds is the smallest that holds the tracks that
// are there: a damaged diskette's image may lack whole tracks, which fail
// as not found. Tracks that match no format are taken where a PC diskette
// holds them, with one line that says what is odd about them.
TEST(DiskImage, TheTracksRecordedMakeTheDiskette) {
    auto cut = [](std::vector<ImdTrack> t, std::size_t keep) {
        t.resize(keep);
        return t;
    };
    auto short_tracks = whole_tracks(80, 2, 18, 3);
    short_tracks[10].sectors.resize(9);  // 5/0
    short_tracks[15].sectors = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18};  // 7/1
    auto large = whole_tracks(40, 2, 9);
    large[7].size_code = 3;  // 3/1: 1024-byte sectors
    auto numbered_high = whole_tracks(40, 2, 9);
    numbered_high[0].sectors.push_back(70);  // 0/0 also has a sector 70
    const std::string kOtherSectors =
        "sectors other than 512 bytes or numbered outside 1 to 63 on 1 track ";
    struct Case {
        const char* what;
        std::vector<ImdTrack> tracks;
        const char* diskette;
        std::size_t not_found;  // sectors the image records as not there
        std::string note = "";
    };
    const Case cases[] = {
        {"a 720K diskette whose last 30 cylinders were not found", cut(whole_tracks(80, 2, 9), 100),
         "720K", 30 * 2 * 9},
        {"records on cylinder 0 alone", cut(whole_tracks(80, 2, 9), 2), "360K", 39 * 2 * 9},
        {"one head, 40 cylinders, 8 sectors", whole_tracks(40, 1, 8), "160K", 0},
        {"a 1.72M diskette without its head 1 on cylinder 81", cut(whole_tracks(82, 2, 21, 3), 163),
         "1.72M", 21},
        {"tracks with fewer sectors", short_tracks, "1.44M", 9 + 1,
         "sectors missing among 1 to 18 on 2 tracks (5/0 holds 9, 7/1 holds 17), which fail as not found"},
        {"a track of 1024-byte sectors", large, "360K", 9,
         kOtherSectors + "(3/1), which a PC drive does not read"},
        {"a sector numbered past 63", numbered_high, "360K", 0,
         kOtherSectors + "(0/0), which a PC drive does not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_imd(dir / "X.IMD", c.tracks);
        DiskImage image = read_image(dir / "X.IMD");
        EXPECT_STREQ(image.diskette->name, c.diskette);
        EXPECT_EQ(image.note, c.note);
        EXPECT_EQ(image.recorded.size(), c.not_found);
        for (const FaultEntry& f : image.recorded.entries()) EXPECT_EQ(f.fault.status, int13::kNotFound);
        EXPECT_TRUE(holds(image, {0, 0, 1}));
        const ImdTrack& last = c.tracks.back();
        EXPECT_TRUE(holds(image, {last.cylinder, last.head, last.sectors.back()}));
    }
}

TEST(DiskImage, TracksThatFitNoPcDisketteAreRefusedByName) {
    auto past = whole_tracks(82, 2, 36, 3);  // 2.88M's sectors on 82 cylinders
    auto long_tracks = whole_tracks(10, 2, 40, 3);
    struct Case {
        std::vector<ImdTrack> tracks;
        std::string error;
    };
    const Case cases[] = {
        {past, ": 4 tracks (80/0, 80/1, 81/0, 81/1) fit no PC diskette; the others make a 2.88M one "
               "(80 cylinders, 2 heads, 36 sectors)"},
        {long_tracks, ": 20 tracks (0/0, 0/1, 1/0, 1/1 and 16 more) fit no PC diskette, not even the "
                      "largest, a 2.88M one (80 cylinders, 2 heads, 36 sectors)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_imd(dir / "X.IMD", c.tracks);
        try {
            read_image(dir / "X.IMD");
            ADD_FAILURE() << "taken: " << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), (dir / "X.IMD").string() + c.error);
        }
    }
}

// The data rate is the one at which the image's sectors are found. One
// sector recorded without its address mark, the boot sector at that, is
// found at no rate: it fails with 02h, and every other sector reads.
TEST(DiskImage, OneSectorWithoutItsAddressMarkDoesNotDecideTheDataRate) {
    TempDir dir;
    auto raw = numbered(737'280);
    write(dir / "SOURCE.IMG", raw);
    ASSERT_NO_FATAL_FAILURE(dsktrans(dir, dir / "SOURCE.IMG", "pcw720", "edsk", dir / "X.DSK"));
    auto edsk = read_file(dir / "X.DSK");
    // The first track's block follows the 256-byte disk header; its first
    // sector's information (C, H, R, N, ST1 ...) begins at 18h in it, and
    // ST1's bit 0 says the controller found no address mark.
    ASSERT_EQ(edsk[0x100 + 0x18 + 2], 1) << "the first sector recorded is not sector 1";
    edsk[0x100 + 0x18 + 4] |= 0x01;
    write(dir / "X.DSK", edsk);

    DiskImage image = read_image(dir / "X.DSK");
    EXPECT_STREQ(image.diskette->name, "720K");
    EXPECT_EQ(recorded_text(image), "0/0/1:02 ");
    EXPECT_TRUE(std::equal(image.bytes.begin() + 512, image.bytes.end(), raw.begin() + 512))
        << "the other sectors differ from the source";

    // The same of an ImageDisk image whose boot sector has a data error.
    auto tracks = whole_tracks(80, 2, 9);
    tracks[0].types = {5};
    write_imd(dir / "X.IMD", tracks);
    DiskImage imd = read_image(dir / "X.IMD");
    EXPECT_STREQ(imd.diskette->name, "720K");
    EXPECT_EQ(recorded_text(imd), "0/0/1:10 ");
    EXPECT_TRUE(holds(imd, {0, 0, 1})) << "a data error keeps its recorded data";
}

TEST(DiskImage, ARawImageThroughLibdskIsTheFileReadStraight) {
    TempDir dir;
    auto raw = numbered(1'228'800);
    write(dir / "A.IMG", raw);
    DiskImage through = read_image(dir / "A.IMG", RawSectors::ThroughLibdsk),
              recognised = read_image(dir / "A.IMG");
    EXPECT_EQ(through.format, "raw");
    EXPECT_EQ(through.geometry().sectors, 15);
    EXPECT_TRUE(through.bytes == raw);
    EXPECT_EQ(recognised.format, "raw");
    EXPECT_EQ(recognised.geometry().sectors, 15);
    EXPECT_TRUE(recognised.bytes == raw);
}

TEST(DiskImage, ASavedImageKeepsItsFormatAndTheSectorsWritten) {
    TempDir dir;
    auto raw = numbered(1'474'560);
    write(dir / "SOURCE.IMG", raw);
    std::string cmd = "dsktrans -itype raw -format pcw1440 -otype imd " +
                      (dir / "SOURCE.IMG").string() + " " + (dir / "X.IMD").string() +
                      " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    DiskImage image = read_image(dir / "X.IMD");
    auto changed = image.bytes;
    std::fill_n(changed.begin() + 37 * 512, 512, uint8_t(0xE5));  // 1/0/2

    EXPECT_EQ(save_image(image, changed, dir / "Y.IMD"), "imd");
    DiskImage saved = read_image(dir / "Y.IMD");
    EXPECT_EQ(saved.format, "imd");
    EXPECT_TRUE(saved.bytes == changed);
    EXPECT_TRUE(read_image(dir / "X.IMD").bytes == raw) << "the source was written";
}

}  // namespace
