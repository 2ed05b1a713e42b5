// The ways a run can end early: Ctrl-C and critical errors in the command or
// in SKIPBAD itself, SKIPBAD's own process ended under it, a resident
// program left hooked in front of NEWINT13; and the memory that the command
// gets.
#include "skipbad_in_memory.hpp"
#include "emupc/guest_error.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace skipbadtest {
namespace {

using emupc::EndKind;

// A machine whose INT 13h handler in force before SKIPBAD serves every
// request and, at the first one (made by the command), calls `at_first`.
struct Bench {
    Bench() : m(testbench::make_machine()) {
        // The handler keeps `this`: the bench stays where it was made.
        m->set_vector(int13::kVector, m->host_handler([this](HostCall& c) {
            if (requests++ == 0 && at_first) at_first(*m);
            c.regs.ax = fail ? 0x0400 : 0x0001;
            c.regs.set_carry(fail);
        }));
        before = hooked(*m);
    }
    std::optional<emupc::ProcessEnd> end_of(const std::string& stem) const {
        for (const auto& e : m->dos().ended())
            if (names.count(e.psp) && names.at(e.psp) == stem) return e;
        return std::nullopt;
    }
    std::unique_ptr<Machine> m;
    std::function<void(Machine&)> at_first;
    bool fail = false;  // every request fails with status 04h
    int requests = 0;
    Hooked before;
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    std::map<uint16_t, std::string> names;
};

// The programs of the run by PSP, from the memory blocks while it runs.
void name_processes(Bench& b) {
    auto previous = b.at_first;
    b.at_first = [&b, previous](Machine& m) {
        for (const auto& blk : m.dos_memory().blocks()) {
            if (blk.owner != blk.segment) continue;
            std::string name = m.memory().read_asciiz(emupc::linear(uint16_t(blk.segment - 1), 8), 8);
            b.names[blk.segment] = name;
        }
        if (previous) previous(m);
    };
}

TEST(AbortMends, CtrlCInTheCommandEndsTheCommandAndTheVectorsGoBack) {
    struct Case {
        uint8_t function;  // the INT 21h call that meets Ctrl-C
        const char* ended; // the program that it ends
        const char* said;  // what the command wrote
    };
    for (const Case& c : {Case{dos::fn::kWrite, "DOSREAD", ""},
                          Case{dos::fn::kChildStatus, "CMD", "OK\r\n"}}) {
        SCOPED_TRACE(c.ended);
        Bench b;
        b.at_first = [&](Machine& m) { m.dos().faults().raise_ctrl_c(c.function); };
        name_processes(b);
        RunResult r = b.m->run("SKIPBAD DOSREAD 5 0 1");
        auto broken = b.end_of(c.ended);
        ASSERT_TRUE(broken.has_value());
        EXPECT_EQ(broken->kind, EndKind::CtrlC);
        EXPECT_EQ(r.end, EndKind::Normal) << "SKIPBAD itself goes on to its end";
        EXPECT_EQ(r.exit_code, 0) << "the interpreter's status (AL of 4Dh)";
        EXPECT_EQ(r.output, msg::kSignOn + c.said);
        EXPECT_EQ(hooked(*b.m), b.before);
    }
}

TEST(AbortMends, CtrlCWhileSkipbadItselfRunsIsIgnored) {
    struct Case {
        const char* what;
        uint8_t function;
        bool during_command;  // raised at the command's first disk request, else before the run
    };
    const Case cases[] = {
        {"at the exec of the interpreter", dos::fn::kExec, false},
        {"while the vectors are put back", dos::fn::kSetVector, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        b.fail = true;
        if (c.during_command)
            b.at_first = [&](Machine& m) { m.dos().faults().raise_ctrl_c(c.function); };
        else
            b.m->dos().faults().raise_ctrl_c(c.function);
        RunResult r = b.m->run("SKIPBAD DOSREAD 5 0 3");
        EXPECT_EQ(r.end, EndKind::Normal);
        EXPECT_EQ(r.exit_code, 1) << "DOSREAD ran to its end and SKIPBAD to its own";
        EXPECT_EQ(r.output, msg::kSignOn + "ERROR 04\r\n");
        for (const auto& e : b.m->dos().ended()) EXPECT_EQ(e.kind, EndKind::Normal);
        EXPECT_EQ(hooked(*b.m), b.before);
    }
}

TEST(AbortMends, CriticalErrorsAreAnsweredForTheCommandAsBeforeAndFailedForSkipbad) {
    // The default handler answers Abort, so a critical error that reached it
    // in SKIPBAD's own exec would end SKIPBAD with its vectors hooked.
    {
        SCOPED_TRACE("Abort in the command");
        Bench b;
        b.m->dos().faults().set_default_critical_answer(dos::critical::kAbort);
        b.at_first = [](Machine& m) { m.dos().faults().raise_critical_error(dos::fn::kWrite); };
        name_processes(b);
        RunResult r = b.m->run("SKIPBAD DOSREAD 5 0 1");
        auto dosread = b.end_of("DOSREAD");
        ASSERT_TRUE(dosread.has_value());
        EXPECT_EQ(dosread->kind, EndKind::CriticalError);
        EXPECT_EQ(r.end, EndKind::Normal);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.output, msg::kSignOn);
        EXPECT_EQ(hooked(*b.m), b.before);
    }
    {
        SCOPED_TRACE("while the interpreter is loaded");
        Bench b;
        b.m->dos().faults().set_default_critical_answer(dos::critical::kAbort);
        b.m->dos().faults().raise_critical_error(dos::fn::kExec);
        RunResult r = b.m->run("SKIPBAD DOSREAD 5 0 1");
        EXPECT_EQ(r.end, EndKind::Normal);
        EXPECT_EQ(r.exit_code, 253);
        EXPECT_EQ(r.stderr_text, msg::kNoLoad);
        EXPECT_EQ(b.m->dos().ended().size(), 1u) << "nothing ran";
        EXPECT_EQ(b.requests, 0);
        EXPECT_EQ(hooked(*b.m), b.before);
    }
}

// ENDGRAND ends SKIPBAD's process in the middle of the exec: DOS frees
// SKIPBAD's memory and leaves through its terminate address. The held part,
// which DOS held while the command ran, is freed too: the memory chain is
// as it was before the run.
TEST(AbortMends, SkipbadEndedUnderItsCommandLeavesNoVectorInFreedMemory) {
    Bench b;
    mount_blank(*b.m);
    FarPtr terminate = b.m->vector(dos::vec::kTerminateAddress);
    RunResult r = b.m->run("SKIPBAD ENDGRAND");
    EXPECT_EQ(r.exit_code, testbench::fixture_map("ENDGRAND")["ENDCODE"]);
    EXPECT_EQ(hooked(*b.m), b.before);
    EXPECT_EQ(b.m->vector(dos::vec::kTerminateAddress), terminate);
    for (const auto& blk : b.m->dos_memory().blocks()) EXPECT_NE(blk.owner, r.psp);
    for (const auto& blk : b.m->dos_memory().blocks()) {
        EXPECT_NE(blk.owner, dos::mcb::kOwnerDos) << "a block left to DOS at " << blk.segment;
        if (blk.segment == r.psp) {
            EXPECT_EQ(blk.owner, 0) << "SKIPBAD's held part is freed";
        }
    }
    b.m->call(int13::kVector, disk_request(kRead, 1, 0x0503, 0x0000));
    EXPECT_EQ(b.requests, 1) << "INT 13h still leads to the handler before SKIPBAD";
}

// A program hooked in front of NEWINT13 calls it as its previous handler:
// TSR13, run as the command, stays resident there; ENDGRAND 13 hooks there
// and then ends SKIPBAD's process under itself. Either way SKIPBAD stays
// resident with its held part, says so and ends with 254, and its handler
// passes every request on, so the chain never leads into freed memory.
// SKIPBAD runs from an interpreter, as from a DOS prompt, whose handles
// carry the line after SKIPBAD's process was ended.
TEST(AbortMends, AProgramHookedInFrontKeepsSkipbadResidentAndPassingOn) {
    struct Case {
        const char* command;
        const char* fixture;
        const char* handler;  // the fixture's INT 13h handler
        std::string said;     // what the command writes
    };
    const Case cases[] = {
        {"SKIPBAD TSR13", "TSR13", "TSRINT13", "TSR13 resident\r\n"},
        {"SKIPBAD ENDGRAND 13", "ENDGRAND", "HOOKINT13", ""},
    };
    SymbolMap map = testbench::program_map("SKIPBAD");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto m = testbench::make_machine();
        mount_blank(*m);
        m->floppy().inject({5, 0, 3}, {0x10, -1});
        SymbolMap front_map = testbench::fixture_map(c.fixture);
        FarPtr bios = m->vector(int13::kVector);
        Hooked before = hooked(*m);
        RunResult shell = m->run("CMD", std::string(" /c ") + c.command);
        EXPECT_EQ(shell.exit_code, 254) << "SKIPBAD's status, passed on by the interpreter";
        EXPECT_EQ(shell.stderr_text, msg::kResident);
        EXPECT_EQ(shell.output, msg::kSignOn + c.said + msg::kResident);
        std::optional<emupc::ProcessEnd> skipbad;
        for (const auto& e : m->dos().ended())
            if (e.code == 254 && e.psp != shell.psp) skipbad = e;
        ASSERT_TRUE(skipbad.has_value());
        EXPECT_EQ(skipbad->kind, EndKind::Resident);
        const uint16_t psp = skipbad->psp;

        auto far_at = [&](uint16_t seg, const SymbolMap& sm, const char* name) {
            return m->memory().read_far(emupc::linear(seg, uint16_t(sm[name])));
        };
        FarPtr front = m->vector(int13::kVector);
        EXPECT_NE(front.segment, psp);
        EXPECT_EQ(front.offset, uint16_t(front_map[c.handler]));
        EXPECT_EQ(far_at(front.segment, front_map, "PREVINT13"), (FarPtr{uint16_t(map["NEWINT13"]), psp}));
        EXPECT_EQ(far_at(psp, map, "OLDINT13"), bios);
        EXPECT_EQ(m->memory().read8(emupc::linear(psp, uint16_t(map["BYPASS"]))), 1);
        EXPECT_EQ(m->vector(dos::vec::kCtrlBreak), before.int23);
        EXPECT_EQ(m->vector(dos::vec::kCriticalError), before.int24);
        EXPECT_EQ(m->vector(dos::vec::kTerminateAddress),
                  (FarPtr{emupc::rom::kHostReturn, emupc::rom::kSegment}));
        uint16_t held = 0;
        for (const auto& blk : m->dos_memory().blocks())
            if (blk.segment == psp && blk.owner == psp) held = blk.paragraphs;
        EXPECT_GT(held * 16u, map["NEWINT13"]) << "SKIPBAD's held part, its filter in it, stays allocated";
        EXPECT_LE(held, kHeldBudget);
        for (const auto& blk : m->dos_memory().blocks()) {
            if (blk.owner == psp) {
                EXPECT_EQ(blk.segment, psp) << "the environment is freed";
            }
        }
        EXPECT_EQ(m->memory().read16(emupc::linear(psp, emupc::dos::psp::kEnvironment)), 0)
            << "the PSP names no environment";

        // Reads go on through the chain to the drive, failures and all: no
        // request is answered from memory and none beeps.
        m->floppy().clear_log();
        std::size_t tones = m->speaker().tones().size();
        for (uint8_t fn : {kRead, kReset, kRead}) {
            CallResult call = m->call(int13::kVector, disk_request(fn, 1, 0x0503, 0x0000));
            EXPECT_EQ(call.regs.carry(), fn == kRead);
        }
        EXPECT_EQ(m->floppy().log().size(), 3u);
        EXPECT_EQ(m->speaker().tones().size(), tones);
        CallResult ok = m->call(int13::kVector, disk_request(kRead, 1, 0x0504, 0x0000));
        EXPECT_FALSE(ok.regs.carry());
    }
}

