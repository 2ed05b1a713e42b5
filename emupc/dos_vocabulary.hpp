#pragma once
// The DOS vocabulary that the emulated DOS, the machine, the tests and the
// bench share, as int13.hpp is for the disk: the vectors DOS owns and where
// a vector lies, the INT 21h functions, the offsets in a program segment
// prefix and in a memory control block, the multiplex convention, DOS error
// codes, the critical-error call and its answers, how a program ended, and
// the result a DOS service hands back. Each fact that the DOS programs name
// too has the same words there (platform/dos.inc, mux.inc): dos::fn::kGetVector
// is DOS_GET_VECTOR, dos::psp::kEnvironment is PSP.environment
// (docs/emulated-pc.md, "One vocabulary"); tests/platform holds the two
// sides equal.
#include <cstdint>
#include <string>

namespace emupc {

// How a program ended, as INT 21h 4Dh reports it in AH.
enum class EndKind : uint8_t { Normal = 0, CtrlC = 1, CriticalError = 2, Resident = 3 };

// The result of a DOS service: `error` 0 on success, else the DOS error
// code; `value` what the service hands back (a segment allocated, or the
// largest size available when an allocation fails).
struct DosResult {
    uint16_t error = 0;
    uint16_t value = 0;
    bool ok() const { return error == 0; }
    static DosResult success(uint16_t value = 0) { return {0, value}; }
    static DosResult failure(uint16_t error, uint16_t value = 0) { return {error, value}; }
};

namespace dos {

// Interrupt vectors that DOS serves or keeps addresses in.
namespace vec {
inline constexpr uint8_t kProgramEnd = 0x20;     // INT 20h, end program
inline constexpr uint8_t kDos = 0x21;            // INT 21h, the function dispatcher
inline constexpr uint8_t kTerminateAddress = 0x22;  // where a program's end returns to
inline constexpr uint8_t kCtrlBreak = 0x23;      // called when Ctrl-C or Ctrl-Break is seen
inline constexpr uint8_t kCriticalError = 0x24;  // called when a device fails
inline constexpr uint8_t kKeepResident = 0x27;   // INT 27h, end and stay resident (DX bytes)
inline constexpr uint8_t kFastConsole = 0x29;    // INT 29h, one character to the console
inline constexpr uint8_t kMultiplex = 0x2F;      // INT 2Fh, resident programs' functions
}  // namespace vec

// The linear address of vector `n` in the table at 0000:0000, four bytes
// each (offset, then segment).
constexpr uint32_t vector_address(uint8_t n) { return uint32_t(n) * 4; }

// INT 21h functions (AH on entry).
namespace fn {
inline constexpr uint8_t kTerminate = 0x00;
inline constexpr uint8_t kDisplayChar = 0x02;
inline constexpr uint8_t kDirectConsole = 0x06;
inline constexpr uint8_t kPrintString = 0x09;
inline constexpr uint8_t kSelectDrive = 0x0E;
inline constexpr uint8_t kCurrentDrive = 0x19;
inline constexpr uint8_t kSetDta = 0x1A;
inline constexpr uint8_t kSetVector = 0x25;
inline constexpr uint8_t kLastOfDos1 = 0x2E;  // DOS 1 has the functions up to this one
inline constexpr uint8_t kGetDta = 0x2F;
inline constexpr uint8_t kGetVersion = 0x30;
inline constexpr uint8_t kKeepResident = 0x31;
inline constexpr uint8_t kBreakFlag = 0x33;
inline constexpr uint8_t kGetVector = 0x35;
inline constexpr uint8_t kSwitchChar = 0x37;
inline constexpr uint8_t kClose = 0x3E;
inline constexpr uint8_t kWrite = 0x40;
inline constexpr uint8_t kIoctl = 0x44;
inline constexpr uint8_t kAllocate = 0x48;
inline constexpr uint8_t kFree = 0x49;
inline constexpr uint8_t kResize = 0x4A;
inline constexpr uint8_t kExec = 0x4B;
inline constexpr uint8_t kExit = 0x4C;
inline constexpr uint8_t kChildStatus = 0x4D;
inline constexpr uint8_t kFindFirst = 0x4E;
inline constexpr uint8_t kSetPsp = 0x50;
inline constexpr uint8_t kGetPspOld = 0x51;
inline constexpr uint8_t kGetPsp = 0x62;
}  // namespace fn

// Offsets in the program segment prefix.
namespace psp {
inline constexpr uint16_t kInt20 = 0x00;          // INT 20h, the old way to end
inline constexpr uint16_t kMemoryTop = 0x02;      // first segment beyond the program's block
inline constexpr uint16_t kTerminate = 0x0A;      // INT 22h as the parent had it
inline constexpr uint16_t kCtrlBreak = 0x0E;      // INT 23h as the parent had it
inline constexpr uint16_t kCriticalError = 0x12;  // INT 24h as the parent had it
inline constexpr uint16_t kParent = 0x16;         // the parent's PSP; its own for the first
inline constexpr uint16_t kHandles = 0x18;        // job file table, 20 bytes
inline constexpr uint16_t kEnvironment = 0x2C;    // segment of the environment block
// SP, then SS, kept at each INT 21h call of the program but 33h, 50h, 51h
// and 62h (which DOS serves on the caller's stack): they point at the
// caller's registers, which DOS keeps below its interrupt frame; a child's
// end goes back to its parent through them.
inline constexpr uint16_t kStack = 0x2E;
inline constexpr uint16_t kHandleCount = 0x32;
inline constexpr uint16_t kHandlePointer = 0x34;
inline constexpr uint16_t kDosCall = 0x50;        // INT 21h, RETF
inline constexpr uint16_t kFcb1 = 0x5C;
inline constexpr uint16_t kFcb2 = 0x6C;
inline constexpr uint16_t kTailLength = 0x80;
inline constexpr uint16_t kTail = 0x81;
inline constexpr uint16_t kSize = 0x100;
inline constexpr uint16_t kParagraphs = kSize / 16;
inline constexpr uint16_t kTailAreaBytes = kSize - kTailLength;  // length byte, tail and CR
inline constexpr uint8_t kHandleTableSize = 20;
inline constexpr uint8_t kClosed = 0xFF;          // a job file table entry of no file
inline constexpr uint8_t kTailEnd = 0x0D;         // the CR after the tail, not counted
inline constexpr uint8_t kTailRoom = 126;         // characters a tail holds before its CR
}  // namespace psp

// The memory control block, the paragraph in front of each DOS memory
// block: its offsets, then the values of its type and owner.
namespace mcb {
inline constexpr uint16_t kType = 0x00;        // kMore, or kLast for the last block
inline constexpr uint16_t kOwner = 0x01;       // the owner's PSP segment
inline constexpr uint16_t kParagraphs = 0x03;  // the block's size, its MCB apart
inline constexpr uint16_t kName = 0x08;        // DOS 4 and later: the owner's file name, 8 bytes
inline constexpr uint8_t kMore = 'M';
inline constexpr uint8_t kLast = 'Z';
inline constexpr uint16_t kFree = 0x0000;      // the owner of a free block
inline constexpr uint16_t kOwnerDos = 0x0008;  // the owner of a block that DOS itself holds
}  // namespace mcb

// The multiplex interrupt (INT 2Fh): AH names a resident program, AL the
// function asked of it; the numbers C0h-FFh are left to programs.
namespace mux {
inline constexpr uint8_t kInstallCheck = 0x00;  // AL of a call: is this number taken?
inline constexpr uint8_t kFree = 0x00;          // AL of the answer: nobody answers this number
inline constexpr uint8_t kTaken = 0xFF;         // AL of a claimant's answer
inline constexpr uint8_t kFirstId = 0xC0;
inline constexpr uint8_t kLastId = 0xFF;
}  // namespace mux

// Offsets in the parameter block of INT 21h 4B00h (load and run).
namespace exec_block {
inline constexpr uint16_t kEnvironment = 0x00;  // segment; 0: a copy of the parent's
inline constexpr uint16_t kTail = 0x02;         // far pointer to the command tail
inline constexpr uint16_t kFcb1 = 0x06;         // far pointers to the two FCBs
inline constexpr uint16_t kFcb2 = 0x0A;
}  // namespace exec_block

// The environment block: strings NAME=value, each ended by a NUL, an empty
// one, then (DOS 3 and later) the word 1 and the program's path.
namespace env {
inline constexpr uint16_t kLimit = 0x8000;  // bytes that a block may hold, the path included
}  // namespace env

// Standard handles, open in every program's job file table.
namespace handle {
inline constexpr uint16_t kStdin = 0, kStdout = 1, kStderr = 2, kStdaux = 3, kStdprn = 4;
inline constexpr uint16_t kStandardCount = 5;
}  // namespace handle

// DOS error codes (AX with carry set).
namespace error {
inline constexpr uint16_t kInvalidFunction = 0x01;
inline constexpr uint16_t kFileNotFound = 0x02;
inline constexpr uint16_t kPathNotFound = 0x03;
inline constexpr uint16_t kTooManyOpenFiles = 0x04;
inline constexpr uint16_t kAccessDenied = 0x05;
inline constexpr uint16_t kInvalidHandle = 0x06;
inline constexpr uint16_t kMcbDestroyed = 0x07;
inline constexpr uint16_t kNoMemory = 0x08;
inline constexpr uint16_t kBadBlock = 0x09;
inline constexpr uint16_t kBadEnvironment = 0x0A;
inline constexpr uint16_t kBadFormat = 0x0B;
inline constexpr uint16_t kInvalidAccess = 0x0C;
inline constexpr uint16_t kInvalidData = 0x0D;
inline constexpr uint16_t kInvalidDrive = 0x0F;
inline constexpr uint16_t kNoMoreFiles = 0x12;
inline constexpr uint16_t kFailOnCritical = 0x53;  // the critical-error handler answered Fail
}  // namespace error

// A DOS error code with its meaning, as "08h, not enough memory".
std::string error_text(uint16_t code);

// The critical-error call (INT 24h): what DOS tells the handler in AH and
// DI, and what the handler answers in AL.
namespace critical {
// AH: bit 0 set for a write, bits 1-2 the disk area, bits 3-5 the answers
// allowed, bit 7 clear for a disk error; AL the drive.
inline constexpr uint8_t kWriting = 0x01;
inline constexpr uint8_t kFailAllowed = 0x08;
inline constexpr uint8_t kRetryAllowed = 0x10;
inline constexpr uint8_t kIgnoreAllowed = 0x20;
inline constexpr uint8_t kDriveA = 0;
// DI low byte: the error.
inline constexpr uint16_t kDriveNotReady = 0x0002;
// AL on return.
inline constexpr uint8_t kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3;
}  // namespace critical

}  // namespace dos
}  // namespace emupc
