// The multiplex protocol of a resident copy (MUXINT2F) and the multiplex
// scan with which every run finds a free number and the copies resident.
#include "trkswap_in_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

namespace trkswaptest {
namespace {

using emupc::HostCall;
using testbench::kDataRegisters;
using testbench::kFrameFlagBits;
using testbench::same_registers;
namespace flag = emupc::flag;

// Every register set, so that each one is seen to come back or to change.
Registers mux_call(uint8_t number, uint8_t function) {
    Registers r;
    r.ax = uint16_t(number << 8 | function);
    // The step gives each register its own value (BX 1111h, CX 2222h, DX 3333h and so on up to ES
    // 8888h), so a swapped pair shows up as well as a lost one. AX is not among them and keeps
    // number and function.
    mark_registers(r, 0x1111, 0x1111);
    // Bit 1 of FLAGS is fixed at 1 on the x86. IF and DF go in set so that the pass-on test can
    // tell what an INT clears from what it leaves.
    r.flags = 0x0002 | flag::CF | flag::ZF | flag::DF | flag::IF;
    return r;
}

// Installs TRKSWAP, then puts a recording handler behind the resident copy, so that a test can
// tell a call the copy answered (passed_on 0) from one it handed down the chain.
class ResidentMux : public ::testing::Test {
protected:
    ResidentMux() : m(testbench::make_machine()), map(testbench::program_map("TRKSWAP")) {
        auto r = m->run("TRKSWAP");
        EXPECT_EQ(r.end, emupc::EndKind::Resident);
        seg = copy_of_run(*m, map, r).seg;
        // A previous INT 2Fh handler that shows what reaches it.
        Copy copy{*m, map, seg};
        // The handler goes into the copy's own chain pointer, not into the vector, where it would
        // sit in front of the copy. This has to follow the install, which fills PREVINT2F itself.
        copy.set_far("PREVINT2F", m->host_handler([this](HostCall& c) {
            ++passed_on;
            // Taken before the answer below overwrites AL, BX and the flags.
            seen = c.regs;
            entry_flags = c.entry_flags;
            returns_to = c.return_address;
            c.regs.set_al(0x77);
            c.regs.bx = 0xABCD;
            c.regs.flags = 0x0002 | flag::OF;
        }));
    }
    // Holds references to the machine and the map of this fixture, so it must not outlive them.
    Copy copy() { return {*m, map, seg}; }

