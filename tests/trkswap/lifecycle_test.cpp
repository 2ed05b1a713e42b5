// Install, report, change and removal end to end: the real program run one
// run after another in the same emulated PC.
#include "trkswap_in_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>

namespace trkswaptest {
namespace {

using emupc::EndKind;
using emupc::MemoryBlock;
constexpr uint8_t kScrollLock = emupc::bda::kScrollLock;
// Keyboard flags with other keys held (Caps Lock, Ctrl and right Shift),
// which the install and the removal must keep, with Scroll Lock off and on.
constexpr uint8_t kOtherKeys = 0x45;
constexpr uint8_t kOtherKeysScrollOn = kOtherKeys | kScrollLock;
// Every flag set, and none.
constexpr uint8_t kAllKeys = 0xFF, kNoKeys = 0x00;

// Multiplex numbers of copies stacked on both chains: a low number, the
// free number just above it, and high numbers, each above the one before.
constexpr uint8_t kLowNumber = 0xC5;
constexpr uint8_t kAboveLowNumber = kLowNumber + 1;
constexpr uint8_t kHighNumber = 0xE0;
constexpr uint8_t kSecondHighNumber = kHighNumber + 1;
constexpr uint8_t kThirdHighNumber = kHighNumber + 2;

// What the resident copy may hold, PSP included, environment apart. The
// transient code and the messages stay resident with the handlers, so the
// budget is the whole image as it stands (1408 bytes, 88 paragraphs, and
// the PSP's 16, the removal's guard against Ctrl-C and critical errors
// included): a program that grows past it has to say so here.
constexpr uint16_t kResidentBudget = 104;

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

// The cylinder at which a verify of cylinder `cylinder` of drive A:
// reaches the drive.
uint16_t cylinder_reached(Machine& m, uint8_t cylinder) {
    m.floppy().clear_log();
    m.call(int13::kVector,
           testbench::disk_request(int13::kVerify, 1, emupc::Chs{cylinder, 0, 1}, 0));
    EXPECT_EQ(m.floppy().log().size(), 1u);
    return m.floppy().log().empty() ? 0xFFFF : m.floppy().log()[0].chs().cylinder;
}

// A machine of its own for one row of a table, with a blank diskette in A:.
std::unique_ptr<Machine> fresh_machine() {
    auto m = testbench::make_machine();
    mount_blank(*m);
    return m;
}

// The vectors as they were, with INT 2Fh and INT 13h leading to `copy`'s
// handlers: all that an install may change.
std::array<FarPtr, 256> hooked_to(std::array<FarPtr, 256> vectors, const Copy& copy) {
    vectors[dos::vec::kMultiplex] = copy.entry("MUXINT2F");
    vectors[int13::kVector] = copy.entry("SWAPINT13");
    return vectors;
}

class Lifecycle : public ::testing::Test {
protected:
    Lifecycle() : m(testbench::make_machine()), map(testbench::program_map("TRKSWAP")) {
        mount_blank(*m);
    }
    uint16_t cylinder_reached(uint8_t cylinder) {
        return trkswaptest::cylinder_reached(*m, cylinder);
    }

