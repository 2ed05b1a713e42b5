// Images through libdsk: archival images that dsktrans makes from a raw one
// read sector for sector as their source, with the geometry from their
// track records even when the boot sector says nothing; a raw image through
// libdsk as read straight; a save keeps the format and what it records.
#include "emupc/disk_image.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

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

struct ConvertCase {
    const char* name;
    const char* type;    // dsktrans -otype
    const char* format;  // dsktrans -format for the raw source
    std::size_t bytes;
    uint16_t cylinders;
    uint8_t heads, sectors;
};
std::ostream& operator<<(std::ostream& os, const ConvertCase& c) { return os << c.name; }

class Converted : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(Converted, ReadsSectorForSectorAsItsRawSource) {
    const ConvertCase& c = GetParam();
    TempDir dir;
    auto raw = numbered(c.bytes);
    write(dir / "SOURCE.IMG", raw);
    std::string cmd = "dsktrans -itype raw -format " + std::string(c.format) + " -otype " + c.type +
                      " " + (dir / "SOURCE.IMG").string() + " " + (dir / "OUT").string() +
                      " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    DiskImage image = read_image(dir / "OUT");
    EXPECT_EQ(image.format, c.type);
    EXPECT_EQ(image.geometry().cylinders, c.cylinders);
    EXPECT_EQ(image.geometry().heads, c.heads);
    EXPECT_EQ(image.geometry().sectors, c.sectors);
    EXPECT_TRUE(image.recorded.empty()) << image.recorded.entries().front().origin;
    EXPECT_TRUE(image.bytes == raw) << "the sectors differ from the raw source";
}

INSTANTIATE_TEST_SUITE_P(
    DiskImage, Converted,
    ::testing::Values(ConvertCase{"ImageDisk144", "imd", "pcw1440", 1'474'560, 80, 2, 18},
                      ConvertCase{"TeleDisk144", "tele", "pcw1440", 1'474'560, 80, 2, 18},
                      ConvertCase{"TeleDisk720", "tele", "pcw720", 737'280, 80, 2, 9},
                      ConvertCase{"ImageDisk360", "imd", "ibm360", 368'640, 40, 2, 9}),
    [](const auto& info) { return std::string(info.param.name); });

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
