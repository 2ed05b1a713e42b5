// The emulated DOS: memory blocks, the loader, program start and end,
// output capture and handles.
#include "emupc/dos_vocabulary.hpp"
#include "emupc/guest_error.hpp"
#include "emupc/machine.hpp"
#include "support/bench_paths.hpp"
#include "support/program_dir.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace emupc;
using testbench::ProgramDir;

namespace {

TEST(DosMemory, AllocateFreeAndResizeKeepTheChain) {
    Machine m;
    DosMemory& d = m.dos_memory();
    auto before = d.blocks();
    DosResult a = d.allocate(0x100, 0x1234), b = d.allocate(0x10, 0x1234);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(b.value, a.value + 0x101);
    EXPECT_TRUE(d.resize(b.value, 0x20).ok()) << "grows into the free block behind it";
    EXPECT_EQ(d.resize(a.value, 0x200).error, dos::error::kNoMemory);
    EXPECT_TRUE(d.free(a.value).ok());
    EXPECT_TRUE(d.free(b.value).ok());
    EXPECT_EQ(d.blocks(), before) << "freed blocks join again";
}

TEST(DosMemory, FreeReportsTheDosErrorCodes) {
    Machine m;
    DosMemory& d = m.dos_memory();
    EXPECT_EQ(d.free(0x0001).error, dos::error::kBadBlock);
    EXPECT_EQ(d.free(0xFFFF).error, dos::error::kBadBlock);
    DosResult a = d.allocate(0x10, 0x1234);
    EXPECT_EQ(d.free(uint16_t(a.value + 1)).error, dos::error::kBadBlock) << "inside a block";
    m.memory().write8(linear(uint16_t(a.value - 1), 0), 'X');  // a broken chain
    EXPECT_EQ(d.free(a.value).error, dos::error::kMcbDestroyed);
}

TEST(DosLoader, ExeIsRelocatedAndStartsAtItsEntryWithItsStack) {
    // An MZ file: header of 2 paragraphs, one relocation at 0000:0001.
    // Code: mov ax,<seg 0> (relocated) ; mov dl,al ; ... prints nothing:
    //   B8 00 00        mov ax, 0000h   (relocated to the load segment)
    //   8C D3           mov bx, ss
    //   29 C3           sub bx, ax      (SS - load segment, 1)
    //   88 D8           mov al, bl
    //   B4 4C           mov ah, 4Ch
    //   CD 21           int 21h
    std::vector<uint8_t> file(32, 0);
    std::vector<uint8_t> code = {0xB8, 0x00, 0x00, 0x8C, 0xD3, 0x29, 0xC3,
                                 0x88, 0xD8, 0xB4, 0x4C, 0xCD, 0x21, 0x90, 0x90, 0x90};
    code.resize(32, 0);
    file.insert(file.end(), code.begin(), code.end());
    auto w = [&](int at, uint16_t v) { file[at] = uint8_t(v); file[at + 1] = uint8_t(v >> 8); };
    w(0, 0x5A4D);
    w(2, uint16_t(file.size() % 512));
    w(4, 1);
    w(6, 1);        // relocations
    w(8, 2);        // header paragraphs
    w(0x0A, 0x10);  // min alloc
    w(0x0C, 0xFFFF);
    w(0x0E, 1);     // SS
    w(0x10, 0x100); // SP
    w(0x14, 0);     // IP
    w(0x16, 0);     // CS
    w(0x18, 0x1C);  // relocation table
    w(0x1C, 0x0001);
    w(0x1E, 0x0000);
    ProgramDir dir;
    dir.write("T.EXE", file);
    Machine m;
    m.dos().add_search_dir(dir.path());
    RunResult r = m.run("t");
    EXPECT_EQ(r.exit_code, 1) << "SS is one paragraph above the relocated load segment";
}

TEST(DosProcess, ComProgramGetsItsTailAndEnvironmentAndOutputIsCaptured) {
    // mov ah,9 ; mov dx,msg ; int 21h ; mov al,[80h] ; mov ah,4Ch ; int 21h ; msg: "hi$"
    std::vector<uint8_t> com = {0xB4, 0x09, 0xBA, 0x0E, 0x01, 0xCD, 0x21, 0xA0, 0x80,
                                0x00, 0xB4, 0x4C, 0xCD, 0x21, 'h',  'i',  '$'};
    ProgramDir dir;
    dir.write("HELLO.COM", com);
    Machine m;
    m.dos().add_search_dir(dir.path());
    m.dos().set_env("COMSPEC", "C:\\CMD.COM");
    auto blocks = m.dos_memory().blocks();
    RunResult r = m.run("hello  ab");
    EXPECT_EQ(r.output, "hi");
    EXPECT_EQ(r.exit_code, 4) << "tail '  ab'";
    EXPECT_EQ(m.dos_memory().blocks(), blocks) << "an ended program's blocks are freed";
}

TEST(DosProcess, KeepResidentKeepsTheBlockAndTheNextRunFindsMemoryMissing) {
    // mov dx,20h ; mov ax,3105h ; int 21h
    ProgramDir dir;
    dir.write("TSR.COM", {0xBA, 0x20, 0x00, 0xB8, 0x05, 0x31, 0xCD, 0x21});
    Machine m;
    m.dos().add_search_dir(dir.path());
    RunResult r = m.run("tsr");
    EXPECT_EQ(r.end, EndKind::Resident);
    EXPECT_EQ(r.exit_code, 5);
    auto blocks = m.dos_memory().blocks();
    int owned = 0;
    for (const auto& b : blocks)
        if (b.owner == r.psp) {
            ++owned;
            if (b.segment == r.psp) {
                EXPECT_EQ(b.paragraphs, 0x20);
            }
        }
    EXPECT_EQ(owned, 2) << "the program and its environment stay";
}

TEST(DosProcess, WritesToAClosedHandleFail) {
    // mov bx,1 ; mov ah,3Eh ; int 21h ; mov ah,40h ; mov cx,1 ; mov dx,0 ; int 21h ;
    // mov ah,4Ch ; int 21h    (exit code: AL = the error, 6)
    ProgramDir dir;
    dir.write("CLOSE.COM", {0xBB, 0x01, 0x00, 0xB4, 0x3E, 0xCD, 0x21, 0xB4, 0x40, 0xB9, 0x01,
                            0x00, 0xBA, 0x00, 0x00, 0xCD, 0x21, 0xB4, 0x4C, 0xCD, 0x21});
    Machine m;
    m.dos().add_search_dir(dir.path());
    RunResult r = m.run("close");
    EXPECT_EQ(r.exit_code, 6);
    EXPECT_EQ(r.output, "");
}

// Three prints of "a" and an exit with status 0: a Ctrl-C or critical error
// armed with a skip count meets the print after that many.
TEST(DosProcess, CtrlCAndCriticalErrorsCanBeArmedForALaterCall) {
    std::vector<uint8_t> com;
    for (int i = 0; i < 3; ++i) com.insert(com.end(), {0xB4, 0x09, 0xBA, 0x1A, 0x01, 0xCD, 0x21});
    com.insert(com.end(), {0xB8, 0x00, 0x4C, 0xCD, 0x21, 'a', '$'});
    ProgramDir dir;
    dir.write("PRINT3.COM", com);
    const struct {
        const char* what;
        bool ctrl_c;
        unsigned skip;
        std::string output;
        EndKind end;
    } cases[] = {
        {"Ctrl-C at the first print", true, 0, "", EndKind::CtrlC},
        {"Ctrl-C at the third print", true, 2, "aa", EndKind::CtrlC},
        {"critical error at the second print, Abort", false, 1, "a", EndKind::CriticalError},
        {"Ctrl-C armed past the last print", true, 3, "aaa", EndKind::Normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.dos().add_search_dir(dir.path());
        m.dos().faults().set_default_critical_answer(dos::critical::kAbort);
        if (c.ctrl_c) m.dos().faults().raise_ctrl_c(dos::fn::kPrintString, c.skip);
        else m.dos().faults().raise_critical_error(dos::fn::kPrintString, c.skip);
        RunResult r = m.run("print3");
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.end, c.end);
    }
}

// An exec that fails (here: no such program) changes nothing the caller
// can see but AX and carry; in particular INT 22h still holds the
// terminate address in force, not the failed call's return address.
TEST(DosProcess, FailedExecLeavesTheTerminateVectorAlone) {
    Machine m;
    const std::string path = "C:\\NOSUCH.COM";
    std::vector<uint8_t> data(path.begin(), path.end());
    data.push_back(0);
    const uint16_t block_at = uint16_t(data.size());
    data.resize(block_at + 14, 0);  // the parameter block: environment 0, tail and FCBs 0:0
    uint16_t seg = m.place(data);
    const FarPtr terminate{0x1234, 0x5678};
    m.set_vector(dos::vec::kTerminateAddress, terminate);
    Registers in;
    in.ax = uint16_t(dos::fn::kExec << 8);
    in.ds = in.es = seg;
    in.dx = 0;
    in.bx = block_at;
    Registers out = m.call(dos::vec::kDos, in).regs;
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.ax, dos::error::kFileNotFound);
    EXPECT_EQ(m.vector(dos::vec::kTerminateAddress), terminate);
}

