// MAIN end to end: the sign-on and usage text, the command text as the
// interpreter receives it, the INT 13h vector around the run, and the exit
// statuses. SHOWARGS as COMSPEC shows the interpreter's own command tail.
#include "skipbad_in_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace skipbadtest {
namespace {

const char* const kShowArgs = "C:\\SHOWARGS.COM";

// The interpreter's command tail from SHOWARGS's "TAIL=[...]" line.
std::string interpreter_tail(const std::string& output) {
    auto begin = output.find("TAIL=[");
    auto end = output.find("]\r\nINT13=");
    if (begin == std::string::npos || end == std::string::npos) return "<no TAIL line>";
    return output.substr(begin + 6, end - begin - 6);
}

std::string hex4(uint16_t v) {
    char s[5];
    std::snprintf(s, sizeof s, "%04X", v);
    return s;
}

// A command tail of SKIPBAD's, under a test name of its own.
struct TailCase {
    const char* name;
    const char* tail;
    uint8_t status = 0;          // usage cases: the exit status
    const char* interpreter = "";  // runs: the interpreter's tail, "/c" and CMDTEXT
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << "tail [" << c.tail << "]"; }

std::string name_of(const ::testing::TestParamInfo<TailCase>& info) { return info.param.name; }

class Usage : public ::testing::TestWithParam<TailCase> {};

TEST_P(Usage, WithoutACommandOrWithTheHelpWordShowsTheUsageAndRunsNothing) {
    const TailCase& c = GetParam();
    auto m = testbench::make_machine();
    auto before = m->vectors();
    RunResult r = m->run("SKIPBAD", c.tail);
    EXPECT_EQ(r.output, msg::kSignOn + msg::kUsage);
    EXPECT_EQ(r.stderr_text, "");
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.end, emupc::EndKind::Normal);
    EXPECT_EQ(m->dos().ended().size(), 1u) << "nothing else ran";
    EXPECT_EQ(m->vectors(), before) << "no vector touched";
}

INSTANTIATE_TEST_SUITE_P(
    , Usage,
    ::testing::Values(
        TailCase{.name = "Empty", .tail = "", .status = 1},
        TailCase{.name = "Blanks", .tail = "   ", .status = 1},
        TailCase{.name = "TabsAndBlank", .tail = "\t \t", .status = 1},
        TailCase{.name = "EmptyQuotes", .tail = " \"\"", .status = 1},
        TailCase{.name = "Help", .tail = " /?", .status = 0},
        TailCase{.name = "HelpBeforeACommand", .tail = " /? NDD", .status = 0},
        TailCase{.name = "HelpBetweenTabs", .tail = "\t/?\t", .status = 0},
        // the retry switch alone is no command; after it "/?" is the first word
        TailCase{.name = "RetrySwitchAlone", .tail = " /R2", .status = 1},
        TailCase{.name = "RetrySwitchAndEmptyQuotes", .tail = " /r9 \"\"", .status = 1},
        TailCase{.name = "HelpAfterTheRetrySwitch", .tail = " /R2 /?", .status = 0},
        TailCase{.name = "HelpAfterTheRetrySwitchBeforeACommand", .tail = " /r0 /? NDD",
                 .status = 0}),
    name_of);

// Before DOS 3.0 SKIPBAD says so in one line and ends with status 1 before
// anything else: no sign-on, no vector touched, nothing run, no call that
// the DOS does not have. (DOS 1, which has no exit status, is dos1_test's.)
TEST(CommandLine, BeforeDos3ItSaysSoAndEndsWithStatus1) {
    struct Case {
        uint8_t major, minor;
        bool runs;
    };
    const Case cases[] = {{2, 0, false}, {2, 11, false}, {3, 0, true}, {6, 22, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "DOS " << int(c.major) << "." << int(c.minor));
        auto m = testbench::make_machine();
        mount_blank(*m);
        m->dos().set_version(c.major, c.minor);
        auto before = m->vectors();
        RunResult r = m->run("SKIPBAD DOSREAD 5 0 1");
        if (c.runs) {
            EXPECT_EQ(r.output, msg::kSignOn + "OK\r\n");
            EXPECT_EQ(r.exit_code, 0);
        } else {
            EXPECT_EQ(r.output, "SKIPBAD: DOS 3.0 or later needed\r\n");
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(m->dos().ended().size(), 1u) << "nothing else ran";
        }
        EXPECT_EQ(r.stderr_text, "");
        EXPECT_EQ(m->vectors(), before);
        EXPECT_TRUE(m->dos().unsupported().empty());
    }
}

class InterpreterTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(InterpreterTail, GetsOneBlankBeforeEachWord) {
    const TailCase& c = GetParam();
    auto m = testbench::make_machine();
    m->dos().set_env("COMSPEC", kShowArgs);
    RunResult r = m->run("SKIPBAD", c.tail);
    EXPECT_EQ(r.output.substr(0, msg::kSignOn.size()), msg::kSignOn) << "the sign-on first";
    EXPECT_EQ(interpreter_tail(r.output), c.interpreter);
    EXPECT_EQ(r.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    , InterpreterTail,
    ::testing::Values(
        TailCase{.name = "TwoWords", .tail = " NDD A:", .interpreter = "/c  NDD A:"},
        TailCase{.name = "RunsOfBlanksAndTabs", .tail = "   NDD \t \t A:  \t", .interpreter = "/c  NDD A:"},
        TailCase{.name = "SlashH", .tail = " /h", .interpreter = "/c  /h"},
        TailCase{.name = "HelpWordAndMore", .tail = " /?x", .interpreter = "/c  /?x"},
        TailCase{.name = "DashQuery", .tail = " -?", .interpreter = "/c  -?"},
        TailCase{.name = "HelpWordAfterTheCommand", .tail = " NDD /?", .interpreter = "/c  NDD /?"},
        TailCase{.name = "QuotedStretchEndsWords", .tail = " ab\"c d\"e", .interpreter = "/c  ab c d e"},
        TailCase{.name = "EmptyQuotesGiveNoWord", .tail = " NDD \"\" A:", .interpreter = "/c  NDD A:"},
        TailCase{.name = "EscapedQuotes", .tail = " \\\"NDD\\\"", .interpreter = "/c  \"NDD\""},
        TailCase{.name = "EscapedQuoteInAWord", .tail = " a\\\"b", .interpreter = "/c  a\"b"},
        TailCase{.name = "StretchNeverClosed", .tail = " NDD \"A:  B", .interpreter = "/c  NDD A:  B"},
        TailCase{.name = "TabInAStretch", .tail = " \"a\tb\"", .interpreter = "/c  a\tb"},
        TailCase{.name = "QuotesBetweenLetters", .tail = " a\"b\"c\"d", .interpreter = "/c  a b c d"},
        // the retry switch: /R or /r and one digit, as the first word only
        TailCase{.name = "RetrySwitch", .tail = " /R2 NDD A:", .interpreter = "/c  NDD A:"},
        TailCase{.name = "RetrySwitchLowerCase", .tail = " /r9 NDD", .interpreter = "/c  NDD"},
        TailCase{.name = "SecondRetrySwitchIsTheCommand", .tail = " /R2 /R3 NDD", .interpreter = "/c  /R3 NDD"},
        TailCase{.name = "RetrySwitchAfterTheCommand", .tail = " NDD /R2", .interpreter = "/c  NDD /R2"},
        TailCase{.name = "RetrySwitchWithTwoDigits", .tail = " /R10 NDD", .interpreter = "/c  /R10 NDD"},
        TailCase{.name = "RetrySwitchWithoutADigit", .tail = " /R NDD", .interpreter = "/c  /R NDD"},
        TailCase{.name = "RetrySwitchWithALetter", .tail = " /Rx NDD", .interpreter = "/c  /Rx NDD"},
        // the characters just past "9" and before "0" are no digits
        TailCase{.name = "RetrySwitchWithAColon", .tail = " /R: NDD", .interpreter = "/c  /R: NDD"},
        TailCase{.name = "RetrySwitchWithASlash", .tail = " /R/ NDD", .interpreter = "/c  /R/ NDD"},
        TailCase{.name = "RetrySwitchWithADash", .tail = " -R2 NDD", .interpreter = "/c  -R2 NDD"},
        TailCase{.name = "AnotherSwitchLetter", .tail = " /S2 NDD", .interpreter = "/c  /S2 NDD"}),
    name_of);

// The interpreter's tail begins with DOS's switch character: under a DOS
// whose switch character is "-", "/c" would be no switch to the
// interpreter, which would then run nothing, and SKIPBAD would end with
// its status 0 though the command never ran. SHOWARGS shows the tail; the
// fixture interpreter CMD, which takes the switch character from DOS, runs
// the command.
TEST(CommandLine, TheInterpretersTailBeginsWithDossSwitchCharacter) {
    for (char switch_char : {'/', '-'}) {
        SCOPED_TRACE(testing::Message() << "switch character " << switch_char);
        auto m = testbench::make_machine();
        m->dos().set_switch_char(uint8_t(switch_char));
        RunResult ran = m->run("SKIPBAD EXITWITH 3");
        EXPECT_EQ(ran.exit_code, 3) << "the command ran";
        m->dos().set_env("COMSPEC", kShowArgs);
        RunResult shown = m->run("SKIPBAD NDD A:");
        EXPECT_EQ(interpreter_tail(shown.output), std::string(1, switch_char) + "c  NDD A:");
    }
}

TEST(CommandLine, NewInt13IsInForceOnlyWhileTheCommandRuns) {
    auto m = testbench::make_machine();
    mount_blank(*m);
    SymbolMap map = testbench::program_map("SKIPBAD");
    // A handler of another resident program stands in front of the BIOS.
    std::vector<FarPtr> callers;
    FarPtr bios = m->vector(int13::kVector);
    FarPtr before = m->host_handler([&](HostCall& c) {
        callers.push_back(c.return_address);
        c.regs.ax = 0x0001;
        c.regs.set_carry(false);
    });
    m->set_vector(int13::kVector, before);
    Hooked others = hooked(*m);
    RunResult r = m->run("SKIPBAD DOSREAD 5 0 1");
    EXPECT_EQ(r.output, msg::kSignOn + "OK\r\n");
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(callers.size(), 1u);
    EXPECT_EQ(callers[0].segment, r.psp) << "the read came through NEWINT13";
    EXPECT_EQ(hooked(*m), others) << "INT 13h, 23h and 24h as before the run";

    m->set_vector(int13::kVector, bios);
    m->dos().set_env("COMSPEC", kShowArgs);
    RunResult s = m->run("SKIPBAD NDD");
    EXPECT_NE(s.output.find("INT13=" + hex4(s.psp) + ":" + hex4(uint16_t(map["NEWINT13"])) + "\r\n"),
              std::string::npos)
        << s.output;
    EXPECT_EQ(m->vector(int13::kVector), bios);
}

TEST(CommandLine, EndsWithTheStatusOfTheCommand) {
    // 2 to 6 as well: SKIPBAD's own statuses lie elsewhere.
    for (int status : {0, 2, 3, 4, 5, 6, 7, 200, 255}) {
        SCOPED_TRACE(status);
        auto m = testbench::make_machine();
        RunResult r = m->run("SKIPBAD EXITWITH " + std::to_string(status));
        EXPECT_EQ(r.exit_code, status);
        EXPECT_EQ(r.output, msg::kSignOn);
        EXPECT_EQ(r.stderr_text, "");
    }
    auto m = testbench::make_machine();
    RunResult r = m->run("SKIPBAD NOSUCH");
    EXPECT_EQ(r.output, msg::kSignOn + "Bad command or file name\r\n");
    EXPECT_EQ(r.exit_code, 1) << "the interpreter's status";
}

TEST(CommandLine, WhenNothingCanRunItSaysWhyAndPutsTheVectorsBack) {
    struct Case {
        const char* what;
        void (*setup)(Machine&);
        std::string tail;
        uint8_t status;
        std::string line;
    };
    const Case cases[] = {
        {"no COMSPEC", [](Machine& m) { m.dos().unset_env("COMSPEC"); }, " NDD", 250, msg::kNoComspec},
        {"COMSPEC under another case", [](Machine& m) {
             m.dos().unset_env("COMSPEC");
             m.dos().set_env("comspec", "C:\\CMD.COM");
         }, " NDD", 250, msg::kNoComspec},
        {"a text of 124 characters", [](Machine&) {}, " " + std::string(123, 'A'), 251, msg::kTooLong},
        {"memory short for the interpreter", [](Machine& m) {
             // Room for SKIPBAD (its splitting buffers included) and its
             // environment, but not, once SKIPBAD has given its transient
             // part back, for an interpreter as large as SKIPBAD's file.
             m.dos().set_env("COMSPEC", "C:\\SKIPBAD.COM");
             uint16_t leave = uint16_t(testbench::program_map("SKIPBAD")["NEED_PARAS"] + 16);
             uint16_t largest = m.dos_memory().largest_free();
             m.dos_memory().allocate(uint16_t(largest - leave - 1), emupc::dos::mcb::kOwnerDos);
         }, " NDD", 252, msg::kNoMemory},
        {"COMSPEC naming a missing program", [](Machine& m) {
             m.dos().set_env("COMSPEC", "C:\\NOSUCH.COM");
         }, " NDD", 253, msg::kNoLoad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = testbench::make_machine();
        c.setup(*m);
        Hooked before = hooked(*m);
        RunResult r = m->run("SKIPBAD", c.tail);
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_EQ(r.stderr_text, c.line);
        EXPECT_EQ(r.output, msg::kSignOn + c.line);
        EXPECT_EQ(m->dos().ended().size(), 1u) << "nothing ran";
        EXPECT_EQ(hooked(*m), before);
    }
    // 123 characters still run.
    auto m = testbench::make_machine();
    m->dos().set_env("COMSPEC", kShowArgs);
    std::string word(122, 'A');
    RunResult r = m->run("SKIPBAD", " " + word);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(interpreter_tail(r.output), "/c  " + word);
}

// Command tails that DOS never gives but a caller may: a length byte that
// says more or less than there is, no CR, and the most words that 127 bytes
// can hold. CMDTEXT never gets more than its 128 bytes. CMDTEXT lies in the memory
// that SKIPBAD gives back for the run, so it is read at the exec when one is
// made (it is complete by then), otherwise at the end.
TEST(CommandLine, KlIsNeverWrittenPastItsEnd) {
    struct Case {
        const char* what;
        uint8_t length;
        std::string bytes;        // from PSP:81h
        uint8_t status;
        const char* interpreter;  // when it runs
        std::size_t kl_length;    // characters in CMDTEXT afterwards
    };
    std::string pairs;  // a"b"c"d ... : a word of one letter per two bytes
    for (int i = 0; i < 127; ++i) pairs += (i % 2) ? '"' : char('a' + (i / 2) % 26);
    const Case cases[] = {
        {"127 bytes of one-letter words, no CR", 0xFF, pairs, 251, nullptr, 127},
        {"126 bytes of one-letter words and CR", 126, pairs.substr(0, 126) + "\r", 251, nullptr, 126},
        {"length shorter than the text", 5, " NDD A: B\r", 0, "/c  NDD", 4},
        {"length past the CR", 60, " NDD A:\r JUNK JUNK\r", 0, "/c  NDD A:", 7},
    };
    SymbolMap map = testbench::program_map("SKIPBAD");
    const uint16_t kl = uint16_t(map["CMDTEXT"]), kl_size = uint16_t(map["CMDTEXT_SIZE"]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = testbench::make_machine();
        m->dos().set_env("COMSPEC", kShowArgs);
        // INT 21h goes through a shim, INT F0h and a far jump to DOS, whose
        // handler takes CMDTEXT and the bytes after it at the exec.
        std::optional<std::vector<uint8_t>> at_exec;
        uint32_t at_kl = 0;
        auto& mem = m->memory();
        m->set_vector(0xF0, m->host_handler([&](HostCall& h) {
            if (h.regs.ah() == dos::fn::kExec && !at_exec) at_exec = mem.read(at_kl, kl_size + 16u);
        }));
        const FarPtr dos21 = m->vector(dos::vec::kDos);
        const std::vector<uint8_t> shim = {0xCD, 0xF0, 0xEA, uint8_t(dos21.offset), uint8_t(dos21.offset >> 8),
                                           uint8_t(dos21.segment), uint8_t(dos21.segment >> 8)};
        m->set_vector(dos::vec::kDos, {0, m->place(shim)});
        Registers entry = m->load("SKIPBAD.COM");
        uint16_t psp = entry.cs;
        at_kl = emupc::linear(psp, kl);
        const uint32_t after_kl = at_kl + kl_size;
        std::vector<uint8_t> tail(128, 'Z');
        tail[0] = c.length;
        std::copy(c.bytes.begin(), c.bytes.end(), tail.begin() + 1);
        mem.write(emupc::linear(psp, 0x80), tail);
        const auto guard = mem.read(after_kl, 16);
        m->call_far({entry.ip, entry.cs}, entry);

        auto end = m->dos().top_end();
        EXPECT_TRUE(end.has_value());
        if (end) {
            EXPECT_EQ(end->code, c.status);
        }
        if (c.interpreter) {
            EXPECT_EQ(interpreter_tail(m->dos().console()), c.interpreter);
        } else {
            EXPECT_EQ(m->dos().stderr_text(), msg::kTooLong);
        }
        EXPECT_EQ(at_exec.has_value(), c.interpreter != nullptr) << "an exec exactly when it runs";
        const std::vector<uint8_t> seen = at_exec ? *at_exec : mem.read(at_kl, kl_size + 16u);
        const auto kl_end = seen.begin() + kl_size;
        std::string text(seen.begin(), std::find(seen.begin(), kl_end, 0));
        EXPECT_EQ(text.size(), c.kl_length);
        EXPECT_EQ(seen[kl_size - 1], 0) << "CMDTEXT's last byte";
        EXPECT_EQ(std::vector<uint8_t>(kl_end, seen.end()), guard) << "nothing written past CMDTEXT";
    }
}

}  // namespace
}  // namespace skipbadtest

namespace skipbadtest {
namespace {

// COMSPEC is found wherever it stands in the environment, up to the 32 KB
// that an environment block may hold: after a long variable it is still the
// interpreter that runs.
struct EnvCase {
    const char* name;
    std::size_t before;  // bytes of the value of a variable in front of COMSPEC
};

void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.before << " bytes before COMSPEC"; }

class ComspecPlace : public ::testing::TestWithParam<EnvCase> {};

TEST_P(ComspecPlace, IsFoundAfterALongVariable) {
    auto m = testbench::make_machine();
    m->dos().unset_env("COMSPEC");
    m->dos().set_env("LONG", std::string(GetParam().before, 'x'));
    m->dos().set_env("COMSPEC", kShowArgs);
    RunResult r = m->run("SKIPBAD", " NDD A:");
    EXPECT_EQ(r.stderr_text, "");
    EXPECT_EQ(interpreter_tail(r.output), "/c  NDD A:");
    EXPECT_EQ(r.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(, ComspecPlace,
                         ::testing::Values(EnvCase{"Past256Bytes", 300}, EnvCase{"Past4KB", 5000},
                                           EnvCase{"Near32KB", 32'000}),
                         [](const ::testing::TestParamInfo<EnvCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace skipbadtest