// DOS goes to a terminate address with the flags that the parent had at its
// exec call, so SKIPBAD's end through TERMGUARD begins with whatever
// direction flag its parent had: here an interpreter that calls the exec
// after STD. The line that SKIPBAD writes on its way to staying resident is
// still its line, byte for byte.
TEST(AbortMends, EndedUnderItsCommandByAParentWithTheDirectionFlagSetItsLineIsWhole) {
    auto m = testbench::make_machine();
    mount_blank(*m);
    bool set = false;
    m->dos().faults().watch_calls([&](uint8_t function, FarPtr) {
        if (set || function != dos::fn::kExec) return;
        set = true;  // the first exec: the interpreter starts SKIPBAD
        Registers r = m->cpu().registers();
        uint32_t frame_flags = emupc::Cpu::caller_flags_address(r.ss, r.sp);
        m->memory().write16(frame_flags, uint16_t(m->memory().read16(frame_flags) | flag::DF));
    });
    RunResult shell = m->run("CMD", " /c SKIPBAD ENDGRAND 13");
    EXPECT_TRUE(set);
    EXPECT_EQ(shell.exit_code, 254);
    EXPECT_EQ(shell.stderr_text, msg::kResident);
}

// The parent gets every register back from its exec of SKIPBAD however
// SKIPBAD's process ends: its own end after the command, the command ending
// it under itself (TERMGUARD), and that end with a program hooked in front
// of the filter, so that SKIPBAD stays resident and DOS ends its process a
// second time, returning through the registers that it kept on the parent's
// stack at the exec. EXECREGS makes the exec with known registers.
TEST(AbortMends, TheParentGetsItsRegistersBackHoweverSkipbadsProcessEnds) {
    struct Case {
        const char* tail;
        uint8_t status;
        std::string said;  // SKIPBAD's lines on stderr
    };
    const Case cases[] = {
        {" SKIPBAD.COM EXITWITH 3", 3, ""},
        {" SKIPBAD.COM ENDGRAND", uint8_t(testbench::fixture_map("ENDGRAND")["ENDCODE"]), ""},
        {" SKIPBAD.COM ENDGRAND 13", 254, msg::kResident},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        auto m = testbench::make_machine();
        mount_blank(*m);
        RunResult r = m->run("EXECREGS", c.tail);
        EXPECT_NE(r.output.find("\r\nREGISTERS KEPT\r\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_EQ(r.stderr_text, c.said);
    }
}

// TERMGUARD puts the vectors back by writing the vector table itself, with
// interrupts off: a tick between the two halves of a vector would call
// through half a pointer, and one between the restores would run its
// handlers with some vectors put back and some not. The clock is moved on
// at ENDGRAND's end of SKIPBAD's process so that the tick falls due a
// chosen number of instructions into TERMGUARD, at every place up to and
// past its restores, SKIPBAD's parent running with interrupts enabled; a
// tick handler (INT 1Ch) notes where each tick interrupted SKIPBAD. Ticks
// that land before the stack is SKIPBAD's own leave the parent's registers
// as DOS gave them too.
TEST(AbortMends, TermguardPutsTheVectorsBackWithInterruptsOff) {
    constexpr uint64_t kIps = emupc::kXtInstructionsPerSecond;
    const SymbolMap map = testbench::program_map("SKIPBAD");
    const uint16_t guard = uint16_t(map["TERMGUARD"]), copy = uint16_t(map["COPYFARPTR"]);
    const uint16_t restores = uint16_t(map["TERMGUARD.entry"]);
    const uint16_t restored = uint16_t(map["TERMGUARD.restored"]);
    int in_guard = 0, in_restores = 0;
    for (const char* tail : {" SKIPBAD.COM ENDGRAND", " SKIPBAD.COM ENDGRAND 13"}) {
        for (uint64_t k = 1; k <= 90; ++k) {
            SCOPED_TRACE(testing::Message() << tail << ", the tick " << k << " instructions in");
            auto m = testbench::make_machine({kIps});
            mount_blank(*m);
            uint16_t skipbad = 0;
            m->dos().faults().watch_calls([&](uint8_t function, FarPtr caller) {
                const uint16_t current = m->dos().current_psp();
                if (skipbad || function != dos::fn::kExit || caller.segment == current) return;
                if (m->memory().read_asciiz(emupc::linear(uint16_t(current - 1), 8), 8) != "SKIPBAD")
                    return;
                skipbad = current;  // ENDGRAND ends SKIPBAD's process
                const uint64_t now = m->cpu().executed();
                const uint64_t left = m->timer().next_tick_at(now) - now;
                if (left > k) m->timer().advance((left - k) * 1'000'000'000u / kIps);
                m->cpu().end_slice();
            });
            m->set_vector(0x1C, m->host_handler([&](HostCall& c) {
                // INT 08h's frame, under the one of INT 1Ch, holds the place
                FarPtr at = c.machine.memory().read_far(emupc::linear(c.regs.ss, uint16_t(c.regs.sp + 6)));
                if (!skipbad || at.segment != skipbad) return;
                if (at.offset >= guard && at.offset < copy) ++in_guard;
                if (at.offset >= restores && at.offset < restored) ++in_restores;
            }));
            RunResult r = m->run("EXECREGS", tail);
            EXPECT_NE(r.output.find("\r\nREGISTERS KEPT\r\n"), std::string::npos) << r.output;
        }
    }
    EXPECT_GT(in_guard, 0) << "ticks that came in TERMGUARD's own code";
    EXPECT_EQ(in_restores, 0);
}

// Seen from the command's first disk request: the memory chain, and where
// SKIPBAD's hooks lead. SKIPBAD holds one block, within its budget, and
// everything that the hooks lead to lies in it.
TEST(Memory, TheCommandGetsTheMemoryPastSkipbadsHeldPart) {
    Bench b;
    uint16_t largest = b.m->dos_memory().largest_free();
    std::vector<emupc::MemoryBlock> during;
    Hooked hooks;
    FarPtr terminate;  // SKIPBAD's PSP:0Ah
    uint16_t command = 0;
    b.at_first = [&](Machine& m) {
        during = m.dos_memory().blocks();
        hooks = hooked(m);
        terminate = m.memory().read_far(emupc::linear(hooks.int13.segment, dos::psp::kTerminate));
        command = m.dos().current_psp();
    };
    RunResult r = b.m->run("SKIPBAD DOSREAD 5 0 1");
    ASSERT_EQ(r.exit_code, 0);
    uint16_t held = 0, got = 0, blocks_of_skipbad = 0;
    for (const auto& blk : during) {
        if (blk.segment == r.psp) held = blk.paragraphs;
        if (blk.segment == command) got = blk.paragraphs;
        if (blk.segment == r.psp || blk.owner == r.psp) ++blocks_of_skipbad;
    }
    EXPECT_LE(held, kHeldBudget) << "paragraphs, PSP included";
    ::testing::Test::RecordProperty("held paragraphs", held);
    EXPECT_EQ(blocks_of_skipbad, 2) << "its block and its environment";
    for (FarPtr into : {hooks.int13, hooks.int23, hooks.int24, terminate}) {
        EXPECT_EQ(into.segment, r.psp);
        EXPECT_LT(into.offset, held * 16u) << "a hook leads past what SKIPBAD holds";
    }
    // Besides SKIPBAD's held part, the interpreter and three environments.
    EXPECT_GE(got, largest - 0x200) << "the command gets nearly all of memory";
}

// DOS starts SKIPBAD in any block that holds its file, but its argument
// splitting buffers lie past the image. In a hole just below another
// program's block, a block too small for them is refused with "not enough
// memory" before anything is written past the image: the next block, its
// memory control block included, stays as it was. From NEED_PARAS on it
// runs; the longest command tail is split there too (and is too long).
TEST(Memory, ABlockTooSmallForTheSplittingBuffersIsRefusedBeforeAnythingIsWritten) {
    SymbolMap map = testbench::program_map("SKIPBAD");
    const uint16_t need = uint16_t(map["NEED_PARAS"]);
    const auto file = std::filesystem::file_size(testbench::dos_dir() / "SKIPBAD.COM");
    const uint16_t smallest = uint16_t(0x10 + (file + 15) / 16 + 1);  // the least DOS starts it in
    std::string longest;  // 126 bytes: one-letter words, the most words a tail holds
    for (int i = 0; i < 63; ++i) longest += std::string(" ") + char('a' + i % 26);
    struct Case {
        uint16_t paragraphs;
        std::string tail;
        uint8_t status;
        std::string output;  // after the sign-on
    };
    const std::string ok = "OK\r\n";
    const Case cases[] = {
        {smallest, " DOSREAD 5 0 1", 252, msg::kNoMemory},
        {uint16_t(smallest + 1), " DOSREAD 5 0 1", 252, msg::kNoMemory},
        {uint16_t((smallest + need) / 2), " DOSREAD 5 0 1", 252, msg::kNoMemory},
        {uint16_t(need - 2), " DOSREAD 5 0 1", 252, msg::kNoMemory},
        {uint16_t(need - 1), " DOSREAD 5 0 1", 252, msg::kNoMemory},
        {need, " DOSREAD 5 0 1", 0, ok},
        {need, longest, 251, msg::kTooLong},
        {uint16_t(need + 100), " DOSREAD 5 0 1", 0, ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paragraphs << " paragraphs, tail of " << c.tail.size());
        auto m = testbench::make_machine();
        m->set_max_instructions(20'000'000);  // a broken chain hangs the machine
        mount_blank(*m);
        auto& mem = m->dos_memory();
        const uint16_t dos = emupc::dos::mcb::kOwnerDos;
        // SKIPBAD's environment goes to the first hole, SKIPBAD to the
        // largest, right below `next`; the interpreter and the command get
        // the rest of that hole and a second one just smaller.
        uint16_t env_hole = mem.allocate(64, dos).value;
        mem.allocate(1, dos);
        uint16_t hole = mem.allocate(c.paragraphs, dos).value;
        uint16_t next = mem.allocate(32, dos).value;
        uint16_t second = mem.allocate(uint16_t(c.paragraphs - 1), dos).value;
        mem.allocate(mem.largest_free(), dos);
        std::vector<uint8_t> pattern(16 * 33);
        for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(0x5A ^ i);
        const uint32_t next_mcb = emupc::linear(uint16_t(next - 1), 0);
        m->memory().write(next_mcb + 16, std::span(pattern).subspan(16));
        const auto next_before = m->memory().read(next_mcb, uint32_t(pattern.size()));
        for (uint16_t seg : {env_hole, hole, second}) ASSERT_TRUE(mem.free(seg).ok());

        RunResult r;
        try {
            r = m->run("SKIPBAD", c.tail);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(r.psp, hole);
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_EQ(r.output, msg::kSignOn + c.output);
        if (c.status != 0) {
            EXPECT_EQ(r.stderr_text, c.output);
            EXPECT_EQ(m->dos().ended().size(), 1u) << "nothing ran";
        }
        EXPECT_TRUE(mem.intact());
        EXPECT_EQ(m->memory().read(next_mcb, uint32_t(pattern.size())), next_before)
            << "the next block and its memory control block";
    }
}

}  // namespace
}  // namespace skipbadtest

namespace skipbadtest {
namespace {

// The way from the decision to stay resident to DOS's keep: a Ctrl-C or an
// Abort at a critical error in any of SKIPBAD's DOS calls there would end
// SKIPBAD the ordinary way, and DOS would free its filter under the program
// hooked in front of it. TSR13 stays in front and SKIPBAD ends through
// STAYRESIDENT; ENDGRAND 13 hooks in front and ends SKIPBAD's process, which
// ends through TERMGUARD and STAYAFTEREND. The Ctrl-C or the critical error is
// armed at SKIPBAD's first DOS call after INT 13h was taken over; critical
// errors come from the calls that reach a device (a line written to a
// redirected stderr, a close that flushes it).
struct StayCase {
    const char* name;
    const char* command;
    bool critical;      // an Abort at a critical error, else a Ctrl-C
    uint8_t function;   // the INT 21h call that meets it
    unsigned skip = 0;  // calls of it by SKIPBAD that go by first
};

void PrintTo(const StayCase& c, std::ostream* os) { *os << c.name; }

const StayCase kStayCases[] = {
    {"CtrlCAtTheChildStatus", "SKIPBAD TSR13", false, dos::fn::kChildStatus},
    {"CtrlCAtTheVectorCheck", "SKIPBAD TSR13", false, dos::fn::kGetVector},
    {"CtrlCAtTheTakenOverLine", "SKIPBAD TSR13", false, dos::fn::kWrite},
    {"CtrlCAtTheLinesReason", "SKIPBAD TSR13", false, dos::fn::kWrite, 1},
    {"CtrlCAtTheFirstClose", "SKIPBAD TSR13", false, dos::fn::kClose},
    {"CtrlCAtTheLastClose", "SKIPBAD TSR13", false, dos::fn::kClose, 4},
    {"CtrlCAtTheEnvironmentsFree", "SKIPBAD TSR13", false, dos::fn::kFree},
    {"CtrlCAtTheKeep", "SKIPBAD TSR13", false, dos::fn::kKeepResident},
    {"AbortAtTheTakenOverLine", "SKIPBAD TSR13", true, dos::fn::kWrite},
    {"AbortAtAClose", "SKIPBAD TSR13", true, dos::fn::kClose, 2},
    {"EndedUnderItCtrlCAtTheTakenOverLine", "SKIPBAD ENDGRAND 13", false, dos::fn::kWrite},
    {"EndedUnderItCtrlCAtTheProcessSwitch", "SKIPBAD ENDGRAND 13", false, dos::fn::kSetPsp},
    {"EndedUnderItCtrlCAtTheKeep", "SKIPBAD ENDGRAND 13", false, dos::fn::kKeepResident},
    {"EndedUnderItAbortAtTheTakenOverLine", "SKIPBAD ENDGRAND 13", true, dos::fn::kWrite},
};

class StayResident : public ::testing::TestWithParam<StayCase> {};

TEST_P(StayResident, NoCtrlCOrAbortOnTheWayFreesTheFilterUnderTheProgramInFront) {
    const StayCase& c = GetParam();
    auto m = testbench::make_machine();
    m->set_max_instructions(20'000'000);
    mount_blank(*m);
    m->dos().faults().set_default_critical_answer(dos::critical::kAbort);  // Abort
    const SymbolMap map = testbench::program_map("SKIPBAD");
    const Hooked before = hooked(*m);
    bool armed = false;
    m->dos().faults().watch_calls([&](uint8_t, FarPtr caller) {
        if (armed || caller.offset >= map["HELD_END"]) return;
        std::string owner = m->memory().read_asciiz(emupc::linear(uint16_t(caller.segment - 1), 8), 8);
        if (owner != "SKIPBAD") return;
        FarPtr disk = m->vector(int13::kVector);
        if (disk == FarPtr{uint16_t(map["NEWINT13"]), caller.segment}) return;
        armed = true;
        if (c.critical) m->dos().faults().raise_critical_error(c.function, c.skip);
        else m->dos().faults().raise_ctrl_c(c.function, c.skip);
    });
    RunResult shell;
    try {
        shell = m->run("CMD", std::string(" /c ") + c.command);
    } catch (const std::runtime_error& e) {
        FAIL() << e.what();
    }
    EXPECT_TRUE(armed);
    EXPECT_EQ(shell.exit_code, 254) << "SKIPBAD's status, passed on by the interpreter";
    std::optional<emupc::ProcessEnd> skipbad;
    for (const auto& e : m->dos().ended())
        if (e.psp != shell.psp && m->memory().read_asciiz(emupc::linear(uint16_t(e.psp - 1), 8), 8) == "SKIPBAD")
            skipbad = e;
    ASSERT_TRUE(skipbad.has_value());
    EXPECT_EQ(skipbad->kind, EndKind::Resident);
    EXPECT_EQ(skipbad->code, 254);
    bool kept = false;
    for (const auto& blk : m->dos_memory().blocks())
        if (blk.segment == skipbad->psp && blk.owner == skipbad->psp) kept = true;
    EXPECT_TRUE(kept) << "SKIPBAD's block, its filter in it, stays allocated";
    EXPECT_EQ(m->vector(dos::vec::kCtrlBreak), before.int23)
        << "DOS put the guards back at the keep";
    EXPECT_EQ(m->vector(dos::vec::kCriticalError), before.int24);
    m->floppy().clear_log();
    EXPECT_NO_THROW({
        CallResult r = m->call(int13::kVector, disk_request(kRead, 1, 0x0504, 0x0000));
        EXPECT_FALSE(r.regs.carry());
    }) << "the chain through SKIPBAD's filter to the drive";
    EXPECT_EQ(m->floppy().log().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(, StayResident, ::testing::ValuesIn(kStayCases),
                         [](const ::testing::TestParamInfo<StayCase>& info) {
                             return std::string(info.param.name);
                         });

// A Ctrl-C at SKIPBAD's first hooking calls, before its Ctrl-C handler is
// hooked, ends SKIPBAD the ordinary way: nothing was hooked, so there is no
// line, nothing is held and nothing runs.
struct EarlyBreak {
    const char* name;
    uint8_t function;  // the INT 21h call that meets the Ctrl-C
};

void PrintTo(const EarlyBreak& c, std::ostream* os) { *os << c.name; }

class EarlyCtrlC : public ::testing::TestWithParam<EarlyBreak> {};

TEST_P(EarlyCtrlC, EndsSkipbadWithNoLineAndNothingHeld) {
    Bench b;
    const auto blocks_before = b.m->dos_memory().blocks();
    b.m->dos().faults().raise_ctrl_c(GetParam().function);
    RunResult r = b.m->run("SKIPBAD DOSREAD 5 0 1");
    EXPECT_EQ(r.end, EndKind::CtrlC);
    EXPECT_EQ(r.stderr_text, "");
    EXPECT_EQ(r.output, msg::kSignOn);
    EXPECT_EQ(b.m->dos().ended().size(), 1u) << "nothing ran";
    EXPECT_EQ(b.requests, 0);
    EXPECT_EQ(hooked(*b.m), b.before);
    EXPECT_EQ(b.m->dos_memory().blocks(), blocks_before) << "nothing held";
}

const EarlyBreak kEarlyBreaks[] = {
    {"AtTheFirstVectorRead", dos::fn::kGetVector},
    {"AtTheFirstVectorSet", dos::fn::kSetVector},
};

INSTANTIATE_TEST_SUITE_P(, EarlyCtrlC, ::testing::ValuesIn(kEarlyBreaks),
                         [](const ::testing::TestParamInfo<EarlyBreak>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace skipbadtest
