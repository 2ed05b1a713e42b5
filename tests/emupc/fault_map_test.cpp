// The one fault-map type: a fault as pcsim's -f takes it, a fault map file
// with its errors named by file and line, a sector given twice, and the
// request log BADSECT writes.
#include "emupc/fault_map.hpp"
#include "emupc/request_log.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace emupc;
namespace fs = std::filesystem;

namespace {

// A file of `text` in a fresh temporary folder, removed with it.
class TempFile {
public:
    // mkdtemp fills in the X's in place, so `dir` has to be a writable local array; `dir_` takes
    // its own copy of the result before the array goes away. Binary mode keeps CR LF and zero
    // bytes as the test gives them. The stream is a temporary, so the file is flushed and closed
    // before the constructor returns and a reader sees all of it.
    TempFile(const std::string& name, const std::string& text) {
        char dir[] = "/tmp/faultmap.XXXXXX";
        dir_ = mkdtemp(dir);
        path_ = dir_ / name;
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { fs::remove_all(dir_); }
    // Copying is barred because each copy's destructor would remove the same folder, the first one
    // while the other still uses it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path dir_, path_;
};

// What one fault text C/H/S:ST[:N] must parse to. `failures` is -1 when the text has no N.
struct ParseCase {
    const char* name;
    const char* text;
    Chs at;
    uint8_t status;
    int failures;
};
// Lets GoogleTest print a failing case by its name; it is found by argument lookup, so it must
// stay in the namespace of ParseCase.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.name; }

class FaultParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FaultParse, GivesTheSectorItsStatusAndCount) {
    const ParseCase& c = GetParam();
    FaultEntry f = FaultMap::parse(c.text, "here");
    EXPECT_EQ(f.at, c.at);
    EXPECT_EQ(f.fault.status, c.status);
    EXPECT_EQ(f.fault.failures, c.failures);
    EXPECT_EQ(f.origin, "here");
}

// The status is read as hex in either case and the count as decimal: in "1023/255/63:1:65535" each
// of C, H, S and N is at its highest accepted value.
INSTANTIATE_TEST_SUITE_P(
    FaultMap, FaultParse,
    ::testing::Values(ParseCase{"Always", "5/1/3:10", {5, 1, 3}, 0x10, -1},
                      ParseCase{"Counted", "0/0/1:4:3", {0, 0, 1}, 0x04, 3},
                      ParseCase{"HexStatus", "79/1/18:fF", {79, 1, 18}, 0xFF, -1},
                      ParseCase{"Limits", "1023/255/63:1:65535", {1023, 255, 63}, 0x01, 65535}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    const char* text;
    const char* message;
};
std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }

class FaultRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The whole message is compared, so a change of wording in the parser has to be made here too. The
// origin passed in, "map.flt:7", comes back as its prefix.
TEST_P(FaultRefusal, NamesWhereAndWhy) {
    const RefusalCase& c = GetParam();
    try {
        FaultMap::parse(c.text, "map.flt:7");
        FAIL() << c.text << " was taken";
    } catch (const FaultMapError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

// Which message comes depends on the field at fault: stray text in the status ("10x") is reported
// as a bad status, but in the count ("2x") as a bad form. Zeros are well formed and fail only the
// range check.
INSTANTIATE_TEST_SUITE_P(
    FaultMap, FaultRefusal,
    ::testing::Values(
        RefusalCase{"NoStatus", "5/1/3",
                    "map.flt:7: bad fault \"5/1/3\": expected C/H/S:ST[:N], nothing after it"},
        RefusalCase{"TrailingText", "5/1/3:10x",
                    "map.flt:7: bad fault \"5/1/3:10x\": \"10x\" is not a status in hex (01 to FF)"},
        RefusalCase{"StatusNotHex", "1/1/1:zz",
                    "map.flt:7: bad fault \"1/1/1:zz\": \"zz\" is not a status in hex (01 to FF)"},
        RefusalCase{"TextAfterTheCount", "1/1/1:10:2x",
                    "map.flt:7: bad fault \"1/1/1:10:2x\": expected C/H/S:ST[:N], nothing after it"},
        RefusalCase{"SectorZero", "5/1/0:10",
                    "map.flt:7: fault \"5/1/0:10\" is out of range (C 0-1023, H 0-255, S 1-63, "
                    "ST 01-FF, N 1-65535)"},
        RefusalCase{"CountZero", "5/1/1:10:0",
                    "map.flt:7: fault \"5/1/1:10:0\" is out of range (C 0-1023, H 0-255, S 1-63, "
                    "ST 01-FF, N 1-65535)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FaultMapFile, ReadsEveryFaultWithItsLine) {
    TempFile f("F.MAP", "\xEF\xBB\xBF# two bad sectors\r\n5/0/4:10\r\n\r\n5/1/3:04 6/0/1:02:2 # x\r\n");
    FaultMap map = FaultMap::read_file(f.path());
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.entries()[0].at, (Chs{5, 0, 4}));
    EXPECT_EQ(map.entries()[0].origin, f.path().string() + ":2");
    EXPECT_EQ(map.entries()[1].fault.status, 0x04);
    EXPECT_EQ(map.entries()[2].origin, f.path().string() + ":4");
    EXPECT_EQ(map.entries()[2].fault.failures, 2);
}

TEST(FaultMapFile, AnErrorNamesTheFileAndTheLine) {
    TempFile f("F.MAP", "5/0/4:10\n# fine\n5/0/5:1G\n");
    try {
        FaultMap::read_file(f.path());
        FAIL() << "a bad line was taken";
    } catch (const FaultMapError& e) {
        EXPECT_EQ(std::string(e.what()), f.path().string() +
                                             ":3: bad fault \"5/0/5:1G\": \"1G\" is not a status in "
                                             "hex (01 to FF)");
    }
}

// The status plays no part in what counts as a duplicate: 10 and 02 for sector 5/0/4 still clash.
// The later line leads the message and the first is cited.
TEST(FaultMapFile, ASectorGivenTwiceIsRefusedWithBothLines) {
    TempFile f("F.MAP", "5/0/4:10\n6/0/1:04\n\n5/0/4:02\n");
    try {
        FaultMap::read_file(f.path());
        FAIL() << "a sector given twice was taken";
    } catch (const FaultMapError& e) {
        EXPECT_EQ(std::string(e.what()), f.path().string() + ":4: sector 5/0/4 is given twice, first at " +
                                             f.path().string() + ":1");
    }
}

// The refused add comes first; set then replaces status and origin together, leaving one entry.
TEST(FaultMapFile, SetOverridesWhereAddRefuses) {
    FaultMap map;
    map.add(FaultMap::parse("1/0/1:10", "image"));
    EXPECT_THROW(map.add(FaultMap::parse("1/0/1:04", "-f")), FaultMapError);
    map.set(FaultMap::parse("1/0/1:04", "-f"));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.find({1, 0, 1})->fault.status, 0x04);
    EXPECT_EQ(map.find({1, 0, 1})->origin, "-f");
}

// A record is six bytes, three little-endian words: 06 02 gives AX=0206h. The length 12 is passed
// explicitly because the data holds zero bytes, which would end a plain C string early.
TEST(RequestLog, ReadsEachRecordAsAXCXDX) {
    // Two requests: a read of 6 sectors at 5/0/1, a verify of 4 at 5/1/2.
    TempFile f("L.BIN", std::string("\x06\x02\x01\x05\x00\x00\x04\x04\x02\x05\x00\x01", 12));
    auto log = read_request_log(f.path());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].ax, 0x0206);
    EXPECT_EQ(log[1].cx, 0x0502);
    EXPECT_EQ(log[1].dx, 0x0100);
    // The text is AH, AL, then CH/DH/CL: CX=0502h with DX=0100h gives 5/1/2.
    EXPECT_EQ(describe_request(log[0]), "02 6 5/0/1");
    EXPECT_EQ(describe_request(log[1]), "04 4 5/1/2");
}

// Seven bytes are one whole record and one byte over; the log is refused outright instead of
// giving the record that is complete.
TEST(RequestLog, RefusesALogOfBrokenRecords) {
    TempFile f("L.BIN", std::string(7, '\0'));
    EXPECT_THROW(read_request_log(f.path()), std::runtime_error);
}

}  // namespace
