// The emulated CPU is an 8086: instructions that only the 186 and later
// have are errors naming their address, and PUSH SP stores what an 8086
// stores.
#include "emupc/guest_error.hpp"
#include "emupc/machine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace emupc;

namespace {

// Code starts at offset 0 of its segment, so an offset in an error message is also the index of
// the byte in `code`.
FarPtr place(Machine& m, const std::vector<uint8_t>& code) { return {0, m.place(code)}; }

TEST(Cpu8086, InstructionsOfLaterCpusAreErrorsAtTheirAddress) {
    // `opcode` is the byte the error must name, which is not always the first: after the prefixes
    // 2Eh and F3h it is 6Ch. 8Eh and 8Ch are 8086 opcodes too, and fail here only because the next
    // byte selects segment register 4 (FS) or 5 (GS).
    const struct {
        const char* what;
        std::vector<uint8_t> instruction;
        uint8_t opcode;
    } cases[] = {
        {"PUSHA", {0x60}, 0x60},
        {"PUSH imm16", {0x68, 0x34, 0x12}, 0x68},
        {"IMUL r, r/m, imm8", {0x6B, 0xC0, 0x03}, 0x6B},
        {"SHL AX, imm8", {0xC1, 0xE0, 0x04}, 0xC1},
        {"ENTER", {0xC8, 0x04, 0x00, 0x00}, 0xC8},
        {"LEAVE", {0xC9}, 0xC9},
        {"MOVZX (0Fh)", {0x0F, 0xB6, 0xC0}, 0x0F},
        {"operand size prefix", {0x66, 0x40}, 0x66},
        {"after a segment prefix and REP", {0x2E, 0xF3, 0x6C}, 0x6C},
        {"MOV FS, AX", {0x8E, 0xE0}, 0x8E},
        {"MOV AX, GS", {0x8C, 0xE8}, 0x8C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        // nop ; nop ; <instruction> ; iret
        std::vector<uint8_t> code = {0x90, 0x90};
        code.insert(code.end(), c.instruction.begin(), c.instruction.end());
        code.push_back(0xCF);
        FarPtr at = place(m, code);
        try {
            m.call_far(at, {});
            ADD_FAILURE() << "ran as a 386 would";
        } catch (const GuestError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find("(opcode " + hex(c.opcode, 2) + "h)"), std::string::npos) << what;
            // The address is that of the instruction's first byte, prefixes included: the prefixed
            // 6Ch lies at offset 4 but is reported at 0002.
            EXPECT_NE(what.find(hex(at.segment) + ":0002"), std::string::npos) << what;
        }
    }
}

// Checks only that nothing is refused, not the results. These are the near relatives of the
// refused encodings: shifts by 1 and by CL, and moves with ES and SS. PUSHF and POPF balance, so
// IRET finds its frame, and the jump goes to the next instruction whether taken or not.
TEST(Cpu8086, InstructionsOfThe8086RunOnTheirOwn) {
    Machine m;
    // mov ax,es ; mov es,ax ; mov ax,ss ; shl ax,1 ; shl ax,cl ; pushf ; popf ;
    // jo +0 (70h, the 8086's own conditional jump) ; iret
    FarPtr at = place(m, {0x8C, 0xC0, 0x8E, 0xC0, 0x8C, 0xD0, 0xD1, 0xE0, 0xD3, 0xE0, 0x9C, 0x9D,
                          0x70, 0x00, 0xCF});
    EXPECT_NO_THROW(m.call_far(at, {}));
}

TEST(Cpu8086, PushSpStoresTheStackPointerAsItIsAfterThePush) {
    Machine m;
    // push sp ; pop ax ; mov bx,sp ; iret   -> an 8086 gives AX = BX - 2
    FarPtr at = place(m, {0x54, 0x58, 0x89, 0xE3, 0xCF});
    CallResult r = m.call_far(at, {});
    // With SP at 0100h the push stores 00FEh, the pop loads that into AX and brings SP back to
    // 0100h, which BX then holds. The cast keeps the subtraction in 16 bits.
    EXPECT_EQ(r.regs.ax, uint16_t(r.regs.bx - 2)) << "a 386 would give AX = BX";
}

}  // namespace

namespace {

TEST(Cpu8086, OperandThatRunsPastOffsetFFFFhIsReported) {
    const struct {
        const char* what;
        std::vector<uint8_t> instruction;
        uint16_t bx;
        bool reported;
    } cases[] = {
        {"mov ax,[bx], BX FFFFh", {0x8B, 0x07}, 0xFFFF, true},
        {"mov ax,[bx], BX FFFEh", {0x8B, 0x07}, 0xFFFE, false},
        {"mov al,[bx], BX FFFFh (a byte)", {0x8A, 0x07}, 0xFFFF, false},
        {"inc word [bx+2], BX FFFDh", {0xFF, 0x47, 0x02}, 0xFFFD, true},
        {"mov ax,[0FFFFh]", {0xA1, 0xFF, 0xFF}, 0, true},
        {"les si,[bx], BX FFFEh (a far pointer)", {0xC4, 0x37}, 0xFFFE, true},
        {"les si,[bx], BX FFFCh", {0xC4, 0x37}, 0xFFFC, false},
        {"lea ax,[bx+1], BX FFFFh (no memory)", {0x8D, 0x47, 0x01}, 0xFFFF, false},
    };
    // What counts is the operand's last byte: a word at FFFFh would need offset 10000h, while a
    // far pointer takes four bytes and just fits at FFFCh. The displacement is added first, so BX
    // FFFDh with +2 gives FFFFh. LEA only computes an address, so its wrap to 0000h is no error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        std::vector<uint8_t> code = c.instruction;
        code.push_back(0xCF);  // iret
        FarPtr at = place(m, code);
        Registers in;
        in.bx = c.bx;
        in.ds = 0x5000;
        in.es = 0x5000;
        if (c.reported) {
            EXPECT_THROW(m.call_far(at, in), GuestError);
        } else {
            EXPECT_NO_THROW(m.call_far(at, in));
        }
    }
}

}  // namespace
