// Install, report, change and removal end to end: the real program run one
// run after another in the same emulated PC.
#include "trkswap_copy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>

namespace trkswaptest {
namespace {

using emupc::EndKind;
using emupc::MemoryBlock;
constexpr uint8_t kScrollLock = emupc::bda::kScrollLock;

// What the resident copy may hold, PSP included, environment apart. The
// transient code and the messages stay resident with the handlers, so the
// budget is the whole image as it stands (1390 bytes, 87 paragraphs, and
// the PSP's 16): a program that grows past it has to say so here.
constexpr uint16_t kResidentBudget = 103;

// The bytes that DOS loads from an .EXE, as its header tells them: the
// file's length in 512-byte pages (the last one partly used) less the
// header.
uint32_t load_module_bytes(const std::string& program) {
    std::ifstream file(testbench::dos_dir() / program, std::ios::binary);
    std::vector<uint8_t> h(28);
    file.read(reinterpret_cast<char*>(h.data()), std::streamsize(h.size()));
    EXPECT_TRUE(file && h[0] == 'M' && h[1] == 'Z') << program << " has an .EXE header";
    auto word = [&](std::size_t at) { return uint32_t(h[at] | h[at + 1] << 8); };
    uint32_t last = word(2), pages = word(4), header_paragraphs = word(8);
    uint32_t file_bytes = last ? (pages - 1) * 512 + last : pages * 512;
    return file_bytes - header_paragraphs * 16;
}

bool allocated(const std::vector<MemoryBlock>& blocks, uint16_t segment, uint16_t owner) {
    return std::any_of(blocks.begin(), blocks.end(), [&](const MemoryBlock& b) {
        return b.segment == segment && b.owner == owner;
    });
}
uint16_t environment_of(const Copy& c) {
    return c.m.memory().read16(emupc::linear(c.psp(), dos::psp::kEnvironment));
}
bool owns_any(const std::vector<MemoryBlock>& blocks, uint16_t owner) {
    return std::any_of(blocks.begin(), blocks.end(),
                       [&](const MemoryBlock& b) { return b.owner == owner; });
}

class Lifecycle : public ::testing::Test {
protected:
    Lifecycle() : m(testbench::make_machine()), map(testbench::program_map("TRKSWAP")) {
        mount_blank(*m);
    }
    // The cylinder at which a verify of cylinder `cylinder` of drive A:
    // reaches the drive.
    uint16_t cylinder_reached(uint8_t cylinder) {
        m->floppy().clear_log();
        m->call(int13::kVector, testbench::disk_request(0x04, 1, emupc::Chs{cylinder, 0, 1}, 0));
        EXPECT_EQ(m->floppy().log().size(), 1u);
        return m->floppy().log().empty() ? 0xFFFF : m->floppy().log()[0].chs().cylinder;
    }