TEST(DosProcess, MissingProgramIsAnError) {
    Machine m;
    EXPECT_THROW(m.run("NOSUCH"), std::runtime_error);
}

}  // namespace

namespace {

TEST(DosProcess, ProgramThatBreaksItsBlockHeaderStopsWithAnErrorOnItsEnd) {
    // mov bx,20h ; mov ah,4Ah ; int 21h (shrink to 20h paragraphs, a free
    // block behind) ; mov ax,cs ; dec ax ; mov ds,ax ; mov word [3],0FFFFh ;
    // mov ax,4C00h ; int 21h
    // Its memory control block now claims a size that runs past the end of
    // memory: the walk that frees its blocks must stop, not loop.
    ProgramDir dir;
    dir.write("BREAK.COM", {0xBB, 0x20, 0x00, 0xB4, 0x4A, 0xCD, 0x21, 0x8C, 0xC8, 0x48, 0x8E,
                            0xD8, 0xC7, 0x06, 0x03, 0x00, 0xFF, 0xFF, 0xB8, 0x00, 0x4C, 0xCD,
                            0x21});
    Machine m;
    m.dos().add_search_dir(dir.path());
    try {
        m.run("break");
        FAIL() << "a broken memory chain went unnoticed";
    } catch (const GuestError& e) {
        EXPECT_NE(std::string(e.what()).find("chain is broken"), std::string::npos) << e.what();
    }
}

// DOS keeps the caller's SS:SP (at its interrupt frame) in the current PSP
// at each INT 21h call but those that it serves on the caller's stack; a
// program that ends goes back to its parent on the stack kept there. The
// program clears PSP:2Eh, makes the call with SP = 0F00h and ends with the
// low byte of what PSP:2Eh then holds: FAh (0F00h less the frame), or 0.
struct KeptStackCall {
    uint8_t function;
    uint8_t kept_low;  // the low byte of PSP:2Eh after the call
};

void PrintTo(const KeptStackCall& c, std::ostream* os) { *os << "AH=" << hex(c.function, 2) << "h"; }

class KeptStack : public ::testing::TestWithParam<KeptStackCall> {};

TEST_P(KeptStack, EachCallKeepsTheCallersStackInThePspButTheOnesOnItsOwnStack) {
    // mov word [2Eh],0 ; mov word [30h],0 ; mov sp,0F00h ; mov bx,cs ;
    // mov ax,FN00h ; int 21h ; mov al,[2Eh] ; mov ah,4Ch ; int 21h
    // A call that keeps the stack keeps 0F00h less the interrupt frame (6
    // bytes) and the nine registers below it (18): 0EE8h.
    const uint8_t fn = GetParam().function;
    ProgramDir dir;
    dir.write("KEPT.COM", {0xC7, 0x06, 0x2E, 0x00, 0x00, 0x00, 0xC7, 0x06, 0x30, 0x00, 0x00, 0x00,
                           0xBC, 0x00, 0x0F, 0x8C, 0xCB, 0xB8, 0x00, fn, 0xCD, 0x21, 0xA0, 0x2E,
                           0x00, 0xB4, 0x4C, 0xCD, 0x21});
    Machine m;
    m.dos().add_search_dir(dir.path());
    RunResult r = m.run("kept");
    EXPECT_EQ(r.exit_code, GetParam().kept_low);
    EXPECT_EQ(m.memory().read_far(linear(r.psp, dos::psp::kStack)).segment, r.psp)
        << "the exit call keeps the program's own SS";
}

INSTANTIATE_TEST_SUITE_P(, KeptStack,
                         ::testing::Values(KeptStackCall{dos::fn::kGetVersion, 0xE8},
                                           KeptStackCall{dos::fn::kCurrentDrive, 0xE8},
                                           KeptStackCall{dos::fn::kBreakFlag, 0x00},
                                           KeptStackCall{dos::fn::kSetPsp, 0x00},
                                           KeptStackCall{dos::fn::kGetPspOld, 0x00},
                                           KeptStackCall{dos::fn::kGetPsp, 0x00}),
                         [](const ::testing::TestParamInfo<KeptStackCall>& info) {
                             return "Function" + hex(info.param.function, 2);
                         });

// DOS keeps the registers of the parent's exec call on the parent's stack,
// just below its interrupt frame, and the parent goes on from them when the
// child ends: a child that writes over one of them (here the kept SI, found
// through its parent's PSP:2Eh) changes what the parent gets back, and the
// others come back as they were given. EXECREGS execs with known registers.
TEST(DosProcess, TheParentGoesOnFromTheRegistersKeptOnItsStackAtTheExec) {
    // mov es,[16h] ; les bx,[es:2Eh] ; inc word [es:bx+8] ; mov ax,4C00h ; int 21h
    const std::vector<uint8_t> bump_si = {0x8E, 0x06, 0x16, 0x00, 0x26, 0xC4, 0x1E, 0x2E, 0x00,
                                          0x26, 0xFF, 0x47, 0x08, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    // mov ax,4C00h ; int 21h
    const std::vector<uint8_t> plain = {0xB8, 0x00, 0x4C, 0xCD, 0x21};
    struct Case {
        const char* child;
        const std::vector<uint8_t>* bytes;
        const char* si;       // in the BACK line
        const char* verdict;
    };
    for (const Case& c : {Case{"PLAIN.COM", &plain, "SI=1111", "REGISTERS KEPT"},
                          Case{"BUMPSI.COM", &bump_si, "SI=1112", "REGISTERS CHANGED"}}) {
        SCOPED_TRACE(c.child);
        ProgramDir dir;
        dir.write(c.child, *c.bytes);
        auto m = testbench::make_machine();
        m->dos().add_search_dir(dir.path());
        RunResult r = m->run(std::string("EXECREGS ") + c.child);
        EXPECT_NE(r.output.find(std::string(" CX=4444 ") + "DX=" +
                                hex(uint16_t(testbench::fixture_map("EXECREGS")["NAMEBUF"]), 4) +
                                " " + c.si + " DI=2222 BP=3333\r\n" + c.verdict + "\r\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.exit_code, 0);
    }
}

TEST(DosProcess, EnvironmentBeyondDosLimitIsRefused) {
    Machine m;
    m.dos().set_env("A", std::string(0x4000, 'a'));
    EXPECT_THROW(m.dos().set_env("B", std::string(0x4000, 'b')), std::length_error);
    EXPECT_NO_THROW(m.dos().set_env("A", std::string(0x7000, 'a'))) << "a variable replaced";
    EXPECT_EQ(m.dos().env().size(), 1u);
}

}  // namespace