    std::unique_ptr<Machine> m;
    SymbolMap map;
    uint16_t seg = 0;
    int passed_on = 0;
    Registers seen;
    uint16_t entry_flags = 0;
    FarPtr returns_to;
};

TEST_F(ResidentMux, InstallCheckPointsIntoTheResidentBlock) {
    ASSERT_EQ(copy().byte("MUXID"), dos::mux::kFirstId);
    Registers in = mux_call(dos::mux::kFirstId, 0x00);
    auto r = m->call(dos::vec::kMultiplex, in).regs;
    EXPECT_EQ(r.al(), 0xFF);
    EXPECT_EQ(r.ah(), dos::mux::kFirstId);
    EXPECT_EQ(r.bx, copy().psp()) << "OWNERPSP";
    EXPECT_EQ(r.ds, seg) << "the segment in which the handlers run";
    EXPECT_EQ(r.si, map["SIGNATURE"]);
    // MUXID takes the byte at offset 0, so the signature starts at 1. Its 16 characters and zero
    // byte run to 11h, the track is at 12h and PREVINT2F at 13h.
    EXPECT_EQ(r.si, 0x0001);
    EXPECT_EQ(r.dx, 0x0013) << "PREVINT2F";
    EXPECT_EQ(m->memory().read8(emupc::linear(r.ds, uint16_t(r.dx - 1))), kDefaultTrack);
    EXPECT_EQ(m->memory().read_asciiz(emupc::linear(r.ds, r.si)), "Zirada's Trakfix");
    EXPECT_EQ(m->memory().read8(emupc::linear(r.ds, uint16_t(r.si + 16))), 0);
    using testbench::Reg;
    // AX, BX, DX, SI and DS carry the answer; only the remaining registers have to survive.
    EXPECT_TRUE(same_registers(r, in, {Reg::CX, Reg::DI, Reg::BP, Reg::ES}));
    EXPECT_EQ(r.flags, in.flags) << "the caller's flags";
    EXPECT_EQ(passed_on, 0);
}

// Other copies read the resident copy's block at fixed offsets, whichever
// build made them: read here as such a copy reads it, from the install
// check's segment and the offsets alone (no names of this build's map), in
// a copy that has run its install and taken a track by set track.
TEST(ResidentBlock, HoldsItsFieldsAtTheFixedOffsetsAsAnotherCopyReadsThem) {
    auto m = testbench::make_machine();
    // A handler that changes nothing leaves AL at 00h, so all numbers look free to the scan and
    // the copy takes the lowest one.
    FarPtr before2f = m->host_handler([](HostCall&) {});
    m->set_vector(dos::vec::kMultiplex, before2f);
    // Read before the run, because the install puts the filter in this vector.
    FarPtr before13 = m->vector(int13::kVector);
    auto installed = m->run("TRKSWAP");
    ASSERT_EQ(installed.end, emupc::EndKind::Resident);
    Registers set = mux_call(dos::mux::kFirstId, 0x01);
    // 75 differs from the default 39, so the byte at 12h below can only come from this call.
    set.set_bl(75);
    m->call(dos::vec::kMultiplex, set);
    uint16_t seg = m->call(dos::vec::kMultiplex, mux_call(dos::mux::kFirstId, 0x00)).regs.ds;
    auto at = [&](uint16_t offset) { return emupc::linear(seg, offset); };
    const auto& mem = m->memory();
    EXPECT_EQ(mem.read8(at(0x00)), dos::mux::kFirstId) << "MUXID: the number it answers";
    // std::end of the literal lies past its terminating zero, which makes 17 bytes to compare: 16
    // characters and the zero.
    EXPECT_EQ(mem.read(at(0x01), 17),
              std::vector<uint8_t>(std::begin("Zirada's Trakfix"), std::end("Zirada's Trakfix")))
        << "SIGNATURE, its zero byte included";
    EXPECT_EQ(mem.read8(at(0x12)), 75) << "SWAPTRACK, as set track left it";
    EXPECT_EQ(mem.read_far(at(0x13)), before2f) << "PREVINT2F";
    EXPECT_EQ(mem.read_far(at(0x17)), before13) << "PREVINT13";
    EXPECT_EQ(mem.read16(at(0x1B)), installed.psp) << "OWNERPSP";
    // FarPtr takes the offset first: the entry is at seg:0023h, right after the 23h bytes of the
    // block.
    EXPECT_EQ(m->vector(dos::vec::kMultiplex), (FarPtr{0x0023, seg}))
        << "the handlers follow the block";
}

TEST_F(ResidentMux, SetTrackTakesAnyByteAndAnswersNothing) {
    mount_blank(*m);
    // 200 lies outside the 0-81 that the usage text offers; set track stores it all the same.
    for (uint8_t track : {uint8_t(200), uint8_t(0), uint8_t(81)}) {
        SCOPED_TRACE(int(track));
        Registers in = mux_call(dos::mux::kFirstId, 0x01);
        // Only the low half of BX changes: for 200 (C8h) the marked 1111h becomes 11C8h, and that
        // must come back too.
        in.set_bl(track);
        auto r = m->call(dos::vec::kMultiplex, in).regs;
        EXPECT_TRUE(same_registers(r, in));
        EXPECT_EQ(r.flags, in.flags);
        EXPECT_EQ(copy().byte("SWAPTRACK"), track);
        EXPECT_EQ(passed_on, 0);
    }
    // Track 0: the filter changes no request, though it still takes them.
    copy().set_byte("SWAPTRACK", 0);
    // These are the two cylinders that the default track 39 would exchange.
    for (uint8_t cylinder : {uint8_t(0), uint8_t(39)}) {
        // Emptied in each round, so that the log holds this one request and its entry 0 is the
        // right one.
        m->floppy().clear_log();
        m->call(int13::kVector, testbench::disk_request(0x04, 1, emupc::Chs{cylinder, 0, 1}, 0));
        ASSERT_EQ(m->floppy().log().size(), 1u);
        EXPECT_EQ(m->floppy().log()[0].chs().cylinder, cylinder);
    }
}

TEST_F(ResidentMux, OtherFunctionsUnderItsNumberComeBackUnchanged) {
    // Runs from 02h, the first function after set track, up to FFh, the highest there is.
    for (uint8_t function : {0x02, 0x03, 0x10, 0x80, 0xFE, 0xFF}) {
        SCOPED_TRACE(int(function));
        Registers in = mux_call(dos::mux::kFirstId, function);
        auto r = m->call(dos::vec::kMultiplex, in).regs;
        EXPECT_TRUE(same_registers(r, in));
        EXPECT_EQ(r.flags, in.flags);
        EXPECT_EQ(passed_on, 0) << "not passed on";
    }
}

TEST_F(ResidentMux, OtherNumbersReachThePreviousHandlerAsTheCallerMadeThem) {
    // BFh lies just below the range of numbers and C1h just above the copy's own. C101h is set
    // track under a number that is not this copy's.
    for (uint16_t ax : {0xC100, 0xFF00, 0xBF00, 0x1234, 0x0000, 0xC101}) {
        SCOPED_TRACE(ax);
        passed_on = 0;
        Registers in = mux_call(uint8_t(ax >> 8), uint8_t(ax));
        auto r = m->call(dos::vec::kMultiplex, in).regs;
        ASSERT_EQ(passed_on, 1);
        EXPECT_TRUE(same_registers(seen, in));
        // An unchanged SP means that the copy jumped on with nothing pushed: only the three words
        // of the caller's INT are there.
        EXPECT_EQ(seen.sp, kRequesterFrameSp) << "the caller's frame on top of the stack";
        EXPECT_EQ(returns_to, kRequesterReturn);
        EXPECT_EQ(seen.flags, in.flags & kFrameFlagBits) << "the caller's flags in the frame";
        // INT clears IF and TF but not DF. The caller had IF and DF set, so DF alone must remain.
        EXPECT_EQ(entry_flags & (flag::IF | flag::TF | flag::DF), flag::DF)
            << "entered as by the caller's INT";
        EXPECT_EQ(r.al(), 0x77) << "the previous handler answers the caller directly";
        EXPECT_EQ(r.bx, 0xABCD);
        EXPECT_EQ(r.flags, 0x0002 | flag::OF);
    }
}

// The multiplex scan's three results, read from the transient image after
// a run that changes nothing ("/?").
struct ScanResult {
    // 0 stands for none, which cannot be mistaken for a number since those start at C0h. As the
    // scan runs downwards, the lowest free number and the lowest copy are the ones that remain.
    uint8_t free_id, copy_count, copy_id;
    bool operator==(const ScanResult&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ScanResult& s) {
    // The casts make the bytes print as numbers, not characters. The count needs std::dec because
    // std::hex stays in force on the stream.
    return os << std::hex << "FREEID " << int(s.free_id) << " COPYCOUNT " << std::dec
              << int(s.copy_count) << " COPYID " << std::hex << int(s.copy_id);
}

using SetUp = std::function<void(Machine&, const SymbolMap&, ForeignMux&)>;

// A row: what is resident when the scan runs ("NoPointer": answers of FFh
// that leave DS and SI alone).
struct ScanCase {
    const char* name;
    SetUp set_up;
    std::vector<uint8_t> copies;  // the numbers of the copies resident in front of the
                                  // foreign handler, which answer them themselves
    ScanResult want;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class MultiplexScan : public ::testing::TestWithParam<ScanCase> {};

// The foreign handler is hooked before set_up runs, so that copies installed there chain to it.
// The expected results therefore depend on this order.
TEST_P(MultiplexScan, FindsFreeNumberAndCopies) {
    const ScanCase& c = GetParam();
    auto m = testbench::make_machine();
    SymbolMap map = testbench::program_map("TRKSWAP");
    ForeignMux foreign(*m);
    c.set_up(*m, map, foreign);
    // Installs made by set_up scan as well and leave their own questions in the list.
    foreign.asked.clear();
    auto r = m->run("TRKSWAP /?");
    EXPECT_EQ(r.output, msg::kBanner + msg::kUsage);
    Copy transient = copy_of_run(*m, map, r);
    ScanResult got{transient.byte("FREEID"), transient.byte("COPYCOUNT"),
                   transient.byte("COPYID")};
    EXPECT_EQ(got, c.want);
    // Every number from FFh down to C0h is asked once, also after a copy
    // was found; the copies answer theirs, the rest reach the foreign
    // handler at the end of the chain.
    std::vector<uint8_t> passed_on;
    // Built in the order of the scan, so the comparison also catches a repeated or misplaced
    // question. With copies under C5h and E0h, 62 of the 64 numbers remain.
    for (int n = dos::mux::kLastId; n >= dos::mux::kFirstId; --n)
        if (std::find(c.copies.begin(), c.copies.end(), n) == c.copies.end())
            passed_on.push_back(uint8_t(n));
    EXPECT_EQ(foreign.asked, passed_on);
}

// A taken number whose text is not the signature: it must not be counted as a copy.
ForeignMux::Answer other_text(ForeignMux& f, uint8_t al = 0xFF) {
    return {al, f.place_text("ANOTHER PROGRAM'S TEXT")};
}

INSTANTIATE_TEST_SUITE_P(
    , MultiplexScan,
    ::testing::Values(
        ScanCase{.name = "Nothing",
                 .set_up = [](Machine&, const SymbolMap&, ForeignMux&) {},
                 .want = {0xC0, 0, 0}},
        ScanCase{.name = "ACopyUnderC0",
                 .set_up = [](Machine& m, const SymbolMap&, ForeignMux&) { m.run("TRKSWAP"); },
                 .copies = {0xC0},
                 .want = {0xC1, 1, 0xC0}},
        ScanCase{.name = "CopiesUnderC5AndE0",
                 .set_up =
                     [](Machine& m, const SymbolMap& map, ForeignMux& f) {
                         // The helper leaves the foreign handler claiming C0h to C4h. With C5h a
                         // copy, the lowest free number is C6h.
                         install_two_copies(m, map, f, 0xC5, 0xE0);
                     },
                 .copies = {0xC5, 0xE0},
                 .want = {0xC6, 2, 0xC5}},
        ScanCase{.name = "OthersUnderEveryNumber",
                 .set_up = [](Machine&, const SymbolMap&,
                              ForeignMux& f) { f.claim(0xC0, 0xFF, other_text(f)); },
                 .want = {0, 0, 0}},
        ScanCase{.name = "AnAnswerOf01UnderD0",
                 .set_up =
                     [](Machine&, const SymbolMap&, ForeignMux& f) {
                         // Everything below D0h is taken, so the result turns on D0h: were 01h
                         // read as free, FREEID would be D0h and not D1h.
                         f.claim(0xC0, 0xCF, other_text(f));
                         f.claim(0xD0, 0xD0, other_text(f, 0x01));
                     },
                 .want = {0xD1, 0, 0}},
        ScanCase{.name = "SignatureWithABad17thByte",
                 .set_up =
                     [](Machine&, const SymbolMap&, ForeignMux& f) {
                         // The first 16 characters match, but '!' stands where the zero byte
                         // belongs. The number is taken, yet no copy is counted.
                         f.claim(0xC0, 0xC0, {0xFF, f.place_text("Zirada's Trakfix!")});
                     },
                 .want = {0xC1, 0, 0}},
        ScanCase{.name = "SignatureInAnotherProgram",
                 .set_up =
                     [](Machine&, const SymbolMap&, ForeignMux& f) {
                         // The length 17 keeps the zero byte in the string, and place_text adds
                         // none of its own. The scan goes by the text alone, so this handler
                         // counts as a copy, though its number still shows up in `asked`.
                         f.claim(0xC0, 0xC0,
                                 {0xFF, f.place_text(std::string("Zirada's Trakfix\0", 17))});
                     },
                 .want = {0xC1, 1, 0xC0}},
        ScanCase{.name = "NoPointerUnderC0",
                 .set_up = [](Machine&, const SymbolMap&,
                              ForeignMux& f) { f.claim(0xC0, 0xC0, {0xFF, {}}); },
                 .want = {0xC1, 0, 0}},
        ScanCase{.name = "NoPointerUnderEveryNumber",
                 .set_up = [](Machine&, const SymbolMap&,
                              ForeignMux& f) { f.claim(0xC0, 0xFF, {0xFF, {}}); },
                 .want = {0, 0, 0}}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trkswaptest
