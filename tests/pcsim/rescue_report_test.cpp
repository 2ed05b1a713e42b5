// The rescue report on small diskettes made by mtools (mtools_diskette.hpp
// says where their files lie): which files lie on bad sectors and which
// bytes of them, what a failed FAT or root sector held, which of cylinders
// 0, 39 and 79 hold a boot sector, and how each fact is told apart.
#include "tools/pcsim/rescue_report.hpp"
#include "tools/pcsim/sector_facts.hpp"

#include "mtools_diskette.hpp"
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

// A damaged file as the report has it: each range of its sectors as
// "FIRST[-LAST] FROM-TO D", the places on the drive, the file's bytes and
// the damage: F failed in the run, K known bad before it, R read at another try.
struct ExpectedFile {
    std::string path;
    uint32_t size = 0;
    std::vector<std::string> ranges;
    bool directory = false;
    bool operator==(const ExpectedFile&) const = default;
};

void PrintTo(const ExpectedFile& f, std::ostream* os) {
    *os << f.path << (f.directory ? " (directory)" : "") << ", " << f.size << " bytes:";
    for (const std::string& r : f.ranges) *os << " [" << r << "]";
}

struct Case {
    const char* name;
    int kilobytes = 1440;
    std::vector<testbench::FileToWrite> files;
    uint16_t exchange = 0;  // a cylinder that changes places with 0 after the files are written
    uint16_t copy_0_to = 0;  // a cylinder that cylinder 0 is copied onto after the files are written
    // by the drive's numbering, after any exchange
    std::vector<uint32_t> failed_lba;     // failed in the run, never read
    std::vector<uint32_t> known_lba;      // known bad before the run
    std::vector<uint32_t> recovered_lba;  // failed in the run, then read
    std::vector<uint16_t> dead_cylinders;  // failed in the run
    std::vector<Chs> failed_chs;  // by place, also places the diskette does not have
    // expected
    std::string boots;  // "0:B 39:- 79:-": B a boot sector, F one that does not read, - none
    int track = -1;     // -1: no system area found
    std::vector<ExpectedFile> files_hit;
    std::vector<Chs> boot_hit;
    // "0/0/2 FAT2: \A \B" (the FAT the sector came from, "none" when none
    // reads) and "0/1/2 39: A.TXT" (the cylinder whose copy knows the
    // entries, "none")
    std::vector<std::string> fat_hit, root_hit;
    std::vector<Chs> outside;
};

std::vector<uint8_t> make_diskette(const Case& c, const testbench::ProgramDir& dir) {
    return testbench::mtools_diskette({.kilobytes = c.kilobytes,
                                       .files = c.files,
                                       .exchange = c.exchange,
                                       .copy_0_to = c.copy_0_to},
                                      dir);
}

std::string boots_text(const RescueReport& r) {
    std::string t;
    for (const auto& b : r.boots)
        t += (t.empty() ? "" : " ") + std::to_string(b.cylinder) + ":" +
             (b.boot_sector ? (b.readable ? "B" : "F") : "-");
    return t;
}

// What the case says of each sector, as a run would leave it.
pcsim::SectorFacts facts_of(const Case& c, const emupc::Geometry& g) {
    pcsim::SectorFacts facts(g);
    for (uint32_t lba : c.known_lba) facts.known.add({g.chs_of(lba), {emupc::int13::kCrc, -1}, "known"});
    std::vector<Chs> failed;
    for (uint32_t lba : c.failed_lba) failed.push_back(g.chs_of(lba));
    for (uint16_t cyl : c.dead_cylinders)
        for (uint8_t h = 0; h < g.heads; ++h)
            for (uint8_t s = 1; s <= g.sectors; ++s) failed.push_back({cyl, h, s});
    failed.insert(failed.end(), c.failed_chs.begin(), c.failed_chs.end());
    for (Chs s : failed) {
        if (g.contains(s)) facts.run.set(s, emupc::SectorState::BadSector);
        else facts.outside.push_back(s);
    }
    for (uint32_t lba : c.recovered_lba) facts.run.set(lba, emupc::SectorState::Recovered);
    return facts;
}

std::string range_text(const pcsim::SectorRange& r) {
    std::string t = pcsim::chs_text(r.first);
    if (r.last != r.first) t += "-" + pcsim::chs_text(r.last);
    t += " " + std::to_string(r.from_byte) + "-" + std::to_string(r.to_byte) + " ";
    return t + (r.damage == pcsim::Damage::Failed ? "F" : r.damage == pcsim::Damage::KnownBad ? "K" : "R");
}

