// How the emulated DOS reports what it cannot do: a function it lacks ends
// the run naming the function and the caller, and DOS error codes come with
// their meaning.
#include "emupc/guest_error.hpp"
#include "emupc/machine.hpp"
#include "support/program_dir.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace emupc;
using testbench::ProgramDir;

namespace {

std::string failure_of(Machine& m, const std::string& command) {
    try {
        m.run(command);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(DosErrors, FunctionThisDosLacksEndsTheRunNamingItAndTheCaller) {
    // nop ; mov ah,4Eh ; int 21h (find first) ; mov ax,4C00h ; int 21h
    ProgramDir dir;
    dir.write("FIND.COM", {0x90, 0xB4, 0x4E, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21});
    Machine m;
    m.dos().add_search_dir(dir.path());
    uint16_t psp = m.load("FIND").cs;
    Machine fresh;
    fresh.dos().add_search_dir(dir.path());
    std::string what;
    try {
        fresh.run("FIND");
        FAIL() << "the run went on past INT 21h 4Eh";
    } catch (const GuestError& e) {
        what = e.what();
    }
    EXPECT_NE(what.find("AH=4Eh"), std::string::npos) << what;
    EXPECT_NE(what.find("called from " + where(psp, 0x103)), std::string::npos)
        << "the INT 21h instruction's own address: " << what;
}

TEST(DosErrors, VersionThatLacksAFunctionFailsItAsThatDosWould) {
    // mov ah,62h ; int 21h ; mov ah,4Ch ; int 21h  (exit code AL: 01h, invalid function)
    ProgramDir dir;
    dir.write("GETPSP.COM", {0xB4, 0x62, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21});
    Machine m;
    m.dos().add_search_dir(dir.path());
    m.dos().set_version(2, 11);
    RunResult r = m.run("GETPSP");
    EXPECT_EQ(r.exit_code, 0x01);
    ASSERT_EQ(m.dos().unsupported().size(), 1u);
    EXPECT_EQ(m.dos().unsupported()[0] >> 8, dos::fn::kGetPsp);
}

// DOS 1 has the INT 21h functions up to 2Eh; any other comes back with
// AL 0 and every other register and flag as the caller gave them. Only the
// version call, by which a program learns that it runs under DOS 1, is not
// recorded as a service that the program lacks.
struct Dos1Call {
    uint8_t function;
    bool lacking;  // recorded as unsupported
};

void PrintTo(const Dos1Call& c, std::ostream* os) { *os << "AH=" << hex(c.function, 2) << "h"; }

// The last function number AH can hold, which no DOS has.
constexpr uint8_t kHighestFunction = 0xFF;

class Dos1Function : public ::testing::TestWithParam<Dos1Call> {};

TEST_P(Dos1Function, Above2EhComesBackWithAl0AndNothingElseChanged) {
    Machine m;
    m.dos().set_version(1, 25);
    Registers in;
    in.ax = uint16_t(GetParam().function << 8 | 0x77);
    in.bx = 0x1111;
    in.cx = 0x2222;
    in.dx = 0x3333;
    in.ds = 0x4444;
    in.es = 0x5555;
    in.flags = 0x0002 | flag::CF | flag::ZF;
    Registers out = m.call(dos::vec::kDos, in).regs;
    Registers want = in;
    want.ax = uint16_t(in.ax & 0xFF00);
    EXPECT_EQ(std::vector({out.ax, out.bx, out.cx, out.dx, out.ds, out.es, out.flags}),
              std::vector({want.ax, want.bx, want.cx, want.dx, want.ds, want.es, want.flags}));
    EXPECT_EQ(m.dos().unsupported(),
              GetParam().lacking ? std::vector<uint16_t>{in.ax} : std::vector<uint16_t>{});
}

INSTANTIATE_TEST_SUITE_P(, Dos1Function,
                         ::testing::Values(Dos1Call{dos::fn::kGetDta, true},
                                           Dos1Call{dos::fn::kGetVersion, false},
                                           Dos1Call{dos::fn::kExit, true},
                                           Dos1Call{dos::fn::kGetPsp, true},
                                           Dos1Call{kHighestFunction, true}),
                         [](const ::testing::TestParamInfo<Dos1Call>& info) {
                             return "Function" + hex(info.param.function, 2);
                         });

// The end of a program: `mov ax,4C05h; int 21h` (DOS 2 ends here with 5),
// then a far return to CS+1 with the offset 10h lower, so that the INT 20h
// that follows runs with CS one paragraph past the PSP, unless the PSP's
// own INT 20h is the way taken.
struct EndCase {
    const char* name;
    uint8_t major;
    bool from_psp;   // INT 20h with CS the PSP, else with CS one past it
    int code;        // the exit code, or -1: the run is stopped
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ProgramEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProgramEnd, Dos1EndsTheProgramWhosePspIsInCs) {
    const EndCase& c = GetParam();
    std::vector<uint8_t> code = {0xB8, 0x05, 0x4C, 0xCD, 0x21};  // mov ax,4C05h ; int 21h
    if (c.from_psp) {
        code.insert(code.end(), {0xCD, 0x20});  // int 20h
    } else {
        // mov ax,cs ; inc ax ; push ax ; mov ax,00FEh ; push ax ; retf ; int 20h (at 10Eh)
        code.insert(code.end(), {0x8C, 0xC8, 0x40, 0x50, 0xB8, 0xFE, 0x00, 0x50, 0xCB, 0xCD, 0x20});
    }
    ProgramDir dir;
    dir.write("ENDS.COM", code);
    Machine m;
    m.dos().add_search_dir(dir.path());
    m.dos().set_version(c.major, 0);
    if (c.code < 0) {
        std::string what = failure_of(m, "ENDS");
        EXPECT_NE(what.find("PSP is in CS"), std::string::npos) << what;
        return;
    }
    RunResult r = m.run("ENDS");
    EXPECT_EQ(r.end, EndKind::Normal);
    EXPECT_EQ(r.exit_code, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    , ProgramEnd,
    ::testing::Values(EndCase{"Dos1FromThePsp", 1, true, 0},
                      EndCase{"Dos1FromAnotherSegment", 1, false, -1},
                      EndCase{"Dos2EndsWith4Ch", 2, false, 5}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(DosErrors, FileWithTheExeSignatureTooShortForItsHeaderIsNotAProgram) {
    ProgramDir dir;
    dir.write("TINY.EXE", {'M', 'Z', 0x10, 0x00, 0x01, 0x00, 0xC3, 0x90});
    Machine m;
    m.dos().add_search_dir(dir.path());
    std::string what = failure_of(m, "TINY");
    EXPECT_NE(what.find("DOS error 0Bh, invalid format"), std::string::npos) << what;
}

TEST(DosErrors, MissingProgramNamesTheErrorCodeAndItsMeaning) {
    Machine m;
    std::string what = failure_of(m, "NOSUCH");
    EXPECT_NE(what.find("DOS error 02h, file not found"), std::string::npos) << what;
}

}  // namespace