    std::unique_ptr<Machine> m;
    SymbolMap map;
};

TEST_F(Lifecycle, InstallHooksBothInterruptsAndKeepsTheWholeImageResident) {
    m->bios().set_keyboard_flags(kOtherKeys);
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
    EXPECT_EQ(m->vectors(), hooked_to(vectors, copy)) << "no other vector changed";
    EXPECT_EQ(copy.byte("MUXID"), dos::mux::kFirstId);
    EXPECT_EQ(copy.byte("SWAPTRACK"), kDefaultTrack);
    EXPECT_EQ(m->memory().read16(copy.at("OWNERPSP")), r.psp);
    EXPECT_EQ(m->bios().keyboard_flags(), kOtherKeysScrollOn)
        << "Scroll Lock on, the other bits kept";

    // The memory chain after the install: the PSP's block holds the PSP and
    // the whole load module of the file, within the budget.
    auto blocks = m->dos_memory().blocks();
    auto psp_block = std::find_if(blocks.begin(), blocks.end(),
                                  [&](const MemoryBlock& b) { return b.segment == r.psp; });
    ASSERT_NE(psp_block, blocks.end());
    EXPECT_EQ(psp_block->owner, r.psp);
    EXPECT_GE(psp_block->paragraphs * 16u, dos::psp::kSize + load_module_bytes("TRKSWAP.EXE"))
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

// The install keeps the track given (39 when none is) and switches Scroll
// Lock on whatever it was, leaving the other keyboard flags alone.
struct InstallCase {
    const char* name;
    const char* command;
    uint8_t keyboard_before, keyboard_after, track;
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.command; }

class InstallOnAKeyboard : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallOnAKeyboard, TakesTheGivenTrackAndSetsScrollLockWhateverItWas) {
    const InstallCase& c = GetParam();
    SymbolMap map = testbench::program_map("TRKSWAP");
    auto m = fresh_machine();
    m->bios().set_keyboard_flags(c.keyboard_before);
    auto r = m->run(c.command);
    EXPECT_EQ(r.end, EndKind::Resident);
    EXPECT_EQ(copy_of_run(*m, map, r).byte("SWAPTRACK"), c.track);
    EXPECT_EQ(m->bios().keyboard_flags(), c.keyboard_after);
}

INSTANTIATE_TEST_SUITE_P(
    , InstallOnAKeyboard,
    ::testing::Values(InstallCase{.name = "TrackGivenScrollLockOff",
                                  .command = "TRKSWAP 75",
                                  .keyboard_before = kNoKeys,
                                  .keyboard_after = kScrollLock,
                                  .track = 75},
                      InstallCase{.name = "NoTrackScrollLockAlreadyOn",
                                  .command = "TRKSWAP",
                                  .keyboard_before = kScrollLock,
                                  .keyboard_after = kScrollLock,
                                  .track = kDefaultTrack},
                      InstallCase{.name = "LowestTrackEveryFlagSet",
                                  .command = "TRKSWAP 1",
                                  .keyboard_before = kAllKeys,
                                  .keyboard_after = kAllKeys,
                                  .track = 1}),
    [](const ::testing::TestParamInfo<InstallCase>& info) { return std::string(info.param.name); });

// A run with a copy resident reports the copy's track, and changes it when
// the tail gives a valid other number; a switch or the same number only
// reports.
struct ReportCase {
    const char* name;
    const char* install;
    const char* tail;  // of the report's run
    std::string output;
    uint8_t track_after;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.install << ", then TRKSWAP" << c.tail;
}

class ReportOfTheResidentCopy : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportOfTheResidentCopy, ShowsTheTrackAndChangesItWhenAnotherIsGiven) {
    const ReportCase& c = GetParam();
    SymbolMap map = testbench::program_map("TRKSWAP");
    auto m = testbench::make_machine();
    Copy resident = copy_of_run(*m, map, m->run(c.install));
    expect_run_changes_nothing(*m, "TRKSWAP", c.tail, msg::kBanner + c.output);
    EXPECT_EQ(resident.byte("SWAPTRACK"), c.track_after);
}

INSTANTIATE_TEST_SUITE_P(
    , ReportOfTheResidentCopy,
    ::testing::Values(
        ReportCase{"NoTail", "TRKSWAP", "", msg::status("39"), 39},
        ReportCase{"AnotherTrack", "TRKSWAP", " 40", msg::status("39") + msg::change("40"), 40},
        ReportCase{"SameTrackWithALeadingZero", "TRKSWAP 40", " 040", msg::status("40"), 40},
        ReportCase{"OneDigitTrackShownWithTwo", "TRKSWAP 5", "", msg::status("05"), 5},
        ReportCase{"UnlistedSwitchLetter", "TRKSWAP", " /x", msg::status("39"), 39},
        ReportCase{"NumberAfterASwitchCharacterIsNoTrack", "TRKSWAP 50", " /40",
                   msg::status("50"), 50},
        ReportCase{"BackToTheDefaultTrack", "TRKSWAP 50", " 39",
                   msg::status("50") + msg::change("39"), 39},
        ReportCase{"DefaultTrackGivenAgain", "TRKSWAP", " 39", msg::status("39"), 39},
        ReportCase{"HighestTrackWithLeadingZeros", "TRKSWAP 12", " 0081",
                   msg::status("12") + msg::change("81"), 81}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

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

// The removal puts both vectors back, frees the copy's blocks and switches
// Scroll Lock off, whichever way the user left it, the other flags kept.
struct RemovalCase {
    const char* name;
    uint8_t keyboard_at_removal;
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class RemovalOfTheResidentCopy : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(RemovalOfTheResidentCopy, PutsTheVectorsBackAndFreesBothBlocks) {
    auto m = fresh_machine();
    m->bios().set_keyboard_flags(kOtherKeys);
    auto vectors = m->vectors();
    auto blocks = m->dos_memory().blocks();
    auto installed = m->run("TRKSWAP");
    m->bios().set_keyboard_flags(GetParam().keyboard_at_removal);
    auto r = m->run("TRKSWAP /U");
    EXPECT_EQ(r.output, msg::kBanner + msg::kRemoved);
    EXPECT_EQ(r.end, EndKind::Normal);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(m->vectors(), vectors);
    EXPECT_EQ(m->dos_memory().blocks(), blocks);
    EXPECT_FALSE(owns_any(m->dos_memory().blocks(), installed.psp));
    EXPECT_EQ(m->bios().keyboard_flags(), kOtherKeys) << "Scroll Lock off, the other bits kept";
    EXPECT_EQ(cylinder_reached(*m, 0), 0) << "no swap any more";
}

INSTANTIATE_TEST_SUITE_P(
    , RemovalOfTheResidentCopy,
    ::testing::Values(RemovalCase{"ScrollLockOn", kOtherKeysScrollOn},
                      RemovalCase{"ScrollLockSwitchedOffByTheUser", kOtherKeys}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

// One machine through install after removal after install: each cycle
// leaves the vectors and the memory as they were before the first.
TEST_F(Lifecycle, InstallAndRemovalCyclesLeaveVectorsAndMemoryAsBefore) {
    auto vectors = m->vectors();
    auto blocks = m->dos_memory().blocks();
    for (const char* install : {"TRKSWAP", "TRKSWAP 12", "TRKSWAP 81"}) {
        EXPECT_EQ(m->run(install).end, EndKind::Resident) << install;
        EXPECT_EQ(m->run("TRKSWAP -q").output, msg::kBanner + msg::kRemoved) << install;
        EXPECT_EQ(m->vectors(), vectors) << "after " << install << " and its removal";
        EXPECT_EQ(m->dos_memory().blocks(), blocks) << "after " << install << " and its removal";
        EXPECT_TRUE(m->dos_memory().intact()) << "after " << install << " and its removal";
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
    fresh->bios().set_keyboard_flags(kOtherKeysScrollOn);

    auto r = fresh->run("TRKSWAP /r");
    EXPECT_EQ(r.output, msg::kBanner + std::string(1, c.code) + msg::kRemovalFailed);
    EXPECT_EQ(r.end, EndKind::Normal);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(fresh->vector(dos::vec::kMultiplex), vectors[dos::vec::kMultiplex]);
    EXPECT_EQ(fresh->vector(int13::kVector), vectors[int13::kVector]);
    EXPECT_EQ(fresh->bios().keyboard_flags(), kOtherKeysScrollOn) << "Scroll Lock not touched";

    auto blocks = fresh->dos_memory().blocks();
    EXPECT_TRUE(allocated(blocks, copy.psp(), copy.psp())) << "the PSP block stays";
    EXPECT_EQ(allocated(blocks, env, copy.psp()), !c.environment_freed)
        << "the environment freed only before the failure";

    auto again = fresh->run("TRKSWAP");
    EXPECT_EQ(again.output, msg::kBanner + msg::kInstalled) << "the old copy answers no more";
    EXPECT_NE(again.psp, copy.psp());
    EXPECT_EQ(copy_of_run(*fresh, map, again).byte("MUXID"), dos::mux::kFirstId);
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
    for (auto [segment, held] : changed) {
        if (held != Held::Kept) {
            ASSERT_TRUE(fresh->dos_memory().free(segment).ok());
        }
    }
    for (auto [segment, held] : changed)
        if (held == Held::Taken) {
            auto taken = fresh->dos_memory().allocate(size_of(segment),
                                                      emupc::dos::mcb::kOwnerDos);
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
        EXPECT_EQ(allocated(after, segment, emupc::dos::mcb::kOwnerDos), held == Held::Taken)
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

// Another program hooked after the copy, on either vector, stands in front
// of it: the removal is refused, and the copy goes on working.
struct HookedAfterCase {
    const char* name;
    const char* later;  // the program run after the install
};

void PrintTo(const HookedAfterCase& c, std::ostream* os) { *os << c.later; }

class RemovalBehindAnotherProgram : public ::testing::TestWithParam<HookedAfterCase> {};

TEST_P(RemovalBehindAnotherProgram, IsRefusedAndTheCopyGoesOn) {
    auto m = fresh_machine();
    auto installed = m->run("TRKSWAP");
    auto hooked = m->run(GetParam().later);
    ASSERT_EQ(hooked.end, EndKind::Resident) << hooked.output;
    uint8_t keyboard = m->bios().keyboard_flags();

    // No raw error character; both chains and all memory as they were.
    expect_run_changes_nothing(*m, "TRKSWAP", " /u", msg::kBanner + msg::kRemovalFailed);
    EXPECT_EQ(m->bios().keyboard_flags(), keyboard);

    // The copy still works: it answers, and it swaps.
    EXPECT_EQ(m->run("TRKSWAP").output, msg::kBanner + msg::status("39"));
    EXPECT_EQ(cylinder_reached(*m, 0), kDefaultTrack);
    EXPECT_TRUE(owns_any(m->dos_memory().blocks(), installed.psp));
}

INSTANTIATE_TEST_SUITE_P(
    , RemovalBehindAnotherProgram,
    ::testing::Values(HookedAfterCase{"OnTheDiskVector", "PASSON 13"},
                      HookedAfterCase{"OnTheMultiplexVector", "PASSON 2F"}),
    [](const ::testing::TestParamInfo<HookedAfterCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(Lifecycle, NoFreeNumberHooksNothing) {
    ForeignMux foreign(*m);
    foreign.claim(dos::mux::kFirstId, dos::mux::kLastId,
                  {dos::mux::kTaken, foreign.place_text("ANOTHER PROGRAM")});
    m->bios().set_keyboard_flags(kNoKeys);
    expect_run_changes_nothing(*m, "TRKSWAP", " 40", msg::kBanner + msg::kNoFree);
    EXPECT_EQ(m->bios().keyboard_flags(), kNoKeys);
}

TEST_F(Lifecycle, TwoCopiesFoundInstallAFurtherCopyUnderTheLowestFreeNumber) {
    ForeignMux foreign(*m);
    auto [lower, upper] = install_two_copies(*m, map, foreign, kLowNumber, kHighNumber);
    ASSERT_EQ(lower.byte("MUXID"), kLowNumber);
    ASSERT_EQ(upper.byte("MUXID"), kHighNumber);
    auto r = m->run("TRKSWAP 40");
    EXPECT_EQ(r.output, msg::kBanner + msg::kInstalled);
    Copy further = copy_of_run(*m, map, r);
    EXPECT_EQ(further.byte("MUXID"), kAboveLowNumber) << "the lowest free number";
    EXPECT_EQ(further.byte("SWAPTRACK"), 40);
    EXPECT_EQ(further.far("PREVINT2F"), lower.entry("MUXINT2F"));
    EXPECT_EQ(m->vector(dos::vec::kMultiplex), further.entry("MUXINT2F"));
}

TEST_F(Lifecycle, TwoCopiesFoundRemoveTheLowerNumber) {
    ForeignMux foreign(*m);
    auto [lower, upper] = install_two_copies(*m, map, foreign, kLowNumber, kHighNumber);
    auto r = m->run("TRKSWAP /u");
    EXPECT_EQ(r.output, msg::kBanner + msg::kRemoved);
    EXPECT_EQ(m->vector(dos::vec::kMultiplex), upper.entry("MUXINT2F"));
    EXPECT_EQ(m->vector(int13::kVector), upper.entry("SWAPINT13"));
    auto blocks = m->dos_memory().blocks();
    EXPECT_FALSE(owns_any(blocks, lower.psp()));
    EXPECT_TRUE(owns_any(blocks, upper.psp()));
    EXPECT_EQ(m->run("TRKSWAP").output, msg::kBanner + msg::status("39"))
        << "exactly one copy left";
}

// Between the first hook and going resident the install still prints,
// asks for its PSP and closes the standard handles (a redirected log among
// them). A Ctrl-C or a critical error answered Abort there must not end the
// program, which would leave both vectors leading into freed memory.
enum class Fault { CtrlC, CriticalErrorAnsweredAbort };

struct InstallFaultCase {
    const char* name;
    Fault fault;
    uint8_t function;  // the INT 21h call that meets it
    unsigned skip;     // calls of that function that go by first
};

void PrintTo(const InstallFaultCase& c, std::ostream* os) { *os << c.name; }

class FaultDuringTheInstall : public ::testing::TestWithParam<InstallFaultCase> {};

TEST_P(FaultDuringTheInstall, DoesNotEndIt) {
    const InstallFaultCase& c = GetParam();
    SymbolMap map = testbench::program_map("TRKSWAP");
    auto m = testbench::make_machine();
    m->dos().faults().set_default_critical_answer(dos::critical::kAbort);
    if (c.fault == Fault::CtrlC) m->dos().faults().raise_ctrl_c(c.function, c.skip);
    else m->dos().faults().raise_critical_error(c.function, c.skip);
    auto vectors = m->vectors();
    auto r = m->run("TRKSWAP");
    EXPECT_EQ(r.output, msg::kBanner + msg::kInstalled);
    EXPECT_EQ(r.end, EndKind::Resident);
    Copy copy = copy_of_run(*m, map, r);
    EXPECT_EQ(m->vector(dos::vec::kMultiplex), copy.entry("MUXINT2F"));
    EXPECT_EQ(m->vector(int13::kVector), copy.entry("SWAPINT13"));
    EXPECT_EQ(m->vectors(), hooked_to(vectors, copy)) << "INT 23h and 24h put back";
    EXPECT_TRUE(allocated(m->dos_memory().blocks(), r.psp, r.psp));
    EXPECT_EQ(m->run("TRKSWAP").output, msg::kBanner + msg::status("39"));
}

INSTANTIATE_TEST_SUITE_P(
    , FaultDuringTheInstall,
    ::testing::Values(
        InstallFaultCase{"CtrlCAtTheGetVectorOfInt13h", Fault::CtrlC, dos::fn::kGetVector, 1},
        InstallFaultCase{"CtrlCAtTheInstalledMessage", Fault::CtrlC, dos::fn::kPrintString, 1},
        InstallFaultCase{"CtrlCAtTheGetPsp", Fault::CtrlC, dos::fn::kGetPsp, 1},
        InstallFaultCase{"CtrlCAtTheCloseOfAStandardHandle", Fault::CtrlC, dos::fn::kClose, 2},
        InstallFaultCase{"CriticalErrorAtTheInstalledMessage", Fault::CriticalErrorAnsweredAbort,
                         dos::fn::kPrintString, 1},
        InstallFaultCase{"CriticalErrorAtTheCloseOfAStandardHandle",
                         Fault::CriticalErrorAnsweredAbort, dos::fn::kClose, 0}),
    [](const ::testing::TestParamInfo<InstallFaultCase>& info) {
        return std::string(info.param.name);
    });

// The removal meets a Ctrl-C (with BREAK ON DOS looks for one at every
// call) or a critical error answered Abort at each of its INT 21h calls in
// turn, one run for each. Wherever it comes, the removal either changes
// nothing (the program ends before its first change, and a later removal
// finds the copy and removes it) or runs to its end: never one chain put
// back with the other still leading into the copy, which would no longer
// answer the multiplex scan, nor both put back with the copy's memory
// still allocated. Once the first chain has been put back, it runs to its
// end whatever it meets.
TEST(FaultDuringTheRemoval, NeverLeavesAChainHalfUnhooked) {
    // The calls of one removal without a fault, and where it puts the
    // first chain back (the set-vector call of INT 2Fh).
    std::vector<uint8_t> calls;
    std::optional<std::size_t> first_change;
    {
        auto m = fresh_machine();
        m->run("TRKSWAP");
        m->dos().faults().watch_calls([&](uint8_t function, FarPtr) {
            Registers r = m->cpu().registers();
            if (!first_change && function == dos::fn::kSetVector && r.al() == dos::vec::kMultiplex)
                first_change = calls.size();
            calls.push_back(function);
        });
        ASSERT_EQ(m->run("TRKSWAP /U").output, msg::kBanner + msg::kRemoved);
    }
    ASSERT_TRUE(first_change.has_value());
    ASSERT_GT(calls.size(), *first_change + 4) << "INT 13h's set, the frees, the message, the end";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        for (Fault fault : {Fault::CtrlC, Fault::CriticalErrorAnsweredAbort}) {
            const bool ctrl_c = fault == Fault::CtrlC;
            SCOPED_TRACE(testing::Message() << (ctrl_c ? "Ctrl-C" : "critical error") << " at call " << i
                                            << ", AH=" << emupc::hex(calls[i], 2) << "h");
            auto m = fresh_machine();
            m->dos().faults().set_default_critical_answer(dos::critical::kAbort);
            auto vectors_before = m->vectors();
            auto blocks_before = m->dos_memory().blocks();
            auto installed = m->run("TRKSWAP");
            auto vectors_installed = m->vectors();
            auto blocks_installed = m->dos_memory().blocks();
            std::size_t seen = 0;
            bool armed = false;
            m->dos().faults().watch_calls([&](uint8_t function, FarPtr) {
                if (armed || seen++ != i) return;
                armed = true;
                if (ctrl_c) m->dos().faults().raise_ctrl_c(function);
                else m->dos().faults().raise_critical_error(function);
            });
            auto r = m->run("TRKSWAP /U");
            m->dos().faults().watch_calls({});
            EXPECT_TRUE(armed);
            const bool removed = m->vectors() == vectors_before && m->dos_memory().blocks() == blocks_before;
            const bool unchanged =
                m->vectors() == vectors_installed && m->dos_memory().blocks() == blocks_installed;
            EXPECT_TRUE(removed || unchanged) << "vectors or memory left half way";
            if (i > *first_change) {
                EXPECT_TRUE(removed) << "a removal under way runs to its end";
                EXPECT_EQ(r.output, msg::kBanner + msg::kRemoved);
            }
            if (unchanged) {
                EXPECT_TRUE(allocated(m->dos_memory().blocks(), installed.psp, installed.psp));
                EXPECT_EQ(m->run("TRKSWAP /U").output, msg::kBanner + msg::kRemoved)
                    << "a later removal finds the copy";
                EXPECT_EQ(m->vectors(), vectors_before);
            }
        }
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

// After a removal: on both chains the copies numbered `left`, front first,
// and behind them the handler that was in force before the copies.
void expect_chains_hold(Machine& m, const std::vector<Copy>& copies,
                        const std::vector<uint8_t>& left, const std::array<FarPtr, 256>& before) {
    auto [multiplex, behind_multiplex] =
        chain_of(m, copies, dos::vec::kMultiplex, "PREVINT2F");
    EXPECT_EQ(multiplex, left) << "the copies on INT 2Fh";
    EXPECT_EQ(behind_multiplex, before[dos::vec::kMultiplex])
        << "then INT 2Fh's handler in force before the copies";
    auto [disk, behind_disk] = chain_of(m, copies, int13::kVector, "PREVINT13");
    EXPECT_EQ(disk, left) << "the copies on INT 13h";
    EXPECT_EQ(behind_disk, before[int13::kVector])
        << "then INT 13h's handler in force before the copies";
}

// Copies stacked on both chains in either order, a copy of another build,
// and another program hooked among them.
struct StackCase {
    const char* name;
    // Installs the copies (and the other program) and returns the copies, in
    // any order.
    std::vector<Copy> (*build)(Machine&, const SymbolMap&, ForeignMux&);
    std::vector<uint8_t> front;  // the numbers on both chains before, front first
};

void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

// A stack built on a machine of its own, the foreign handler claiming no
// number (its text placed before anything), and checked to stand as the
// case says.
struct Stack {
    explicit Stack(const StackCase& c)
        : map(testbench::program_map("TRKSWAP")), m(testbench::make_machine()), foreign(*m) {
        foreign.claim_only_below(dos::mux::kFirstId);
        vectors = m->vectors();
        blocks = m->dos_memory().blocks();
        copies = c.build(*m, map, foreign);
        EXPECT_EQ(chain_of(*m, copies, int13::kVector, "PREVINT13").first, c.front)
            << "the chain built";
    }
    uint16_t lowest_numbered_psp() const {
        return std::min_element(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
                   return a.byte("MUXID") < b.byte("MUXID");
               })->psp();
    }

    SymbolMap map;
    std::unique_ptr<Machine> m;
    ForeignMux foreign;
    std::array<FarPtr, 256> vectors;  // before the stack
    std::vector<MemoryBlock> blocks;
    std::vector<Copy> copies;
};

// The removal takes out the copy under the lowest number wherever it
// stands among copies; the copy in front of it takes over its previous
// vectors.
class RemovalAmongCopies : public ::testing::TestWithParam<StackCase> {};

TEST_P(RemovalAmongCopies, TakesTheLowestNumberOutWhereverItStands) {
    const StackCase& c = GetParam();
    Stack stack(c);
    Machine& m = *stack.m;
    uint16_t removed = stack.lowest_numbered_psp();
    auto r = m.run("TRKSWAP /u");
    EXPECT_EQ(r.output, msg::kBanner + msg::kRemoved);
    EXPECT_FALSE(owns_any(m.dos_memory().blocks(), removed));
    std::vector<uint8_t> left;
    for (uint8_t n : c.front)
        if (n != *std::min_element(c.front.begin(), c.front.end())) left.push_back(n);
    expect_chains_hold(m, stack.copies, left, stack.vectors);
    // The copies left go one after another, and all is as before them.
    for (std::size_t n = 0; n < left.size(); ++n)
        EXPECT_EQ(m.run("TRKSWAP /u").output, msg::kBanner + msg::kRemoved)
            << "removal " << n + 2;
    EXPECT_EQ(m.run("TRKSWAP /u").output, msg::kBanner + msg::kNotInstalled);
    EXPECT_EQ(m.vectors(), stack.vectors);
    EXPECT_EQ(m.dos_memory().blocks(), stack.blocks);
}

INSTANTIATE_TEST_SUITE_P(
    , RemovalAmongCopies,
    ::testing::Values(
        StackCase{"TwoCopiesTheLowerNumberUnderneath",
                  [](Machine& m, const SymbolMap& map, ForeignMux& f) {
                      return std::vector{install_copy_in_front(m, map, f, kLowNumber),
                                         install_copy_in_front(m, map, f, kHighNumber)};
                  },
                  {kHighNumber, kLowNumber}},
        StackCase{"TwoCopiesTheLowerNumberInFront",
                  [](Machine& m, const SymbolMap& map, ForeignMux& f) {
                      auto [lower, upper] = install_two_copies(m, map, f, kLowNumber, kHighNumber);
                      return std::vector{lower, upper};
                  },
                  {kLowNumber, kHighNumber}},
        StackCase{"ThreeCopiesTheLowestNumberInTheMiddle",
                  [](Machine& m, const SymbolMap& map, ForeignMux& f) {
                      return std::vector{install_copy_in_front(m, map, f, kHighNumber),
                                         install_copy_in_front(m, map, f, kLowNumber),
                                         install_copy_in_front(m, map, f, kAboveLowNumber)};
                  },
                  {kAboveLowNumber, kLowNumber, kHighNumber}},
        StackCase{"OneCopyOfAnotherBuild",
                  [](Machine& m, const SymbolMap& map, ForeignMux& f) {
                      Copy c = install_copy_in_front(m, map, f, dos::mux::kFirstId);
                      as_other_build(m, map, c);
                      return std::vector{c};
                  },
                  {dos::mux::kFirstId}},
        StackCase{"ACopyOfAnotherBuildInFrontOfTheLowerNumber",
                  [](Machine& m, const SymbolMap& map, ForeignMux& f) {
                      Copy lower = install_copy_in_front(m, map, f, kLowNumber);
                      Copy upper = install_copy_in_front(m, map, f, kHighNumber);
                      as_other_build(m, map, upper);
                      return std::vector{lower, upper};
                  },
                  {kHighNumber, kLowNumber}}),
    [](const ::testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); });

// A program that is not a copy, in front of the copy to remove, makes the
// removal change nothing.
class RemovalBehindAProgramAmongCopies : public ::testing::TestWithParam<StackCase> {};

TEST_P(RemovalBehindAProgramAmongCopies, ChangesNothing) {
    const StackCase& c = GetParam();
    Stack stack(c);
    Machine& m = *stack.m;
    auto before = m.vectors();
    auto held = m.dos_memory().blocks();
    auto multiplex = chain_of(m, stack.copies, dos::vec::kMultiplex, "PREVINT2F");
    auto disk = chain_of(m, stack.copies, int13::kVector, "PREVINT13");
    auto r = m.run("TRKSWAP /u");
    EXPECT_EQ(r.output, msg::kBanner + msg::kRemovalFailed);
    EXPECT_EQ(m.vectors(), before);
    EXPECT_EQ(m.dos_memory().blocks(), held);
    EXPECT_EQ(chain_of(m, stack.copies, dos::vec::kMultiplex, "PREVINT2F"), multiplex);
    EXPECT_EQ(chain_of(m, stack.copies, int13::kVector, "PREVINT13"), disk);
    EXPECT_TRUE(owns_any(m.dos_memory().blocks(), stack.lowest_numbered_psp()));
}

INSTANTIATE_TEST_SUITE_P(
    , RemovalBehindAProgramAmongCopies,
    ::testing::Values(
        StackCase{"AnotherProgramOnTheDiskVectorBetweenTwoCopies",
                  [](Machine& m, const SymbolMap& map, ForeignMux& f) {
                      Copy lower = install_copy_in_front(m, map, f, kLowNumber);
                      EXPECT_EQ(m.run("PASSON 13").end, EndKind::Resident);
                      return std::vector{lower, install_copy_in_front(m, map, f, kHighNumber)};
                  },
                  {kHighNumber}},
        StackCase{"AnotherProgramOnTheMultiplexVectorInFrontOfTwoCopies",
                  [](Machine& m, const SymbolMap& map, ForeignMux& f) {
                      std::vector copies{install_copy_in_front(m, map, f, kLowNumber),
                                         install_copy_in_front(m, map, f, kHighNumber)};
                      EXPECT_EQ(m.run("PASSON 2F").end, EndKind::Resident);
                      return copies;
                  },
                  {kHighNumber, kLowNumber}}),
    [](const ::testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); });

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
    foreign.claim_only_below(dos::mux::kFirstId);  // its text placed before anything
    auto vectors = m->vectors();
    std::map<uint8_t, Copy> copies;
    copies.emplace(dos::mux::kFirstId, install_copy_in_front(*m, map, foreign, dos::mux::kFirstId));
    for (uint8_t n : c.in_front) copies.emplace(n, install_copy_in_front(*m, map, foreign, n));
    for (auto [from, to] : c.loops)
        copies.at(from).set_far("PREVINT13", copies.at(to).entry("SWAPINT13"));
    std::vector<Copy> all;
    for (auto& [n, copy] : copies) all.push_back(copy);
    uint16_t removed = copies.at(dos::mux::kFirstId).psp();

    if (!c.removable) {
        std::vector<std::pair<FarPtr, FarPtr>> fields;
        for (const Copy& copy : all)
            fields.emplace_back(copy.far("PREVINT2F"), copy.far("PREVINT13"));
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
    expect_chains_hold(*m, all, left, vectors);
}

std::vector<uint8_t> every_number_above_the_first() {
    std::vector<uint8_t> numbers;
    for (int n = dos::mux::kFirstId + 1; n <= dos::mux::kLastId; ++n) numbers.push_back(uint8_t(n));
    return numbers;
}

INSTANTIATE_TEST_SUITE_P(
    , RemovalOverADamagedChain,
    ::testing::Values(ChainCase{.name = "CopyInFrontLeadsBackToItself",
                                .in_front = {kHighNumber},
                                .loops = {{kHighNumber, kHighNumber}},
                                .removable = false},
                      ChainCase{.name = "TwoCopiesInFrontLeadToEachOther",
                                .in_front = {kHighNumber, kSecondHighNumber},
                                .loops = {{kHighNumber, kSecondHighNumber}},
                                .removable = false},
                      ChainCase{.name = "LoopBehindACopyInFront",
                                .in_front = {kHighNumber, kSecondHighNumber, kThirdHighNumber},
                                .loops = {{kHighNumber, kSecondHighNumber}},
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
    EXPECT_EQ(copy.byte("MUXID"), dos::mux::kFirstId);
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