std::string words(const std::vector<std::string>& w) {
    std::string t;
    for (const std::string& x : w) t += " " + x;
    return t;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RescueReportTest : public ::testing::TestWithParam<Case> {};

TEST_P(RescueReportTest, NamesWhatLiesOnBadSectors) {
    const Case& c = GetParam();
    testbench::ProgramDir dir;
    std::vector<uint8_t> image = make_diskette(c, dir);
    const emupc::Geometry& g = emupc::diskette_of_size(image.size()).geometry;
    RescueReport r = pcsim::make_rescue_report(image, facts_of(c, g));

    EXPECT_EQ(boots_text(r), c.boots);
    EXPECT_EQ(r.track ? int(*r.track) : -1, c.track);
    EXPECT_EQ(r.bad_boot, c.boot_hit);
    std::vector<std::string> fat, root;
    for (const auto& n : r.fat)
        fat.push_back(pcsim::chs_text(n.on_drive) + " " +
                      (n.read_from ? "FAT" + std::to_string(*n.read_from + 1) : std::string("none")) + ":" +
                      words(n.files));
    for (const auto& n : r.root)
        root.push_back(pcsim::chs_text(n.on_drive) + " " +
                       (n.copy_on ? std::to_string(*n.copy_on) : std::string("none")) + ":" + words(n.entries));
    EXPECT_EQ(fat, c.fat_hit);
    EXPECT_EQ(root, c.root_hit);
    EXPECT_EQ(r.outside, c.outside);
    std::vector<ExpectedFile> got;
    for (const auto& f : r.files) {
        ExpectedFile e{f.path, f.size, {}, f.directory};
        for (const auto& range : f.ranges) e.ranges.push_back(range_text(range));
        got.push_back(e);
    }
    EXPECT_EQ(got, c.files_hit);
}

// LETTERS.TXT takes cluster 2 (sector 33), BIG.DAT clusters 3 to 12 (34-43).
const std::vector<testbench::FileToWrite> kTwoFiles = {{"LETTERS.TXT", 100}, {"BIG.DAT", 5000}};

INSTANTIATE_TEST_SUITE_P(
    Diskettes, RescueReportTest,
    ::testing::Values(
        Case{.name = "Sound", .files = kTwoFiles, .boots = "0:B 39:- 79:-", .track = 0},
        Case{.name = "SectorInsideAFile", .files = kTwoFiles, .failed_lba = {40},
             .boots = "0:B 39:- 79:-", .track = 0,
             .files_hit = {{"\\BIG.DAT", 5000, {"1/0/5 3072-3583 F"}}}},
        // its last sector holds bytes up to the file's end only
        Case{.name = "TheLastSectorOfAFile", .files = kTwoFiles, .failed_lba = {43},
             .boots = "0:B 39:- 79:-", .track = 0,
             .files_hit = {{"\\BIG.DAT", 5000, {"1/0/8 4608-4999 F"}}}},
        // a ddrescue mapfile's bad area, before a run that only read the
        // directory: known, though the run never asked for it
        Case{.name = "KnownBadBeforeTheRun", .files = kTwoFiles, .known_lba = {40, 41, 42},
             .boots = "0:B 39:- 79:-", .track = 0,
             .files_hit = {{"\\BIG.DAT", 5000, {"1/0/5-1/0/7 3072-4607 K"}}}},
        // DOS's read stopped at the first of them: the rest still counts
        Case{.name = "FailedWhereMoreWereKnownBad", .files = kTwoFiles, .failed_lba = {40},
             .known_lba = {40, 41, 42}, .boots = "0:B 39:- 79:-", .track = 0,
             .files_hit = {{"\\BIG.DAT", 5000, {"1/0/5 3072-3583 F", "1/0/6-1/0/7 3584-4607 K"}}}},
        Case{.name = "FailedThenRead", .files = kTwoFiles, .known_lba = {40}, .recovered_lba = {40},
             .boots = "0:B 39:- 79:-", .track = 0,
             .files_hit = {{"\\BIG.DAT", 5000, {"1/0/5 3072-3583 R"}}}},
        Case{.name = "FileInASubdirectory",
             .files = {{"DATA/", 0}, {"DATA/NOTE.TXT", 600}, {"Long name.txt", 10}},
             .failed_lba = {34, 35}, .boots = "0:B 39:- 79:-", .track = 0,
             .files_hit = {{"\\DATA\\NOTE.TXT", 600, {"0/1/17-0/1/18 0-599 F"}}}},
        // DATA's one sector does not read: what it held is lost to DOS
        Case{.name = "ADirectorySector",
             .files = {{"DATA/", 0}, {"DATA/NOTE.TXT", 600}, {"Long name.txt", 10}},
             .failed_lba = {33, 35}, .boots = "0:B 39:- 79:-", .track = 0,
             .files_hit = {{"\\DATA", 0, {"0/1/16 0-511 F"}, true}}},
        Case{.name = "LongNameFile", .files = {{"LETTERS.TXT", 100}, {"Old letters.txt", 700}},
             .failed_lba = {35}, .boots = "0:B 39:- 79:-", .track = 0,
             .files_hit = {{"\\Old letters.txt", 700, {"0/1/18 512-699 F"}}}},
        // C.DAT fills A.DAT's clusters 2-3 (33-34), then 5-6 (36-37) after B.DAT's 4
        Case{.name = "FragmentedFile",
             .files = {{"A.DAT", 1024}, {"B.DAT", 512}, {"-A.DAT", 0}, {"C.DAT", 2048}},
             .failed_lba = {34, 37}, .boots = "0:B 39:- 79:-", .track = 0,
             .files_hit = {{"\\C.DAT", 2048, {"0/1/17 512-1023 F", "1/0/2 1536-2047 F"}}}},
        // FAT 1's first sector holds every chain; FAT 2 reads there. The
        // files stay whole to the report.
        Case{.name = "AFatSector", .files = kTwoFiles, .failed_lba = {1},
             .boots = "0:B 39:- 79:-", .track = 0, .fat_hit = {"0/0/2 FAT2: \\LETTERS.TXT \\BIG.DAT"}},
        // both copies of it fail: the chains are what the image's bytes say
        Case{.name = "AFatSectorInBothCopies", .files = kTwoFiles, .failed_lba = {1, 10},
             .boots = "0:B 39:- 79:-", .track = 0,
             .fat_hit = {"0/0/2 none: \\LETTERS.TXT \\BIG.DAT", "0/0/11 none: \\LETTERS.TXT \\BIG.DAT"}},
        // the root's first sector held both entries, and no copy knows them
        Case{.name = "ARootSector", .files = kTwoFiles, .failed_lba = {19},
             .boots = "0:B 39:- 79:-", .track = 0, .root_hit = {"0/1/2 none:"}},
        // a copy of the system area on 39 knows the root's entries: the
        // files are still named, and those on bad sectors found
        Case{.name = "ARootSectorThatACopyKnows", .files = kTwoFiles, .copy_0_to = 39,
             .failed_lba = {19, 40}, .boots = "0:B 39:B 79:-", .track = 0,
             .files_hit = {{"\\BIG.DAT", 5000, {"1/0/5 3072-3583 F"}}},
             .root_hit = {"0/1/2 39: LETTERS.TXT BIG.DAT"}},
        Case{.name = "BootSectorFailed", .files = kTwoFiles, .failed_lba = {0},
             .boots = "0:F 39:- 79:-", .track = 0, .boot_hit = {{0, 0, 1}}},
        // track 0 was copied to 39 before its boot sector failed: the copy
        // is the way, as TRKSWAP 39 shows it
        Case{.name = "BootSectorFailedWithACopyOn39", .files = kTwoFiles, .copy_0_to = 39,
             .failed_lba = {0}, .boots = "0:F 39:B 79:-", .track = 39},
        // the same when the image records it bad and the run never asked
        // for it (TRKSWAP sent DOS to 39 from the start)
        Case{.name = "BootSectorKnownBadWithACopyOn39", .files = kTwoFiles, .copy_0_to = 39,
             .known_lba = {0}, .boots = "0:F 39:B 79:-", .track = 39},
        // the dead cylinder 0 holds what DOS sees as cylinder 39: free space;
        // BIG.DAT's sector 34 (0/1/17 to DOS) now lies on 39/1/17
        Case{.name = "Cylinders0And39Exchanged", .files = kTwoFiles, .exchange = 39,
             .failed_lba = {39 * 36 + 18 + 16}, .dead_cylinders = {0},
             .boots = "0:- 39:B 79:-", .track = 39,
             .files_hit = {{"\\BIG.DAT", 5000, {"39/1/17 0-511 F"}}}},
        // 360K: data from sector 12, two sectors a cluster: BIG.DAT is 12-21
        Case{.name = "Diskette360K", .kilobytes = 360, .files = {{"BIG.DAT", 5000}},
             .failed_lba = {15}, .boots = "0:B 39:-", .track = 0,
             .files_hit = {{"\\BIG.DAT", 5000, {"0/1/7 1536-2047 F"}}}},
        // 0/1/20 would be sector 37, in BIG.DAT, were tracks 20 sectors
        // long; a request for it failed, but the diskette has no such sector
        Case{.name = "SectorPastTheTrack", .files = kTwoFiles, .failed_chs = {{0, 1, 20}, {80, 0, 1}},
             .boots = "0:B 39:- 79:-", .track = 0, .outside = {{0, 1, 20}, {80, 0, 1}}},
        Case{.name = "NoFileSystem", .failed_lba = {0}, .boots = "0:- 39:- 79:-"},
        // 160K: one head, 8 sectors, data from sector 7, a sector a
        // cluster: BIG.DAT is 7-16; 39 is the last cylinder
        Case{.name = "Diskette160K", .kilobytes = 160, .files = {{"BIG.DAT", 5000}},
             .failed_lba = {9}, .boots = "0:B 39:-", .track = 0,
             .files_hit = {{"\\BIG.DAT", 5000, {"1/0/2 1024-1535 F"}}}},
        // 1.72M, its system area kept on its last cylinder, 81, which
        // changed places with the dead cylinder 0: data from sector 35 (to
        // DOS, 0/1/15), so BIG.DAT's 36 is 0/1/16, on 81/1/16
        Case{.name = "Diskette1720KFromCylinder81", .kilobytes = 1722, .files = kTwoFiles,
             .exchange = 81, .dead_cylinders = {0}, .failed_chs = {{81, 1, 16}},
             .boots = "0:- 39:- 79:- 81:B", .track = 81,
             .files_hit = {{"\\BIG.DAT", 5000, {"81/1/16 0-511 F"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RescueReportText, TellsTheTrackForTrkswapAndTheFiles) {
    // 0/0/2 on the drive is DOS's 39/0/2, free space through TRKSWAP
    Case c{.files = kTwoFiles, .exchange = 39, .failed_lba = {39 * 36 + 18 + 16, 1}};
    testbench::ProgramDir dir;
    std::vector<uint8_t> image = make_diskette(c, dir);
    const emupc::Geometry& g = emupc::diskette_of_size(image.size()).geometry;
    std::string text = pcsim::make_rescue_report(image, facts_of(c, g)).render();
    EXPECT_EQ(text,
              "Rescue report, drive A: (1.44M, 80 cylinders, 2 heads, 18 sectors)\n"
              "  2 sectors failed during the run.\n"
              "  Cylinder  0: no boot sector\n"
              "  Cylinder 39: a boot sector\n"
              "  Cylinder 79: no boot sector\n"
              "  TRKSWAP (track 39) puts cylinder 39's boot sector at track 0.\n"
              "  Through TRKSWAP, what DOS asks for on cylinder 0 the drive reads on 39, and\n"
              "    the other way round: such a sector is named as the drive holds it, then as\n"
              "    DOS asks for it (DOS: C/H/S).\n"
              "  Files of the FAT on cylinder 39 (read as track 0) on bad sectors:\n"
              "    \\BIG.DAT, 5000 bytes\n"
              "      39/1/17 (DOS: 0/1/17), bytes 0 to 511: failed during the run\n");
}

TEST(RescueReportText, TellsTheSourcesAndARecoveredFileApart) {
    Case c{.files = kTwoFiles, .failed_lba = {40}, .known_lba = {40, 41}, .recovered_lba = {33}};
    testbench::ProgramDir dir;
    std::vector<uint8_t> image = make_diskette(c, dir);
    const emupc::Geometry& g = emupc::diskette_of_size(image.size()).geometry;
    pcsim::SectorFacts facts = facts_of(c, g);
    facts.known.add({{79, 1, 18}, {emupc::int13::kCrc, -1}, "map:3", emupc::FaultSource::Mapfile});
    std::string text = pcsim::make_rescue_report(image, facts).render();
    EXPECT_EQ(text,
              "Rescue report, drive A: (1.44M, 80 cylinders, 2 heads, 18 sectors)\n"
              "  Known bad before the run: 3 sectors (the ddrescue mapfile's: 1, faults given:\n"
              "    2).\n"
              "  1 sector failed during the run, known bad before it.\n"
              "  1 sector failed, then read at another try: 0/1/16\n"
              "  Cylinder  0: a boot sector\n"
              "  Cylinder 39: no boot sector\n"
              "  Cylinder 79: no boot sector\n"
              "  DOS finds the boot sector on track 0: TRKSWAP is not needed.\n"
              "  Files of the FAT on track 0 on bad sectors:\n"
              "    \\LETTERS.TXT, 100 bytes: whole, every sector of it that failed read at\n"
              "      another try\n"
              "      0/1/16, bytes 0 to 99: failed, then read at another try: its data came\n"
              "        through\n"
              "    \\BIG.DAT, 5000 bytes\n"
              "      1/0/5, bytes 3072 to 3583: failed during the run\n"
              "      1/0/6, bytes 3584 to 4095: known bad before the run, not read in it\n");
}

TEST(RescueReportText, WrapsALongListOfSectors) {
    Case c{.files = {{"LETTERS.TXT", 100}}, .dead_cylinders = {0}};
    testbench::ProgramDir dir;
    auto image = make_diskette(c, dir);
    const emupc::Geometry& g = emupc::diskette_of_size(image.size()).geometry;
    std::string text = pcsim::make_rescue_report(image, facts_of(c, g)).render();
    std::size_t from = 0, widest = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        widest = std::max(widest, nl - from);
    EXPECT_LE(widest, 80u) << text;
    EXPECT_NE(text.find("Failed in the FAT: 0/0/2 0/0/3"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  Failed in the root directory: 0/1/2 0/1/3"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + std::string(32, ' ') + "0/1/10 0/1/11"), std::string::npos) << text;
}

// A read that stopped after one sector names the second; a failed write and
// verify count too; a success, a reset and another drive do not. A sector
// that failed and read at another try is recovered; one past the track is
// a request for a sector the diskette does not have.
TEST(FactsOfRun, TakeTheSectorEachRequestStoppedAtAndWhatRead) {
    auto request = [](uint16_t ax, uint16_t cx, uint16_t dx, uint16_t result_ax, bool carry) {
        emupc::DiskRequest d;
        d.in.ax = ax, d.in.cx = cx, d.in.dx = dx, d.result_ax = result_ax, d.carry = carry;
        return d;
    };
    std::vector<emupc::DiskRequest> log = {
        request(0x0203, 0x0501, 0x0000, 0x1001, true),   // read 5/0/1-3: 5/0/2 fails
        request(0x0201, 0x0301, 0x0100, 0x0001, false),  // read 3/1/1 fine
        request(0x0301, 0x0704, 0x0100, 0x0400, true),   // write 7/1/4 fails
        request(0x0401, 0x0601, 0x0000, 0x1000, true),   // verify 6/0/1 fails
        request(0x0000, 0x0000, 0x0000, 0x8000, true),   // a reset
        request(0x0201, 0x0101, 0x0001, 0x1000, true),   // drive B:
        request(0x0201, 0x0502, 0x0000, 0x0001, false),  // 5/0/2 reads at last
        request(0x0201, 0x0813, 0x0000, 0x0400, true),   // 8/0/19, past the track
    };
    const emupc::Geometry g{80, 2, 18};
    pcsim::SectorFacts facts = pcsim::facts_of_run(g, {}, log);
    using emupc::SectorState;
    EXPECT_EQ(facts.run.at(Chs{5, 0, 1}), SectorState::Finished);
    EXPECT_EQ(facts.run.at(Chs{5, 0, 2}), SectorState::Recovered);
    EXPECT_EQ(facts.run.at(Chs{5, 0, 3}), SectorState::NonTried);
    EXPECT_EQ(facts.run.at(Chs{3, 1, 1}), SectorState::Finished);
    EXPECT_EQ(facts.run.at(Chs{7, 1, 4}), SectorState::BadSector);
    EXPECT_EQ(facts.run.at(Chs{6, 0, 1}), SectorState::BadSector);
    EXPECT_EQ(facts.run.at(Chs{0, 0, 1}), SectorState::NonTried);
    EXPECT_EQ(facts.outside, (std::vector<Chs>{{8, 0, 19}}));
}

}  // namespace
