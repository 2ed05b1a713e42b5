// TRKSWAP on every PC diskette format, in the emulated PC: a diskette whose
// cylinder 0 no longer reads, its boot sector, FAT and root kept on another
// cylinder (39, or the last one of the diskette: 79 on 720K and DMF, 81 on
// 1.72M) that changed places with 0. With TRKSWAP installed for that track,
// the diskette read through INT 13h track by track, as DOS sees it, holds
// every file byte for byte, and the track that now leads to the dead
// cylinder fails.
#include "trkswap_in_memory.hpp"
#include "support/program_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace trkswaptest {
namespace {

using emupc::Chs;
using emupc::Geometry;
using emupc::kSectorBytes;
constexpr uint32_t kBuffer = 0x30200;  // ES:BX of testbench::disk_request

struct FormatStory {
    const char* name;
    uint32_t bytes;
    uint16_t track;  // where the system area is kept
};
std::ostream& operator<<(std::ostream& os, const FormatStory& s) { return os << s.name; }

void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Formats : public ::testing::TestWithParam<FormatStory> {};

TEST_P(Formats, TrkswapBringsBackEveryFileFromTheTrackThatHoldsTheSystemArea) {
    const FormatStory& story = GetParam();
    const Geometry& g = emupc::diskette_of_size(story.bytes).geometry;
    testbench::ProgramDir dir;
    std::string img = (dir.path() / "disk.img").string();
    sh("head -c " + std::to_string(story.bytes) + " /dev/zero > " + img);
    sh("mformat -i " + img + " -t " + std::to_string(g.cylinders) + " -h " + std::to_string(g.heads) +
       " -s " + std::to_string(g.sectors) + " -v RESCUE ::");
    {
        std::ofstream(dir.path() / "LETTERS.TXT") << "Letters from the old diskette.\r\n";
        std::ofstream numbers(dir.path() / "NUMBERS.TXT");
        for (int i = 1; i <= 3000; ++i) numbers << i << "\r\n";  // 16,893 bytes
    }
    sh("mcopy -i " + img + " " + (dir.path() / "LETTERS.TXT").string() + " " +
       (dir.path() / "NUMBERS.TXT").string() + " ::");
    std::vector<uint8_t> sound = read_file(img);
    ASSERT_EQ(sound.size(), story.bytes);

    // The damaged diskette: cylinders 0 and the track changed places, and
    // every sector of the cylinder now at 0 fails.
    std::vector<uint8_t> damaged = sound;
    std::size_t cylinder = g.cylinder_sectors() * kSectorBytes;
    std::swap_ranges(damaged.begin(), damaged.begin() + std::ptrdiff_t(cylinder),
                     damaged.begin() + std::ptrdiff_t(story.track * cylinder));
    auto m = testbench::make_machine();
    m->floppy().mount(damaged);
    for (uint8_t h = 0; h < g.heads; ++h)
        for (uint8_t s = 1; s <= g.sectors; ++s) m->floppy().inject({0, h, s}, {int13::kCrc, -1});

    std::string command = story.track == kDefaultTrack ? "TRKSWAP" : "TRKSWAP " + std::to_string(story.track);
    emupc::RunResult r = m->run(command);
    ASSERT_NE(r.output.find("Installed successfully."), std::string::npos) << r.output;

    // The diskette as DOS reads it, a track at a time through INT 13h.
    std::vector<uint8_t> seen(story.bytes, 0);
    for (uint16_t c = 0; c < g.cylinders; ++c)
        for (uint8_t h = 0; h < g.heads; ++h) {
            emupc::CallResult read =
                m->call(int13::kVector, testbench::disk_request(int13::kRead, g.sectors, Chs{c, h, 1}, 0));
            if (c == story.track) {
                EXPECT_TRUE(read.regs.carry()) << "cylinder " << c << " leads to the dead cylinder 0";
                continue;
            }
            ASSERT_FALSE(read.regs.carry()) << "cylinder " << c << ", head " << int(h);
            std::vector<uint8_t> track = m->memory().read(kBuffer, g.sectors * kSectorBytes);
            std::copy(track.begin(), track.end(),
                      seen.begin() + std::ptrdiff_t(g.index_of({c, h, 1}) * kSectorBytes));
        }
    EXPECT_TRUE(std::equal(seen.begin(), seen.begin() + std::ptrdiff_t(cylinder), sound.begin()))
        << "track 0 as DOS reads it is not the system area";
    std::string view = (dir.path() / "view.img").string();
    std::ofstream(view, std::ios::binary)
        .write(reinterpret_cast<const char*>(seen.data()), std::streamsize(seen.size()));
    for (const char* file : {"LETTERS.TXT", "NUMBERS.TXT"}) {
        std::filesystem::path got = dir.path() / ("got-" + std::string(file));
        sh("mcopy -n -i " + view + " ::" + file + " " + got.string());
        EXPECT_TRUE(read_file(got) == read_file(dir.path() / file)) << file << " came back changed";
    }
}

INSTANTIATE_TEST_SUITE_P(TrkswapStory, Formats,
                         ::testing::Values(FormatStory{"F160K", 163'840, 39},
                                           FormatStory{"F180K", 184'320, 39},
                                           FormatStory{"F320K", 327'680, 39},
                                           FormatStory{"F360K", 368'640, 39},
                                           FormatStory{"F720K", 737'280, 79},
                                           FormatStory{"F1200K", 1'228'800, 39},
                                           FormatStory{"F1440K", 1'474'560, 39},
                                           FormatStory{"Dmf1680K", 1'720'320, 79},
                                           FormatStory{"F1720K", 1'763'328, 81},
                                           FormatStory{"F2880K", 2'949'120, 39}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trkswaptest