    std::unique_ptr<Machine> m;
    SymbolMap map;
};

TEST_F(Lifecycle, InstallHooksBothInterruptsAndKeepsTheWholeImageResident) {
    m->bios().set_keyboard_flags(0x45);
    auto vectors = m->vectors();
    auto r = m->run("TRKSWAP");
    EXPECT_EQ(r.output, msg::kBanner + msg::kInstalled);
    EXPECT_EQ(r.end, EndKind::Resident);
    EXPECT_EQ(r.exit_code, 0);
    Copy copy = copy_of_run(*m, map, r);
    EXPECT_EQ(m->vector(dos::vec::kMultiplex), copy.entry("MUXINT2F"));
    EXPECT_EQ(m->vector(int13::kVector), copy.entry("SWAPINT13"));
    EXPECT_EQ(copy.far("PREVINT2F"), vectors[dos::vec::kMultiplex]);
    EXPECT_EQ(copy.far("PREVINT13"), vectors[int13::kVector]);
    auto now = m->vectors();
    for (int n = 0; n < 256; ++n)
        if (n != 0x2F && n != 0x13) {
            EXPECT_EQ(now[n], vectors[n]) << "vector " << n;
        }
    EXPECT_EQ(copy.byte("MUXID"), kFirstMuxId);
    EXPECT_EQ(copy.byte("SWAPTRACK"), kDefaultTrack);
    EXPECT_EQ(m->memory().read16(copy.at("OWNERPSP")), r.psp);
    EXPECT_EQ(m->bios().keyboard_flags(), 0x55) << "Scroll Lock on, the other bits kept";

    // The memory chain after the install: the PSP's block holds the PSP and
    // the whole load module of the file, within the budget.
    auto blocks = m->dos_memory().blocks();
    auto psp_block = std::find_if(blocks.begin(), blocks.end(),
                                  [&](const MemoryBlock& b) { return b.segment == r.psp; });
    ASSERT_NE(psp_block, blocks.end());
    EXPECT_EQ(psp_block->owner, r.psp);
    EXPECT_GE(psp_block->paragraphs * 16u, kPspParagraphs * 16u + load_module_bytes("TRKSWAP.EXE"))
        << "nothing of the image is trimmed";
    EXPECT_LE(psp_block->paragraphs, kResidentBudget);
    ::testing::Test::RecordProperty("resident paragraphs", psp_block->paragraphs);
    EXPECT_TRUE(allocated(blocks, environment_of(copy), r.psp)) << "the environment stays";
    for (uint16_t h = 0; h < dos::handle::kStandardCount; ++h)
        EXPECT_EQ(m->memory().read8(emupc::linear(r.psp, uint16_t(dos::psp::kHandles + h))),
                  dos::psp::kClosed)
            << "standard handle " << h << " closed";

    EXPECT_EQ(cylinder_reached(0), 39) << "the swap is in force at once";
    EXPECT_EQ(cylinder_reached(39), 0);
}

TEST_F(Lifecycle, InstallTakesTheGivenTrackAndSetsScrollLockWhateverItWas) {
    const struct {
        const char* command;
        uint8_t keyboard_before, keyboard_after, track;
    } cases[] = {
        {"TRKSWAP 75", 0x00, kScrollLock, 75},
        {"TRKSWAP", kScrollLock, kScrollLock, 39},
        {"TRKSWAP 1", 0xFF, 0xFF, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto fresh = testbench::make_machine();
        mount_blank(*fresh);
        fresh->bios().set_keyboard_flags(c.keyboard_before);
        auto r = fresh->run(c.command);
        EXPECT_EQ(r.end, EndKind::Resident);
        EXPECT_EQ(copy_of_run(*fresh, map, r).byte("SWAPTRACK"), c.track);
        EXPECT_EQ(fresh->bios().keyboard_flags(), c.keyboard_after);
    }
}

TEST_F(Lifecycle, ReportShowsTheResidentTrackAndChangesItWhenAnotherIsGiven) {
    const struct {
        const char* install;
        const char* tail;  // of the report's run
        std::string output;
        uint8_t track_after;
    } cases[] = {
        {"TRKSWAP", "", msg::status("39"), 39},
        {"TRKSWAP", " 40", msg::status("39") + msg::change("40"), 40},
        {"TRKSWAP 40", " 040", msg::status("40"), 40},
        {"TRKSWAP 5", "", msg::status("05"), 5},
        {"TRKSWAP", " /x", msg::status("39"), 39},
        {"TRKSWAP 50", " /40", msg::status("50"), 50},
        {"TRKSWAP 50", " 39", msg::status("50") + msg::change("39"), 39},
        {"TRKSWAP", " 39", msg::status("39"), 39},
        {"TRKSWAP 12", " 0081", msg::status("12") + msg::change("81"), 81},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.install) + ", then TRKSWAP" + c.tail);
        auto fresh = testbench::make_machine();
        Copy resident = copy_of_run(*fresh, map, fresh->run(c.install));
        expect_run_changes_nothing(*fresh, "TRKSWAP", c.tail, msg::kBanner + c.output);
        EXPECT_EQ(resident.byte("SWAPTRACK"), c.track_after);
    }
}

TEST_F(Lifecycle, ChangedTrackTakesEffectWithTheNextRequest) {
    m->run("TRKSWAP");
    EXPECT_EQ(cylinder_reached(0), 39);
    m->run("TRKSWAP 40");
    EXPECT_EQ(cylinder_reached(0), 40);
    EXPECT_EQ(cylinder_reached(40), 0);
    EXPECT_EQ(cylinder_reached(39), 39);
}

TEST_F(Lifecycle, RemovalWithNoCopyResidentChangesNothing) {
    expect_run_changes_nothing(*m, "TRKSWAP", " /u", msg::kBanner + msg::kNotInstalled);
}

TEST_F(Lifecycle, RemovalPutsTheVectorsBackAndFreesBothBlocks) {
    for (uint8_t keyboard_at_removal : {uint8_t(0x55), uint8_t(0x45)}) {
        SCOPED_TRACE(int(keyboard_at_removal));
        auto vectors = m->vectors();
        auto blocks = m->dos_memory().blocks();
        auto installed = m->run("TRKSWAP");
        m->bios().set_keyboard_flags(keyboard_at_removal);
        auto r = m->run("TRKSWAP /U");
        EXPECT_EQ(r.output, msg::kBanner + msg::kRemoved);
        EXPECT_EQ(r.end, EndKind::Normal);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(m->vectors(), vectors);
        EXPECT_EQ(m->dos_memory().blocks(), blocks);
        EXPECT_FALSE(owns_any(m->dos_memory().blocks(), installed.psp));
        EXPECT_EQ(m->bios().keyboard_flags(), 0x45) << "Scroll Lock off, the other bits kept";
        EXPECT_EQ(cylinder_reached(0), 0) << "no swap any more";
    }
}

TEST_F(Lifecycle, InstallAndRemovalCyclesLeaveVectorsAndMemoryAsBefore) {
    auto vectors = m->vectors();
    auto blocks = m->dos_memory().blocks();
    for (const char* install : {"TRKSWAP", "TRKSWAP 12", "TRKSWAP 81"}) {
        SCOPED_TRACE(install);
        EXPECT_EQ(m->run(install).end, EndKind::Resident);
        EXPECT_EQ(m->run("TRKSWAP -q").output, msg::kBanner + msg::kRemoved);
        EXPECT_EQ(m->vectors(), vectors);
        EXPECT_EQ(m->dos_memory().blocks(), blocks);
        EXPECT_TRUE(m->dos_memory().intact());
    }
}

// A free-memory failure: the DOS error code as one raw character, the
// removal-failed message, both vectors restored, the block that could not
// be freed (and everything after it) left allocated, Scroll Lock as it was.
enum class FreeFault { EnvironmentWord, McbSignature, PspBlockFree };

struct FreeFailCase {
    const char* name;
    FreeFault fault;
    char code;
    bool environment_freed;  // the environment went before the failure
};

void PrintTo(const FreeFailCase& c, std::ostream* os) { *os << c.name; }

class RemovalWhoseFreeFails : public ::testing::TestWithParam<FreeFailCase> {};

TEST_P(RemovalWhoseFreeFails, UnhooksAndReportsTheRawErrorCode) {
    const FreeFailCase& c = GetParam();
    SymbolMap map = testbench::program_map("TRKSWAP");
    auto fresh = testbench::make_machine();
    mount_blank(*fresh);
    // DOS could not start the removal with the chain already broken: the
    // INT 2Fh handler in force before the install breaks it during the
    // removal's multiplex scan, once the removal has been loaded.
    uint32_t break_at = 0;
    fresh->set_vector(dos::vec::kMultiplex, fresh->host_handler([&](emupc::HostCall& call) {
        if (break_at) call.machine.memory().write8(break_at, 'X');
        break_at = 0;
    }));
    auto vectors = fresh->vectors();
    auto installed = fresh->run("TRKSWAP");
    Copy copy = copy_of_run(*fresh, map, installed);
    uint16_t env = environment_of(copy);
    uint32_t env_mcb = emupc::linear(uint16_t(env - 1), 0);
    uint8_t signature = fresh->memory().read8(env_mcb);
    switch (c.fault) {
    case FreeFault::EnvironmentWord: {
        // The environment word leads into another block, behind a paragraph
        // that reads as the copy's memory control block.
        uint16_t other = fresh->place(std::vector<uint8_t>(32, 0));
        fresh->memory().write8(emupc::linear(other, 0), 'M');
        fresh->memory().write16(emupc::linear(other, 1), copy.psp());
        fresh->memory().write16(emupc::linear(copy.psp(), dos::psp::kEnvironment),
                                uint16_t(other + 1));
        break;
    }
    case FreeFault::McbSignature: break_at = env_mcb; break;
    case FreeFault::PspBlockFree:
        // The environment's free goes through; the next one, of the copy's
        // own block, is refused as DOS refuses it in a damaged chain.
        fresh->dos().faults().fail_call(dos::fn::kFree, uint8_t(c.code), 1);
        break;
    }
    // The raw error character comes after the failed free: the chain is
    // mended there, so that DOS can free the removal's own memory when it
    // ends (a broken chain at the end of a program stops DOS).
    fresh->set_vector(dos::vec::kFastConsole, fresh->host_handler([&](emupc::HostCall& call) {
        call.machine.memory().write8(env_mcb, signature);
        call.machine.dos().int29(call.regs);
    }));
    fresh->bios().set_keyboard_flags(0x15);

    auto r = fresh->run("TRKSWAP /r");
    EXPECT_EQ(r.output, msg::kBanner + std::string(1, c.code) + msg::kRemovalFailed);
    EXPECT_EQ(r.end, EndKind::Normal);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(fresh->vector(dos::vec::kMultiplex), vectors[dos::vec::kMultiplex]);
    EXPECT_EQ(fresh->vector(int13::kVector), vectors[int13::kVector]);
    EXPECT_EQ(fresh->bios().keyboard_flags(), 0x15) << "Scroll Lock not touched";

    auto blocks = fresh->dos_memory().blocks();
    EXPECT_TRUE(allocated(blocks, copy.psp(), copy.psp())) << "the PSP block stays";
    EXPECT_EQ(allocated(blocks, env, copy.psp()), !c.environment_freed)
        << "the environment freed only before the failure";

    auto again = fresh->run("TRKSWAP");
    EXPECT_EQ(again.output, msg::kBanner + msg::kInstalled) << "the old copy answers no more";
    EXPECT_NE(again.psp, copy.psp());
    EXPECT_EQ(copy_of_run(*fresh, map, again).byte("MUXID"), kFirstMuxId);
}

INSTANTIATE_TEST_SUITE_P(
    , RemovalWhoseFreeFails,
    ::testing::Values(FreeFailCase{.name = "EnvironmentWordInsideAnotherBlock",
                                   .fault = FreeFault::EnvironmentWord,
                                   .code = char(dos::error::kBadBlock),
                                   .environment_freed = false},
                      FreeFailCase{.name = "MemoryChainBroken",
                                   .fault = FreeFault::McbSignature,
                                   .code = char(dos::error::kMcbDestroyed),
                                   .environment_freed = false},
                      FreeFailCase{.name = "PspBlockRefused",
                                   .fault = FreeFault::PspBlockFree,
                                   .code = char(dos::error::kMcbDestroyed),
                                   .environment_freed = true}),
    [](const ::testing::TestParamInfo<FreeFailCase>& info) { return std::string(info.param.name); });

// A block of the resident copy's may have changed under it: freed by a
// program that cleared the environment word, or freed and taken by another
// program since. The removal frees only what the copy still owns, and goes
// on.
enum class Held { Kept, FreedWordZero, Taken };

struct OwnedCase {
    const char* name;
    Held environment, psp_block;
};

void PrintTo(const OwnedCase& c, std::ostream* os) { *os << c.name; }

class RemovalFreesOnlyTheCopys : public ::testing::TestWithParam<OwnedCase> {};

TEST_P(RemovalFreesOnlyTheCopys, OwnBlocks) {
    const OwnedCase& c = GetParam();
    SymbolMap map = testbench::program_map("TRKSWAP");
    auto fresh = testbench::make_machine();
    auto vectors = fresh->vectors();
    Copy copy = copy_of_run(*fresh, map, fresh->run("TRKSWAP"));
    uint16_t env = environment_of(copy);
    auto installed = fresh->dos_memory().blocks();
    auto size_of = [&](uint16_t segment) {
        auto b = std::find_if(installed.begin(), installed.end(),
                              [&](const MemoryBlock& m) { return m.segment == segment; });
        EXPECT_NE(b, installed.end()) << "block " << segment;
        return b == installed.end() ? uint16_t(0) : b->paragraphs;
    };
    const std::pair<uint16_t, Held> changed[] = {{env, c.environment}, {copy.psp(), c.psp_block}};
    // Both frees first, then the takes in chain order, so that each block
    // is taken where it was.
    for (auto [segment, held] : changed)
        if (held != Held::Kept) ASSERT_TRUE(fresh->dos_memory().free(segment).ok());
    for (auto [segment, held] : changed)
        if (held == Held::Taken) {
            auto taken = fresh->dos_memory().allocate(size_of(segment),
                                                      emupc::DosMemory::kOwnerDos);
            ASSERT_EQ(taken.value, segment) << "the other program got the same block";
        }
    if (c.environment == Held::FreedWordZero)
        fresh->memory().write16(emupc::linear(copy.psp(), dos::psp::kEnvironment), 0);
    auto blocks = fresh->dos_memory().blocks();

    auto r = fresh->run("TRKSWAP /u");
    EXPECT_EQ(r.output, msg::kBanner + msg::kRemoved);
    EXPECT_EQ(fresh->vectors(), vectors);
    auto after = fresh->dos_memory().blocks();
    EXPECT_FALSE(owns_any(after, copy.psp())) << "the copy's own blocks are freed";
    for (auto [segment, held] : changed)
        EXPECT_EQ(allocated(after, segment, emupc::DosMemory::kOwnerDos), held == Held::Taken)
            << "block " << segment << ": another program's stays";
    for (const auto& b : blocks)
        if (b.owner != 0 && b.owner != copy.psp()) {
            EXPECT_TRUE(allocated(after, b.segment, b.owner)) << "block " << b.segment;
        }
    EXPECT_TRUE(fresh->dos_memory().intact());
    EXPECT_EQ(fresh->run("TRKSWAP /u").output, msg::kBanner + msg::kNotInstalled);
}

INSTANTIATE_TEST_SUITE_P(
    , RemovalFreesOnlyTheCopys,
    ::testing::Values(
        OwnedCase{.name = "EnvironmentFreedWordZero",
                  .environment = Held::FreedWordZero,
                  .psp_block = Held::Kept},
        OwnedCase{.name = "EnvironmentTakenByAnotherProgram",
                  .environment = Held::Taken,
                  .psp_block = Held::Kept},
        OwnedCase{.name = "PspBlockTakenByAnotherProgram",
                  .environment = Held::Kept,
                  .psp_block = Held::Taken},
        OwnedCase{.name = "BothTakenByOtherPrograms",
                  .environment = Held::Taken,
                  .psp_block = Held::Taken}),
    [](const ::testing::TestParamInfo<OwnedCase>& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, RemovalIsRefusedWhenAnotherProgramHookedAfterTheCopy) {
    for (const char* later : {"PASSON 13", "PASSON 2F"}) {
        SCOPED_TRACE(later);
        auto fresh = testbench::make_machine();
        mount_blank(*fresh);
        auto installed = fresh->run("TRKSWAP");
        auto hooked = fresh->run(later);
        ASSERT_EQ(hooked.end, EndKind::Resident) << hooked.output;
        uint8_t keyboard = fresh->bios().keyboard_flags();

        // No raw error character; both chains and all memory as they were.
        expect_run_changes_nothing(*fresh, "TRKSWAP", " /u", msg::kBanner + msg::kRemovalFailed);
        EXPECT_EQ(fresh->bios().keyboard_flags(), keyboard);

        // The copy still works: it answers, and it swaps.
        EXPECT_EQ(fresh->run("TRKSWAP").output, msg::kBanner + msg::status("39"));
        fresh->floppy().clear_log();
        fresh->call(int13::kVector, testbench::disk_request(0x04, 1, emupc::Chs{0, 0, 1}, 0));
        ASSERT_EQ(fresh->floppy().log().size(), 1u);
        EXPECT_EQ(fresh->floppy().log()[0].chs().cylinder, 39);
        EXPECT_TRUE(owns_any(fresh->dos_memory().blocks(), installed.psp));
    }
}

TEST_F(Lifecycle, NoFreeNumberHooksNothing) {
    ForeignMux foreign(*m);
    foreign.claim(kFirstMuxId, kLastMuxId, {0xFF, foreign.place_text("ANOTHER PROGRAM")});
    m->bios().set_keyboard_flags(0x00);
    expect_run_changes_nothing(*m, "TRKSWAP", " 40", msg::kBanner + msg::kNoFree);
    EXPECT_EQ(m->bios().keyboard_flags(), 0x00);
}

TEST_F(Lifecycle, TwoCopiesFoundInstallAFurtherCopyOrRemoveTheLowerNumber) {
    {
        ForeignMux foreign(*m);
        auto [lower, upper] = install_two_copies(*m, map, foreign, 0xC5, 0xE0);
        ASSERT_EQ(lower.byte("MUXID"), 0xC5);
        ASSERT_EQ(upper.byte("MUXID"), 0xE0);
        auto r = m->run("TRKSWAP 40");
        EXPECT_EQ(r.output, msg::kBanner + msg::kInstalled);
        Copy further = copy_of_run(*m, map, r);
        EXPECT_EQ(further.byte("MUXID"), 0xC6) << "the lowest free number";
        EXPECT_EQ(further.byte("SWAPTRACK"), 40);
        EXPECT_EQ(further.far("PREVINT2F"), lower.entry("MUXINT2F"));
        EXPECT_EQ(m->vector(dos::vec::kMultiplex), further.entry("MUXINT2F"));
    }
    auto fresh = testbench::make_machine();
    ForeignMux foreign(*fresh);
    auto [lower, upper] = install_two_copies(*fresh, map, foreign, 0xC5, 0xE0);
    auto r = fresh->run("TRKSWAP /u");
    EXPECT_EQ(r.output, msg::kBanner + msg::kRemoved);
    EXPECT_EQ(fresh->vector(dos::vec::kMultiplex), upper.entry("MUXINT2F"));
    EXPECT_EQ(fresh->vector(int13::kVector), upper.entry("SWAPINT13"));
    auto blocks = fresh->dos_memory().blocks();
    EXPECT_FALSE(owns_any(blocks, lower.psp()));
    EXPECT_TRUE(owns_any(blocks, upper.psp()));
    EXPECT_EQ(fresh->run("TRKSWAP").output, msg::kBanner + msg::status("39"))
        << "exactly one copy left";
}

// Between the first hook and going resident the install still prints,
// asks for its PSP and closes the standard handles (a redirected log among
// them). A Ctrl-C or a critical error answered Abort there must not end the
// program, which would leave both vectors leading into freed memory.
TEST_F(Lifecycle, CtrlCAndCriticalErrorsDuringTheInstallDoNotEndIt) {
    const struct {
        const char* what;
        bool ctrl_c;       // else a critical error, which the default handler answers Abort
        uint8_t function;  // the INT 21h call that meets it
        unsigned skip;     // calls of that function that go by first
    } cases[] = {
        {"Ctrl-C at the get-vector of INT 13h", true, dos::fn::kGetVector, 1},
        {"Ctrl-C at the installed message", true, dos::fn::kPrintString, 1},
        {"Ctrl-C at the get-PSP", true, dos::fn::kGetPsp, 1},
        {"Ctrl-C at the close of a standard handle", true, dos::fn::kClose, 2},
        {"critical error at the installed message", false, dos::fn::kPrintString, 1},
        {"critical error at the close of a standard handle", false, dos::fn::kClose, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fresh = testbench::make_machine();
        fresh->dos().faults().set_default_critical_answer(dos::critical::kAbort);
        if (c.ctrl_c) fresh->dos().faults().raise_ctrl_c(c.function, c.skip);
        else fresh->dos().faults().raise_critical_error(c.function, c.skip);
        auto vectors = fresh->vectors();
        auto r = fresh->run("TRKSWAP");
        EXPECT_EQ(r.output, msg::kBanner + msg::kInstalled);
        EXPECT_EQ(r.end, EndKind::Resident);
        Copy copy = copy_of_run(*fresh, map, r);
        EXPECT_EQ(fresh->vector(dos::vec::kMultiplex), copy.entry("MUXINT2F"));
        EXPECT_EQ(fresh->vector(int13::kVector), copy.entry("SWAPINT13"));
        auto now = fresh->vectors();
        for (int n = 0; n < 256; ++n)
            if (n != 0x2F && n != 0x13) {
                EXPECT_EQ(now[n], vectors[n]) << "vector " << n << " (INT 23h and 24h put back)";
            }
        EXPECT_TRUE(allocated(fresh->dos_memory().blocks(), r.psp, r.psp));
        EXPECT_EQ(fresh->run("TRKSWAP").output, msg::kBanner + msg::status("39"));
    }
}

// Where a vector's chain leads through resident copies, front first: the
// numbers of the copies, and what the last of them leads to.
std::pair<std::vector<uint8_t>, FarPtr> chain_of(Machine& m, const std::vector<Copy>& copies,
                                                uint8_t vector, const char* field) {
    std::vector<uint8_t> numbers;
    FarPtr at = m.vector(vector);
    for (;;) {
        auto it = std::find_if(copies.begin(), copies.end(),
                               [&](const Copy& c) { return c.seg == at.segment; });
        if (it == copies.end() || numbers.size() > copies.size()) return {numbers, at};
        numbers.push_back(it->byte("MUXID"));
        at = it->far(field);
    }
}

// Makes the copy in front of both chains look like a copy of another build,
// whose handlers lie at other offsets: two near jumps in its transient code
// (which a resident copy never runs) lead to its handlers, and both vectors
// point at the jumps.
void as_other_build(Machine& m, const SymbolMap& map, const Copy& c) {
    ASSERT_EQ(m.vector(dos::vec::kMultiplex), c.entry("MUXINT2F"));
    ASSERT_EQ(m.vector(int13::kVector), c.entry("SWAPINT13"));
    uint16_t at = uint16_t(map["START"]);
    std::vector<uint8_t> jumps;
    for (const char* handler : {"MUXINT2F", "SWAPINT13"}) {
        uint16_t rel = uint16_t(map[handler] - (at + jumps.size() + 3));
        jumps.insert(jumps.end(), {0xE9, uint8_t(rel), uint8_t(rel >> 8)});
    }
    m.write_code(emupc::linear(c.seg, at), jumps);
    m.set_vector(dos::vec::kMultiplex, {at, c.seg});
    m.set_vector(int13::kVector, {uint16_t(at + 3), c.seg});
}

// Copies stacked on both chains in either order, a copy of another build,
// and another program hooked among them. The removal takes out the copy
// under the lowest number wherever it stands among copies; the copy in
// front of it takes over its previous vectors. A program that is not a copy
// in front of it makes the removal change nothing.
TEST_F(Lifecycle, RemovalTakesTheCopyOutWhereverItStandsAmongCopies) {
    using Build = std::function<std::vector<Copy>(Machine&, const SymbolMap&, ForeignMux&)>;
    const struct {
        const char* what;
        Build build;                // returns the copies, in any order
        std::vector<uint8_t> front; // the numbers on both chains before, front first
        bool removable;
    } cases[] = {
        {"two copies, the lower number underneath",
         [](Machine& m, const SymbolMap& map, ForeignMux& f) {
             return std::vector{install_copy_in_front(m, map, f, 0xC5),
                                install_copy_in_front(m, map, f, 0xE0)};
         },
         {0xE0, 0xC5}, true},
        {"two copies, the lower number in front",
         [](Machine& m, const SymbolMap& map, ForeignMux& f) {
             auto [lower, upper] = install_two_copies(m, map, f, 0xC5, 0xE0);
             return std::vector{lower, upper};
         },
         {0xC5, 0xE0}, true},
        {"three copies, the lowest number in the middle",
         [](Machine& m, const SymbolMap& map, ForeignMux& f) {
             return std::vector{install_copy_in_front(m, map, f, 0xE0),
                                install_copy_in_front(m, map, f, 0xC5),
                                install_copy_in_front(m, map, f, 0xC6)};
         },
         {0xC6, 0xC5, 0xE0}, true},
        {"one copy of another build",
         [](Machine& m, const SymbolMap& map, ForeignMux& f) {
             Copy c = install_copy_in_front(m, map, f, 0xC0);
             as_other_build(m, map, c);
             return std::vector{c};
         },
         {0xC0}, true},
        {"a copy of another build in front of the lower number",
         [](Machine& m, const SymbolMap& map, ForeignMux& f) {
             Copy lower = install_copy_in_front(m, map, f, 0xC5);
             Copy upper = install_copy_in_front(m, map, f, 0xE0);
             as_other_build(m, map, upper);
             return std::vector{lower, upper};
         },
         {0xE0, 0xC5}, true},
        {"another program hooked on INT 13h between two copies",
         [](Machine& m, const SymbolMap& map, ForeignMux& f) {
             Copy lower = install_copy_in_front(m, map, f, 0xC5);
             EXPECT_EQ(m.run("PASSON 13").end, EndKind::Resident);
             return std::vector{lower, install_copy_in_front(m, map, f, 0xE0)};
         },
         {0xE0}, false},
        {"another program hooked on INT 2Fh in front of two copies",
         [](Machine& m, const SymbolMap& map, ForeignMux& f) {
             std::vector copies{install_copy_in_front(m, map, f, 0xC5),
                                install_copy_in_front(m, map, f, 0xE0)};
             EXPECT_EQ(m.run("PASSON 2F").end, EndKind::Resident);
             return copies;
         },
         {0xE0, 0xC5}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fresh = testbench::make_machine();
        ForeignMux foreign(*fresh);
        foreign.claim_only_below(kFirstMuxId);  // its text placed before anything
        auto vectors = fresh->vectors();
        auto blocks = fresh->dos_memory().blocks();
        std::vector<Copy> copies = c.build(*fresh, map, foreign);
        auto numbers = [&](uint8_t interrupt, const char* field) {
            return chain_of(*fresh, copies, interrupt, field).first;
        };
        EXPECT_EQ(numbers(0x13, "PREVINT13"), c.front) << "the chain built";
        uint16_t removed = std::min_element(copies.begin(), copies.end(),
                                            [](const Copy& a, const Copy& b) {
                                                return a.byte("MUXID") < b.byte("MUXID");
                                            })->psp();
        if (!c.removable) {
            auto before = fresh->vectors();
            auto held = fresh->dos_memory().blocks();
            auto chain2f = chain_of(*fresh, copies, 0x2F, "PREVINT2F");
            auto chain13 = chain_of(*fresh, copies, 0x13, "PREVINT13");
            auto r = fresh->run("TRKSWAP /u");
            EXPECT_EQ(r.output, msg::kBanner + msg::kRemovalFailed);
            EXPECT_EQ(fresh->vectors(), before);
            EXPECT_EQ(fresh->dos_memory().blocks(), held);
            EXPECT_EQ(chain_of(*fresh, copies, 0x2F, "PREVINT2F"), chain2f);
            EXPECT_EQ(chain_of(*fresh, copies, 0x13, "PREVINT13"), chain13);
            continue;
        }
        auto r = fresh->run("TRKSWAP /u");
        EXPECT_EQ(r.output, msg::kBanner + msg::kRemoved);
        EXPECT_FALSE(owns_any(fresh->dos_memory().blocks(), removed));
        std::vector<uint8_t> left;
        for (uint8_t n : c.front)
            if (n != *std::min_element(c.front.begin(), c.front.end())) left.push_back(n);
        for (auto [interrupt, field] :
             {std::pair{uint8_t(0x2F), "PREVINT2F"}, {uint8_t(0x13), "PREVINT13"}}) {
            SCOPED_TRACE(field);
            auto [after, rest] = chain_of(*fresh, copies, interrupt, field);
            EXPECT_EQ(after, left);
            EXPECT_EQ(rest, vectors[interrupt]) << "then the handler in force before the copies";
        }
        // The copies left go one after another, and all is as before them.
        for (std::size_t n = 0; n < left.size(); ++n)
            EXPECT_EQ(fresh->run("TRKSWAP /u").output, msg::kBanner + msg::kRemoved) << n;
        EXPECT_EQ(fresh->run("TRKSWAP /u").output, msg::kBanner + msg::kNotInstalled);
        EXPECT_EQ(fresh->vectors(), vectors);
        EXPECT_EQ(fresh->dos_memory().blocks(), blocks);
    }
}

// A damaged INT 13h chain whose copies in front of the copy to remove lead
// round in a loop is refused as a program in front is: the removal-failed
// message and nothing changed. The longest chain that can be, a copy under
// every number, is followed to its end.
struct ChainCase {
    const char* name;
    std::vector<uint8_t> in_front;  // numbers of the copies installed in front of C0h, in order
    std::vector<std::pair<uint8_t, uint8_t>> loops;  // {a copy, the copy its INT 13h field leads to}
    bool removable;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class RemovalOverADamagedChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(RemovalOverADamagedChain, EndsAndChangesNothingOnALoop) {
    const ChainCase& c = GetParam();
    SymbolMap map = testbench::program_map("TRKSWAP");
    auto m = testbench::make_machine();
    ForeignMux foreign(*m);
    foreign.claim_only_below(kFirstMuxId);  // its text placed before anything
    auto vectors = m->vectors();
    std::map<uint8_t, Copy> copies;
    copies.emplace(kFirstMuxId, install_copy_in_front(*m, map, foreign, kFirstMuxId));
    for (uint8_t n : c.in_front) copies.emplace(n, install_copy_in_front(*m, map, foreign, n));
    for (auto [from, to] : c.loops)
        copies.at(from).set_far("PREVINT13", copies.at(to).entry("SWAPINT13"));
    std::vector<Copy> all;
    for (auto& [n, copy] : copies) all.push_back(copy);
    uint16_t removed = copies.at(kFirstMuxId).psp();

    if (!c.removable) {
        std::vector<std::pair<FarPtr, FarPtr>> fields;
        for (const Copy& copy : all) fields.emplace_back(copy.far("PREVINT2F"), copy.far("PREVINT13"));
        expect_run_changes_nothing(*m, "TRKSWAP", " /u", msg::kBanner + msg::kRemovalFailed);
        for (std::size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(std::pair(all[i].far("PREVINT2F"), all[i].far("PREVINT13")), fields[i])
                << "copy " << int(all[i].byte("MUXID"));
        EXPECT_TRUE(owns_any(m->dos_memory().blocks(), removed));
        return;
    }
    auto r = m->run("TRKSWAP /u");
    EXPECT_EQ(r.output, msg::kBanner + msg::kRemoved);
    EXPECT_FALSE(owns_any(m->dos_memory().blocks(), removed));
    std::vector<uint8_t> left(c.in_front.rbegin(), c.in_front.rend());
    for (auto [interrupt, field] :
         {std::pair{uint8_t(0x2F), "PREVINT2F"}, {uint8_t(0x13), "PREVINT13"}}) {
        SCOPED_TRACE(field);
        auto [after, rest] = chain_of(*m, all, interrupt, field);
        EXPECT_EQ(after, left);
        EXPECT_EQ(rest, vectors[interrupt]) << "then the handler in force before the copies";
    }
}

std::vector<uint8_t> every_number_above_the_first() {
    std::vector<uint8_t> numbers;
    for (int n = kFirstMuxId + 1; n <= kLastMuxId; ++n) numbers.push_back(uint8_t(n));
    return numbers;
}

INSTANTIATE_TEST_SUITE_P(
    , RemovalOverADamagedChain,
    ::testing::Values(ChainCase{.name = "CopyInFrontLeadsBackToItself",
                                .in_front = {0xE0},
                                .loops = {{0xE0, 0xE0}},
                                .removable = false},
                      ChainCase{.name = "TwoCopiesInFrontLeadToEachOther",
                                .in_front = {0xE0, 0xE1},
                                .loops = {{0xE0, 0xE1}},
                                .removable = false},
                      ChainCase{.name = "LoopBehindACopyInFront",
                                .in_front = {0xE0, 0xE1, 0xE2},
                                .loops = {{0xE0, 0xE1}},
                                .removable = false},
                      ChainCase{.name = "ACopyUnderEveryNumber",
                                .in_front = every_number_above_the_first(),
                                .removable = true}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// A multiplex handler that returns with the direction flag set answers the
// multiplex scan's install checks: the install and the removal still read
// their tables and compare signatures upward.
struct DirectionCase {
    const char* name;
    bool removal;  // else the install
};

void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }

class ForeignMuxSetsDirection : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(ForeignMuxSetsDirection, InstallAndRemovalWorkAsEver) {
    SymbolMap map = testbench::program_map("TRKSWAP");
    auto m = testbench::make_machine();
    ForeignMux foreign(*m);
    auto vectors = m->vectors();
    auto blocks = m->dos_memory().blocks();
    if (GetParam().removal) {
        ASSERT_EQ(m->run("TRKSWAP").end, EndKind::Resident);
        foreign.sets_direction = true;
        EXPECT_EQ(m->run("TRKSWAP /u").output, msg::kBanner + msg::kRemoved);
        EXPECT_EQ(m->vectors(), vectors);
        EXPECT_EQ(m->dos_memory().blocks(), blocks);
        return;
    }
    foreign.sets_direction = true;
    auto r = m->run("TRKSWAP 40");
    EXPECT_EQ(r.output, msg::kBanner + msg::kInstalled);
    EXPECT_EQ(r.end, EndKind::Resident);
    Copy copy = copy_of_run(*m, map, r);
    EXPECT_EQ(copy.far("PREVINT2F"), foreign.entry());
    EXPECT_EQ(copy.far("PREVINT13"), vectors[int13::kVector]);
    EXPECT_EQ(copy.byte("MUXID"), kFirstMuxId);
    EXPECT_EQ(copy.byte("SWAPTRACK"), 40);
    auto now = m->vectors();
    vectors[dos::vec::kMultiplex] = copy.entry("MUXINT2F");
    vectors[int13::kVector] = copy.entry("SWAPINT13");
    EXPECT_EQ(now, vectors) << "both hooked, nothing else";
}

INSTANTIATE_TEST_SUITE_P(, ForeignMuxSetsDirection,
                         ::testing::Values(DirectionCase{"Install", false},
                                           DirectionCase{"Removal", true}),
                         [](const ::testing::TestParamInfo<DirectionCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace trkswaptest
