// How the emulated DOS reports what it cannot do: a function it lacks ends
// the run naming the function and the caller, and DOS error codes come with
// their meaning.
#include "emupc/guest_error.hpp"
#include "emupc/machine.hpp"
#include "support/program_dir.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(m.dos().unsupported()[0] >> 8, 0x62);
}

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
