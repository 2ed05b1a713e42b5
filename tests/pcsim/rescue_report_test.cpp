// The rescue report on small diskettes made by mtools: which files lie on
// failed sectors, which parts of the system area failed, and which of
// cylinders 0, 39 and 79 hold a boot sector.
//
// On a 1.44M diskette from mformat the FAT begins at sector 1, the root
// directory at 19 and the data at 33, a sector a cluster; on a 360K one the
// root at 5 and the data at 12, two sectors a cluster. mcopy and mmd on a
// fresh diskette give out clusters from 2 on, in the order of the calls,
// so the fixtures know where each file lies.
#include "tools/pcsim/rescue_report.hpp"

#include "support/program_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace emupc {
// Failed sectors in the messages as the report writes them, C/H/S.
void PrintTo(const Chs& s, std::ostream* os) { *os << s.cylinder << "/" << int(s.head) << "/" << int(s.sector); }
}  // namespace emupc

namespace {

using emupc::Chs;
using pcsim::RescueReport;

struct FileToWrite {
    std::string path;  // "DATA/" makes a folder, "-NAME" deletes NAME
    std::size_t bytes = 0;
};

struct ExpectedFile {
    std::string path;
    uint32_t size = 0;
    std::vector<Chs> sectors;
    bool directory = false;
    bool operator==(const ExpectedFile&) const = default;
};

void PrintTo(const ExpectedFile& f, std::ostream* os) {
    *os << f.path << (f.directory ? " (directory)" : "") << ", " << f.size << " bytes:";
    for (Chs s : f.sectors) {
        *os << " ";
        PrintTo(s, os);
    }
}

struct Case {
    const char* name;
    int kilobytes = 1440;
    std::vector<FileToWrite> files;
    uint16_t exchange = 0;  // a cylinder that changes places with 0 after the files are written
    uint16_t copy_0_to = 0;  // a cylinder that cylinder 0 is copied onto after the files are written
    std::vector<uint32_t> failed_lba;  // by the drive's numbering, after any exchange
    std::vector<uint16_t> dead_cylinders;
    std::vector<Chs> failed_chs;  // by place, also places the diskette does not have
    // expected
    std::string boots;  // "0:B 39:- 79:-": B a boot sector, F one that failed, - none
    int fat_from = -1;  // -1: no FAT read
    std::vector<ExpectedFile> files_hit;
    std::vector<Chs> boot_hit, fat_hit, root_hit;
    std::vector<Chs> outside;
};

void sh(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A diskette of `c`, built with mformat, mmd and mcopy in `dir`.
std::vector<uint8_t> make_diskette(const Case& c, const testbench::ProgramDir& dir) {
    std::string img = (dir.path() / "disk.img").string();
    const emupc::Geometry& g = emupc::diskette_of_size(c.kilobytes * 1024u).geometry;
    sh("head -c " + std::to_string(c.kilobytes * 1024) + " /dev/zero > " + img);
    // mformat knows the sizes of DOS's own FORMAT by name, the others by shape
    std::string shape = " -t " + std::to_string(g.cylinders) + " -h " + std::to_string(g.heads) +
                        " -s " + std::to_string(g.sectors);
    for (int named : {160, 180, 320, 360, 720, 1200, 1440, 2880})
        if (c.kilobytes == named) shape = " -f " + std::to_string(named);
    if (!c.files.empty() || c.exchange || c.copy_0_to)
        sh("mformat -i " + img + shape + " -v FIXTURE ::");
    int n = 0;
    for (const FileToWrite& f : c.files) {
        if (f.path.starts_with('-')) {
            sh("mdel -i " + img + " ::/" + f.path.substr(1));
            continue;
        }
        if (f.path.ends_with('/')) {
            sh("mmd -i " + img + " ::/" + f.path.substr(0, f.path.size() - 1));
            continue;
        }
        std::string host = (dir.path() / ("f" + std::to_string(n++))).string();
        std::ofstream(host, std::ios::binary) << std::string(f.bytes, char('a' + n % 26));
        sh("mcopy -i " + img + " " + host + " '::/" + f.path + "'");
    }
    std::ifstream in(img, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    auto cylinder = [&](uint16_t n) { return bytes.begin() + std::ptrdiff_t(n * g.cylinder_sectors() * 512); };
    if (c.exchange) std::swap_ranges(cylinder(0), cylinder(1), cylinder(c.exchange));
    if (c.copy_0_to) std::copy(cylinder(0), cylinder(1), cylinder(c.copy_0_to));
    return bytes;
}

std::string boots_text(const RescueReport& r) {
    std::string t;
    for (const auto& b : r.boots)
        t += (t.empty() ? "" : " ") + std::to_string(b.cylinder) + ":" +
             (b.boot_sector ? (b.failed ? "F" : "B") : "-");
    return t;
}

std::vector<Chs> failed_of(const Case& c, const emupc::Geometry& g) {
    std::vector<Chs> failed;
    for (uint32_t lba : c.failed_lba) failed.push_back(g.chs_of(lba));
    for (uint16_t cyl : c.dead_cylinders)
        for (uint8_t h = 0; h < g.heads; ++h)
            for (uint8_t s = 1; s <= g.sectors; ++s) failed.push_back({cyl, h, s});
    failed.insert(failed.end(), c.failed_chs.begin(), c.failed_chs.end());
    return failed;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RescueReportTest : public ::testing::TestWithParam<Case> {};

TEST_P(RescueReportTest, NamesWhatLiesOnFailedSectors) {
    const Case& c = GetParam();
    testbench::ProgramDir dir;
    std::vector<uint8_t> image = make_diskette(c, dir);
    const emupc::Geometry& g = emupc::diskette_of_size(image.size()).geometry;
    RescueReport r = pcsim::make_rescue_report(image, failed_of(c, g));

    EXPECT_EQ(boots_text(r), c.boots);
    EXPECT_EQ(r.fat_from ? int(*r.fat_from) : -1, c.fat_from);
    EXPECT_EQ(r.failed_boot, c.boot_hit);
    EXPECT_EQ(r.failed_fat, c.fat_hit);
    EXPECT_EQ(r.failed_root, c.root_hit);
    EXPECT_EQ(r.outside, c.outside);
    std::vector<ExpectedFile> got;
    for (const auto& f : r.files) got.push_back({f.path, f.size, f.sectors, f.directory});
    EXPECT_EQ(got, c.files_hit);
}

// LETTERS.TXT takes cluster 2 (sector 33), BIG.DAT clusters 3 to 12 (34-43).
const std::vector<FileToWrite> kTwoFiles = {{"LETTERS.TXT", 100}, {"BIG.DAT", 5000}};

INSTANTIATE_TEST_SUITE_P(
    Diskettes, RescueReportTest,
    ::testing::Values(
        Case{.name = "Sound", .files = kTwoFiles, .boots = "0:B 39:- 79:-", .fat_from = 0},
        Case{.name = "SectorInsideAFile", .files = kTwoFiles, .failed_lba = {40},
             .boots = "0:B 39:- 79:-", .fat_from = 0,
             .files_hit = {{"\\BIG.DAT", 5000, {{1, 0, 5}}}}},
        Case{.name = "FileInASubdirectory",
             .files = {{"DATA/", 0}, {"DATA/NOTE.TXT", 600}, {"Long name.txt", 10}},
             .failed_lba = {33, 35}, .boots = "0:B 39:- 79:-", .fat_from = 0,
             .files_hit = {{"\\DATA", 0, {{0, 1, 16}}, true}, {"\\DATA\\NOTE.TXT", 600, {{0, 1, 18}}}}},
        Case{.name = "LongNameFile", .files = {{"LETTERS.TXT", 100}, {"Old letters.txt", 700}},
             .failed_lba = {35}, .boots = "0:B 39:- 79:-", .fat_from = 0,
             .files_hit = {{"\\Old letters.txt", 700, {{0, 1, 18}}}}},
        // C.DAT fills A.DAT's clusters 2-3 (33-34), then 5-6 (36-37) after B.DAT's 4
        Case{.name = "FragmentedFile",
             .files = {{"A.DAT", 1024}, {"B.DAT", 512}, {"-A.DAT", 0}, {"C.DAT", 2048}},
             .failed_lba = {34, 37}, .boots = "0:B 39:- 79:-", .fat_from = 0,
             .files_hit = {{"\\C.DAT", 2048, {{0, 1, 17}, {1, 0, 2}}}}},
        Case{.name = "FatAndRoot", .files = kTwoFiles, .failed_lba = {1, 10, 19},
             .boots = "0:B 39:- 79:-", .fat_from = 0,
             .fat_hit = {{0, 0, 2}, {0, 0, 11}}, .root_hit = {{0, 1, 2}}},
        Case{.name = "BootSectorFailed", .files = kTwoFiles, .failed_lba = {0},
             .boots = "0:F 39:- 79:-", .fat_from = 0, .boot_hit = {{0, 0, 1}}},
        // track 0 was copied to 39 before its boot sector failed: the copy
        // is the way, as TRKSWAP 39 shows it
        Case{.name = "BootSectorFailedWithACopyOn39", .files = kTwoFiles, .copy_0_to = 39,
             .failed_lba = {0}, .boots = "0:F 39:B 79:-", .fat_from = 39},
        // the dead cylinder 0 holds what DOS sees as cylinder 39: free space;
        // BIG.DAT's sector 34 (0/1/17 to DOS) now lies on 39/1/17
        Case{.name = "Cylinders0And39Exchanged", .files = kTwoFiles, .exchange = 39,
             .failed_lba = {39 * 36 + 18 + 16}, .dead_cylinders = {0},
             .boots = "0:- 39:B 79:-", .fat_from = 39,
             .files_hit = {{"\\BIG.DAT", 5000, {{39, 1, 17}}}}},
        // 360K: data from sector 12, two sectors a cluster: BIG.DAT is 12-21
        Case{.name = "Diskette360K", .kilobytes = 360, .files = {{"BIG.DAT", 5000}},
             .failed_lba = {15}, .boots = "0:B 39:-", .fat_from = 0,
             .files_hit = {{"\\BIG.DAT", 5000, {{0, 1, 7}}}}},
        // 0/1/20 would be sector 37, in BIG.DAT, were tracks 20 sectors
        // long; a request for it failed, but the diskette has no such sector
        Case{.name = "SectorPastTheTrack", .files = kTwoFiles, .failed_chs = {{0, 1, 20}, {80, 0, 1}},
             .boots = "0:B 39:- 79:-", .fat_from = 0, .outside = {{0, 1, 20}, {80, 0, 1}}},
        Case{.name = "NoFileSystem", .failed_lba = {0}, .boots = "0:- 39:- 79:-"},
        // 160K: one head, 8 sectors, data from sector 7, a sector a
        // cluster: BIG.DAT is 7-16; 39 is the last cylinder
        Case{.name = "Diskette160K", .kilobytes = 160, .files = {{"BIG.DAT", 5000}},
             .failed_lba = {9}, .boots = "0:B 39:-", .fat_from = 0,
             .files_hit = {{"\\BIG.DAT", 5000, {{1, 0, 2}}}}},
        // 1.72M, its system area kept on its last cylinder, 81, which
        // changed places with the dead cylinder 0: data from sector 35 (to
        // DOS, 0/1/15), so BIG.DAT's 36 is 0/1/16, on 81/1/16
        Case{.name = "Diskette1720KFromCylinder81", .kilobytes = 1722, .files = kTwoFiles,
             .exchange = 81, .dead_cylinders = {0}, .failed_chs = {{81, 1, 16}},
             .boots = "0:- 39:- 79:- 81:B", .fat_from = 81,
             .files_hit = {{"\\BIG.DAT", 5000, {{81, 1, 16}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RescueReportText, TellsTheTrackForTrkswapAndTheFiles) {
    Case c{.files = kTwoFiles, .exchange = 39, .failed_lba = {39 * 36 + 18 + 16, 1},
           .dead_cylinders = {}};
    testbench::ProgramDir dir;
    std::vector<uint8_t> image = make_diskette(c, dir);
    const emupc::Geometry& g = emupc::diskette_of_size(image.size()).geometry;
    std::string text = pcsim::make_rescue_report(image, failed_of(c, g)).render();
    EXPECT_EQ(text,
              "Rescue report, drive A: (1.44M, 80 cylinders, 2 heads, 18 sectors)\n"
              "  2 sectors failed during the run.\n"
              "  Cylinder  0: no boot sector\n"
              "  Cylinder 39: a boot sector\n"
              "  Cylinder 79: no boot sector\n"
              "  TRKSWAP (track 39) puts cylinder 39's boot sector at track 0.\n"
              "  Files of the FAT on cylinder 39 (read as track 0) that lie on failed sectors:\n"
              "    \\BIG.DAT, 5000 bytes\n"
              "      failed: 39/1/17\n");
}

TEST(RescueReportText, WrapsALongListOfSectors) {
    Case c{.files = {{"LETTERS.TXT", 100}}, .failed_lba = {}, .dead_cylinders = {0}};
    testbench::ProgramDir dir;
    auto image = make_diskette(c, dir);
    const emupc::Geometry& g = emupc::diskette_of_size(image.size()).geometry;
    std::string text = pcsim::make_rescue_report(image, failed_of(c, g)).render();
    std::size_t from = 0, widest = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        widest = std::max(widest, nl - from);
    EXPECT_LE(widest, 80u) << text;
    EXPECT_NE(text.find("\\LETTERS.TXT, 100 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed in the FAT: 0/0/2 0/0/3"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  Failed in the root directory: 0/1/2 0/1/3"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + std::string(32, ' ') + "0/1/10 0/1/11"), std::string::npos) << text;
}

// A read that stopped after one sector names the second; a failed write and
// verify count too; a success, a reset and another drive do not.
TEST(FailedAtDrive, TakesTheSectorEachFailedRequestStoppedAt) {
    auto request = [](uint16_t ax, uint16_t cx, uint16_t dx, uint16_t result_ax, bool carry) {
        emupc::DiskRequest d;
        d.in.ax = ax, d.in.cx = cx, d.in.dx = dx, d.result_ax = result_ax, d.carry = carry;
        return d;
    };
    std::vector<emupc::DiskRequest> log = {
        request(0x0203, 0x0501, 0x0000, 0x1001, true),   // read 5/0/1-3: 5/0/2 fails
        request(0x0201, 0x0301, 0x0100, 0x0001, false),  // read 3/1/1 fine
        request(0x0301, 0x0704, 0x0100, 0x0400, true),   // write 7/1/4 fails
        request(0x0401, 0x0501, 0x0000, 0x1000, true),   // verify 5/0/1 fails
        request(0x0000, 0x0000, 0x0000, 0x8000, true),   // a reset
        request(0x0201, 0x0101, 0x0001, 0x1000, true),   // drive B:
        request(0x0203, 0x0501, 0x0000, 0x1001, true),   // the first again
    };
    std::vector<Chs> want = {{5, 0, 1}, {5, 0, 2}, {7, 1, 4}};
    EXPECT_EQ(pcsim::failed_at_drive(log), want);
}

}  // namespace
