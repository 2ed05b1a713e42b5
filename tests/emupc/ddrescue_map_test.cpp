// GNU ddrescue's mapfile in and out: which sectors a mapfile leaves
// unread, state by state and block edge by block edge, and what a run's
// drive log makes of each sector in the mapfile pcsim writes.
#include "emupc/ddrescue_map.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

using namespace emupc;
namespace fs = std::filesystem;

namespace {

const Geometry k720K{80, 2, 9};  // 1440 sectors, 737,280 bytes

class MapFile {
public:
    explicit MapFile(const std::string& text) {
        char name[] = "/tmp/ddrescuemap.XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        path_ = name;
        std::ofstream(path_) << text;
    }
    ~MapFile() { fs::remove(path_); }
    MapFile(const MapFile&) = delete;
    MapFile& operator=(const MapFile&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The sector numbers that a mapfile leaves failing, blank-separated.
std::string failing(const std::string& text) {
    MapFile f(text);
    std::string t;
    FaultMap map = read_ddrescue_map(f.path(), k720K);
    for (const FaultEntry& e : map.entries())
        t += std::to_string(k720K.index_of(e.at)) + " ";
    return t;
}

TEST(DdrescueMapIn, EverySectorNotFinishedFails) {
    struct Case {
        const char* what;
        std::string blocks;  // after the status line
        std::string failing;
    };
    const Case cases[] = {
        {"all finished", "0x0 0xB4000 +\n", ""},
        // ddrescue's five states: all but finished leave the sector unread
        {"non-tried", "0x0 0x1400 +\n0x1400 0x200 ?\n0x1600 0xB2A00 +\n", "10 "},
        {"bad sector", "0x0 0x1400 +\n0x1400 0x400 -\n0x1800 0xB2800 +\n", "10 11 "},
        {"non-trimmed and non-scraped", "0x0 0x200 *\n0x200 0x200 /\n0x400 0xB3C00 +\n", "0 1 "},
        // a block that ends or begins inside a sector leaves it unread
        {"a bad block inside a sector", "0x0 0x1500 +\n0x1500 0x10 -\n0x1510 0xB2AF0 +\n", "10 "},
        {"a gap between blocks", "0x0 0x1400 +\n0x1600 0xB2A00 +\n", "10 "},
        {"the last sector touched by no block", "0x0 0xB3E00 +\n", "1439 "},
        {"a block that ends at the diskette's last byte", "0x0 0xB3E00 +\n0xB3E00 0x200 -\n", "1439 "},
        {"an empty block", "0x0 0xB4000 +\n0x1400 0x0 -\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failing("# Mapfile\n0x00000000 + 1\n" + c.blocks), c.failing);
    }
}

TEST(DdrescueMapIn, RefusesWhatIsNotAMapfileOfThisDiskette) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // after the file's name
    };
    const Case cases[] = {
        {"one sector past the diskette", "0x0 + 1\n0x0 0xB4000 +\n0xB4000 0x200 -\n",
         ":3: the block reaches past the diskette's 737280 bytes"},
        {"a block that runs one byte past the end", "0x0 + 1\n0x0 0xB4001 +\n",
         ":2: the block reaches past the diskette's 737280 bytes"},
        {"a block whose size wraps", "0x0 + 1\n0x200 0xFFFFFFFFFFFFFF00 -\n",
         ":2: the block reaches past the diskette's 737280 bytes"},
        {"a status ddrescue has not", "0x0 + 1\n0x0 0xB4000 x\n", ":2: not a ddrescue block line (pos size status)"},
        {"no status line", "# only a comment\n", ": no ddrescue status line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapFile f(c.text);
        try {
            read_ddrescue_map(f.path(), k720K);
            ADD_FAILURE() << "taken";
        } catch (const FaultMapError& e) {
            EXPECT_EQ(std::string(e.what()), f.path().string() + c.error);
        }
    }
}

DiskRequest request(uint8_t function, uint8_t count, Chs at, uint16_t result_ax, bool carry) {
    DiskRequest d;
    d.in.ax = uint16_t(function << 8 | count);
    int13::set_chs(d.in, at);
    d.result_ax = result_ax;
    d.carry = carry;
    return d;
}

// The block lines of a mapfile that pcsim writes, and its status line.
struct Written {
    std::string status;  // the status line's state
    std::vector<std::string> blocks;
};

Written written(const std::vector<DiskRequest>& log) {
    std::string text = ddrescue_mapfile(sector_outcomes(log, k720K), "test");
    std::istringstream lines(text);
    Written w;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#")) continue;
        std::istringstream words(line);
        std::string pos, size, status;
        words >> pos >> size >> status;
        if (size.size() == 1) w.status = size;  // "pos status pass"
        else w.blocks.push_back(pos + " " + size + " " + status);
    }
    return w;
}

// A sector is finished once read or verified, bad when it failed at the
// drive (CRC, not found, no address mark) and never read, untried
// otherwise; a timeout says nothing of the sector. The run is finished
// only when no sector is left untried.
TEST(DdrescueMapOut, SaysWhatTheRunLearntOfEachSector) {
    using namespace int13;
    std::vector<DiskRequest> every;
    for (uint16_t c = 0; c < 80; ++c)
        for (uint8_t h = 0; h < 2; ++h) every.push_back(request(kRead, 9, {c, h, 1}, 9, false));
    struct Case {
        const char* what;
        std::vector<DiskRequest> log;
        Written want;
    };
    auto plus = [&](std::vector<DiskRequest> extra) {
        std::vector<DiskRequest> log = extra;
        log.insert(log.end(), every.begin(), every.end());
        return log;
    };
    const Case cases[] = {
        {"every sector read", every, {"+", {"0x00000000 0x000B4000 +"}}},
        {"nothing asked", {}, {"?", {"0x00000000 0x000B4000 ?"}}},
        {"a read that stopped at a sector with no address mark, then a track of another head",
         {request(kRead, 3, {0, 0, 1}, kAddressMark << 8 | 1, true),
          request(kVerify, 9, {0, 1, 1}, 9, false)},
         {"?",
          {"0x00000000 0x00000200 +", "0x00000200 0x00000200 -", "0x00000400 0x00000E00 ?",
           "0x00001200 0x00001200 +", "0x00002400 0x000B1C00 ?"}}},
        {"sectors not found and with a CRC error, and the rest of the diskette read",
         [&] {
             std::vector<DiskRequest> log = every;
             log[10] = request(kRead, 2, {5, 0, 1}, 2, false);  // 5/0/3 and 5/0/4 not
             log.push_back(request(kRead, 5, {5, 0, 5}, 5, false));
             log.push_back(request(kRead, 1, {5, 0, 3}, kNotFound << 8, true));
             log.push_back(request(kRead, 1, {5, 0, 4}, kCrc << 8, true));
             return log;
         }(),
         {"+", {"0x00000000 0x0000B800 +", "0x0000B800 0x00000400 -", "0x0000BC00 0x000A8400 +"}}},
        {"a timeout", {request(kRead, 1, {0, 0, 1}, kTimeout << 8, true)},
         {"?", {"0x00000000 0x000B4000 ?"}}},
        {"a write is no read", {request(kWrite, 1, {0, 0, 1}, 1, false)},
         {"?", {"0x00000000 0x000B4000 ?"}}},
        {"a request of drive B:",
         [&] {
             DiskRequest b = request(kRead, 9, {0, 0, 1}, 9, false);
             b.in.dx = 0x0001;
             return std::vector<DiskRequest>{b};
         }(),
         {"?", {"0x00000000 0x000B4000 ?"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Written w = written(c.log);
        EXPECT_EQ(w.status, c.want.status);
        EXPECT_EQ(w.blocks, c.want.blocks);
    }
    // A sector that failed before a later read got it is finished; one that
    // failed after it read stays finished.
    Written later = written(plus({request(kRead, 1, {5, 0, 3}, kCrc << 8, true)}));
    EXPECT_EQ(later.blocks, std::vector<std::string>{"0x00000000 0x000B4000 +"});
    std::vector<DiskRequest> after = every;
    after.push_back(request(kRead, 1, {5, 0, 3}, kCrc << 8, true));
    EXPECT_EQ(written(after).blocks, std::vector<std::string>{"0x00000000 0x000B4000 +"});
}

// A sector that a filter answered from memory never reached the drive:
// the mapfile has it untried, in ddrescue's own states only.
TEST(DdrescueMapOut, ASectorAnsweredFromMemoryIsUntried) {
    SectorStates states(k720K);
    for (uint32_t i = 0; i < states.size(); ++i) states.set(i, SectorState::Finished);
    states.set(Chs{5, 0, 3}, SectorState::FromMemory);
    std::string text = ddrescue_mapfile(states, "test");
    EXPECT_NE(text.find("0x00000000     ?               1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0x0000B800  0x00000200  ?\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('M'), text.find("Mapfile")) << text;
}

// A sector that failed and never read is bad in what pcsim writes, and
// fails again when that mapfile is read back; the rest reads.
TEST(DdrescueMapOut, ReadsBackAsTheSameBadSectors) {
    using namespace int13;
    std::vector<DiskRequest> log;
    for (uint16_t c = 0; c < 80; ++c)
        for (uint8_t h = 0; h < 2; ++h) log.push_back(request(kRead, 9, {c, h, 1}, 9, false));
    log[11] = request(kRead, 9, {5, 1, 1}, kAddressMark << 8 | 4, true);
    MapFile f(ddrescue_mapfile(sector_outcomes(log, k720K), "test"));
    FaultMap back = read_ddrescue_map(f.path(), k720K);
    // 5/1/5 failed; 5/1/6 to 5/1/9 were never asked again
    std::string want;
    for (uint8_t s = 5; s <= 9; ++s) want += std::to_string(k720K.index_of({5, 1, s})) + " ";
    std::string got;
    for (const FaultEntry& e : back.entries()) got += std::to_string(k720K.index_of(e.at)) + " ";
    EXPECT_EQ(got, want);
}

}  // namespace
