// One vocabulary: a DOS, BIOS, INT 13h or PC fact that the DOS programs
// name (platform/*.inc, or a program or fixture of its own, under a
// family's prefix) and the C++ side names too has one value, under the same
// words on both sides. The DOS side's values come from NASM's symbol maps of
// every program and fixture, the C++ side's from the headers, compiled in.
//
// The rule (docs/emulated-pc.md, "One vocabulary"): a family has a NASM
// prefix and a C++ prefix, and a fact the same words after each. NASM
// writes them in upper case with "_" between (DOS_GET_VECTOR), or as a
// struc's field in lower case run together (PSP.memorytop); C++ in camel
// case (dos::fn::kGetVector, dos::psp::kMemoryTop). So the two names agree
// once case, "_" and "." are left aside, and the test pairs them so.
#include "support/bench_paths.hpp"

#include "emupc/bios.hpp"
#include "emupc/dos_vocabulary.hpp"
#include "emupc/guest_error.hpp"
#include "emupc/int13.hpp"
#include "emupc/pic.hpp"
#include "emupc/registers.hpp"
#include "emupc/speaker.hpp"
#include "emupc/timer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace emupc;

namespace {

struct Family {
    std::string_view nasm;  // the NASM names begin with it and "_" or "."
    std::string_view cxx;   // the C++ names begin with it
};

constexpr Family kDosVectors{"INT", "dos::vec::k"};
constexpr Family kDosFunctions{"DOS", "dos::fn::k"};
constexpr Family kPsp{"PSP", "dos::psp::k"};
constexpr Family kMcb{"MCB", "dos::mcb::k"};
constexpr Family kMultiplex{"MUX", "dos::mux::k"};
constexpr Family kExecBlock{"EXEC", "dos::exec_block::k"};
constexpr Family kEnvironment{"ENV", "dos::env::k"};
constexpr Family kHandles{"HANDLE", "dos::handle::k"};
constexpr Family kDosErrors{"DOSERR", "dos::error::k"};
constexpr Family kCriticalAnswers{"CRITICAL", "dos::critical::k"};
constexpr Family kChildEnds{"CHILD", "EndKind::"};
constexpr Family kDisk{"DISK", "int13::k"};
constexpr Family kDiskStatuses{"DISKST", "int13::k"};
constexpr Family kBiosData{"BDA", "bda::k"};
constexpr Family kKeyboardFlags{"KBD", "bda::k"};
constexpr Family kTimerPorts{"PORT_PIT", "Timer::kPort"};
constexpr Family kSpeakerTimerPorts{"PORT_PIT", "Speaker::kPort"};
constexpr Family kSpeakerPort{"PORT", "Speaker::kPort"};
constexpr Family kPicPorts{"PORT_PIC", "Pic::kPort"};
constexpr Family kPic{"PIC", "Pic::k"};
constexpr Family kTimer{"PIT", "Timer::k"};
constexpr Family kCpuFlags{"FLAG", "flag::"};

struct Fact {
    const Family* family;
    std::string_view name;
    uint32_t value;
};

#define FACT(family, name) Fact{&family, #name, uint32_t(name)}

// Every C++ fact of the families. A family's facts are of one kind (offsets,
// or function numbers, or statuses ...), so that two of them with one value
// are two facts.
const std::vector<Fact>& cxx_facts() {
    static const std::vector<Fact> facts = {
        FACT(kDosVectors, dos::vec::kProgramEnd),
        FACT(kDosVectors, dos::vec::kDos),
        FACT(kDosVectors, dos::vec::kTerminateAddress),
        FACT(kDosVectors, dos::vec::kCtrlBreak),
        FACT(kDosVectors, dos::vec::kCriticalError),
        FACT(kDosVectors, dos::vec::kKeepResident),
        FACT(kDosVectors, dos::vec::kFastConsole),
        FACT(kDosVectors, dos::vec::kMultiplex),
        FACT(kDosFunctions, dos::fn::kTerminate),
        FACT(kDosFunctions, dos::fn::kDisplayChar),
        FACT(kDosFunctions, dos::fn::kDirectConsole),
        FACT(kDosFunctions, dos::fn::kPrintString),
        FACT(kDosFunctions, dos::fn::kSelectDrive),
        FACT(kDosFunctions, dos::fn::kCurrentDrive),
        FACT(kDosFunctions, dos::fn::kSetDta),
        FACT(kDosFunctions, dos::fn::kSetVector),
        FACT(kDosFunctions, dos::fn::kGetDta),
        FACT(kDosFunctions, dos::fn::kGetVersion),
        FACT(kDosFunctions, dos::fn::kKeepResident),
        FACT(kDosFunctions, dos::fn::kBreakFlag),
        FACT(kDosFunctions, dos::fn::kGetVector),
        FACT(kDosFunctions, dos::fn::kSwitchChar),
        FACT(kDosFunctions, dos::fn::kClose),
        FACT(kDosFunctions, dos::fn::kWrite),
        FACT(kDosFunctions, dos::fn::kIoctl),
        FACT(kDosFunctions, dos::fn::kAllocate),
        FACT(kDosFunctions, dos::fn::kFree),
        FACT(kDosFunctions, dos::fn::kResize),
        FACT(kDosFunctions, dos::fn::kExec),
        FACT(kDosFunctions, dos::fn::kExit),
        FACT(kDosFunctions, dos::fn::kChildStatus),
        FACT(kDosFunctions, dos::fn::kFindFirst),
        FACT(kDosFunctions, dos::fn::kSetPsp),
        FACT(kDosFunctions, dos::fn::kGetPspOld),
        FACT(kDosFunctions, dos::fn::kGetPsp),
        FACT(kPsp, dos::psp::kInt20),
        FACT(kPsp, dos::psp::kMemoryTop),
        FACT(kPsp, dos::psp::kTerminate),
        FACT(kPsp, dos::psp::kCtrlBreak),
        FACT(kPsp, dos::psp::kCriticalError),
        FACT(kPsp, dos::psp::kParent),
        FACT(kPsp, dos::psp::kHandles),
        FACT(kPsp, dos::psp::kEnvironment),
        FACT(kPsp, dos::psp::kStack),
        FACT(kPsp, dos::psp::kHandleCount),
        FACT(kPsp, dos::psp::kHandlePointer),
        FACT(kPsp, dos::psp::kDosCall),
        FACT(kPsp, dos::psp::kFcb1),
        FACT(kPsp, dos::psp::kFcb2),
        FACT(kPsp, dos::psp::kTailLength),
        FACT(kPsp, dos::psp::kTail),
        FACT(kPsp, dos::psp::kSize),
        FACT(kPsp, dos::psp::kParagraphs),
        FACT(kPsp, dos::psp::kTailAreaBytes),
        FACT(kPsp, dos::psp::kHandleTableSize),
        FACT(kPsp, dos::psp::kClosed),
        FACT(kPsp, dos::psp::kTailEnd),
        FACT(kPsp, dos::psp::kTailRoom),
        FACT(kMcb, dos::mcb::kType),
        FACT(kMcb, dos::mcb::kOwner),
        FACT(kMcb, dos::mcb::kParagraphs),
        FACT(kMcb, dos::mcb::kName),
        FACT(kMcb, dos::mcb::kMore),
        FACT(kMcb, dos::mcb::kLast),
        FACT(kMcb, dos::mcb::kFree),
        FACT(kMcb, dos::mcb::kOwnerDos),
        FACT(kMultiplex, dos::mux::kInstallCheck),
        FACT(kMultiplex, dos::mux::kFree),
        FACT(kMultiplex, dos::mux::kTaken),
        FACT(kMultiplex, dos::mux::kFirstId),
        FACT(kMultiplex, dos::mux::kLastId),
        FACT(kExecBlock, dos::exec_block::kEnvironment),
        FACT(kExecBlock, dos::exec_block::kTail),
        FACT(kExecBlock, dos::exec_block::kFcb1),
        FACT(kExecBlock, dos::exec_block::kFcb2),
        FACT(kEnvironment, dos::env::kLimit),
        FACT(kHandles, dos::handle::kStdin),
        FACT(kHandles, dos::handle::kStdout),
        FACT(kHandles, dos::handle::kStderr),
        FACT(kHandles, dos::handle::kStdaux),
        FACT(kHandles, dos::handle::kStdprn),
        FACT(kHandles, dos::handle::kStandardCount),
        FACT(kDosErrors, dos::error::kInvalidFunction),
        FACT(kDosErrors, dos::error::kFileNotFound),
        FACT(kDosErrors, dos::error::kPathNotFound),
        FACT(kDosErrors, dos::error::kTooManyOpenFiles),
        FACT(kDosErrors, dos::error::kAccessDenied),
        FACT(kDosErrors, dos::error::kInvalidHandle),
        FACT(kDosErrors, dos::error::kMcbDestroyed),
        FACT(kDosErrors, dos::error::kNoMemory),
        FACT(kDosErrors, dos::error::kBadBlock),
        FACT(kDosErrors, dos::error::kBadEnvironment),
        FACT(kDosErrors, dos::error::kBadFormat),
        FACT(kDosErrors, dos::error::kInvalidAccess),
        FACT(kDosErrors, dos::error::kInvalidData),
        FACT(kDosErrors, dos::error::kInvalidDrive),
        FACT(kDosErrors, dos::error::kNoMoreFiles),
        FACT(kDosErrors, dos::error::kFailOnCritical),
        FACT(kCriticalAnswers, dos::critical::kIgnore),
        FACT(kCriticalAnswers, dos::critical::kRetry),
        FACT(kCriticalAnswers, dos::critical::kAbort),
        FACT(kCriticalAnswers, dos::critical::kFail),
        FACT(kChildEnds, EndKind::Normal),
        FACT(kChildEnds, EndKind::CtrlC),
        FACT(kChildEnds, EndKind::CriticalError),
        FACT(kChildEnds, EndKind::Resident),
        FACT(kDisk, int13::kVector),
        FACT(kDisk, int13::kReset),
        FACT(kDisk, int13::kStatus),
        FACT(kDisk, int13::kRead),
        FACT(kDisk, int13::kWrite),
        FACT(kDisk, int13::kVerify),
        FACT(kDisk, int13::kFormat),
        FACT(kDisk, int13::kParameters),
        FACT(kDisk, int13::kReadLong),
        FACT(kDisk, int13::kWriteLong),
        FACT(kDisk, int13::kSeek),
        FACT(kDisk, int13::kDiskType),
        FACT(kDisk, int13::kChangeLine),
        FACT(kDisk, int13::kCylHighMask),
        FACT(kDisk, int13::kSectorMask),
        FACT(kDiskStatuses, int13::kOk),
        FACT(kDiskStatuses, int13::kBadCommand),
        FACT(kDiskStatuses, int13::kAddressMark),
        FACT(kDiskStatuses, int13::kNotFound),
        FACT(kDiskStatuses, int13::kDiskChanged),
        FACT(kDiskStatuses, int13::kDmaOverrun),
        FACT(kDiskStatuses, int13::kDmaBoundary),
        FACT(kDiskStatuses, int13::kCrc),
        FACT(kDiskStatuses, int13::kTimeout),
        FACT(kBiosData, bda::kSegment),
        FACT(kBiosData, bda::kEquipment),
        FACT(kBiosData, bda::kMemoryKb),
        FACT(kBiosData, bda::kKeyboardFlags),
        FACT(kBiosData, bda::kTicks),
        FACT(kBiosData, bda::kMidnight),
        FACT(kKeyboardFlags, bda::kScrollLock),
        FACT(kTimerPorts, Timer::kPortChannel0),
        FACT(kSpeakerTimerPorts, Speaker::kPortChannel2),
        FACT(kSpeakerTimerPorts, Speaker::kPortMode),
        FACT(kSpeakerPort, Speaker::kPortSpeaker),
        FACT(kPicPorts, Pic::kPortCommand),
        FACT(kPicPorts, Pic::kPortMask),
        FACT(kPic, Pic::kVectorBase),
        FACT(kPic, Pic::kNonSpecificEoi),
        FACT(kPic, Pic::kBiosMask),
        FACT(kTimer, Timer::kInputHz),
        FACT(kCpuFlags, flag::CF),
        FACT(kCpuFlags, flag::PF),
        FACT(kCpuFlags, flag::AF),
        FACT(kCpuFlags, flag::ZF),
        FACT(kCpuFlags, flag::SF),
        FACT(kCpuFlags, flag::TF),
        FACT(kCpuFlags, flag::IF),
        FACT(kCpuFlags, flag::DF),
        FACT(kCpuFlags, flag::OF),
    };
    return facts;
}

const std::vector<const Family*>& families() {
    static const std::vector<const Family*> all = [] {
        std::vector<const Family*> f;
        for (const Fact& fact : cxx_facts())
            if (std::find(f.begin(), f.end(), fact.family) == f.end()) f.push_back(fact.family);
        return f;
    }();
    return all;
}

// A name with case, "_" and "." left aside: the words alone.
std::string folded(std::string_view name) {
    std::string out;
    for (char c : name)
        if (c != '_' && c != '.') out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// The folded name that the NASM side gives the fact.
std::string nasm_words(const Fact& f) {
    return folded(f.family->nasm) + folded(f.name.substr(f.family->cxx.size()));
}

// The NASM prefix that a name begins with, the longest of the families'.
std::string_view nasm_prefix_of(const std::string& name) {
    std::string_view best;
    for (const Family* f : families()) {
        const std::string_view p = f->nasm;
        if (name.size() > p.size() + 1 && name.compare(0, p.size(), p) == 0 &&
            (name[p.size()] == '_' || name[p.size()] == '.') && p.size() > best.size())
            best = p;
    }
    return best;
}

struct NasmFact {
    std::string name;
    uint32_t value;
    std::string map;  // the first map that holds it
};

// Every symbol of the families' prefixes in the symbol maps of the DOS
// programs and the fixtures. A name that two maps give two values is a
// failure of its own.
std::vector<NasmFact> nasm_facts() {
    std::map<std::string, NasmFact> by_name;
    for (const auto& dir : {testbench::dos_dir(), testbench::fixture_dir()}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() != ".map") continue;
            const SymbolMap map = SymbolMap::load(entry.path());
            for (const auto& [name, value] : map.symbols()) {
                if (nasm_prefix_of(name).empty()) continue;
                auto [it, fresh] =
                    by_name.try_emplace(name, NasmFact{name, value, entry.path().filename().string()});
                EXPECT_TRUE(fresh || it->second.value == value)
                    << name << " is " << hex(it->second.value) << "h in " << it->second.map
                    << " and " << hex(value) << "h in " << entry.path().filename().string();
            }
        }
    }
    std::vector<NasmFact> out;
    for (auto& [name, fact] : by_name) out.push_back(fact);
    return out;
}

bool paired(const NasmFact& n) {
    const std::string_view prefix = nasm_prefix_of(n.name);
    return std::any_of(cxx_facts().begin(), cxx_facts().end(), [&](const Fact& f) {
        return f.family->nasm == prefix && nasm_words(f) == folded(n.name);
    });
}

TEST(Vocabulary, EachCxxFactBeginsWithItsFamilysPrefix) {
    for (const Fact& f : cxx_facts())
        EXPECT_TRUE(f.name.substr(0, f.family->cxx.size()) == f.family->cxx &&
                    f.name.size() > f.family->cxx.size())
            << f.name << " is not named " << f.family->cxx << "...";
}

// Each fact that both sides name has one value on both; every family has
// at least one such fact, so that a family whose names all drifted apart
// (or maps that were not found) fails too.
TEST(Vocabulary, AFactNamedOnBothSidesHasOneValue) {
    const std::vector<NasmFact> nasm = nasm_facts();
    ASSERT_FALSE(nasm.empty()) << "no symbol maps in " << testbench::dos_dir() << " or "
                               << testbench::fixture_dir();
    std::map<const Family*, int> pairs;
    for (const Fact& f : cxx_facts()) {
        for (const NasmFact& n : nasm) {
            if (nasm_prefix_of(n.name) != f.family->nasm || folded(n.name) != nasm_words(f)) continue;
            ++pairs[f.family];
            EXPECT_EQ(n.value, f.value) << f.name << " is " << hex(f.value) << "h, but " << n.name
                                        << " is " << hex(n.value) << "h (" << n.map << ")";
        }
    }
    for (const Family* family : families())
        EXPECT_GT(pairs[family], 0) << "no fact of " << family->cxx << " is named by the DOS side ("
                                    << family->nasm << "_...)";
}

// A fact with a name on each side that the other does not know, and one
// value: one fact under two names, which the rule would have named alike.
// Facts that have their twin are left out (an offset and a count of the
// same value are two facts).
TEST(Vocabulary, OneFactHasNotTwoNames) {
    const std::vector<NasmFact> nasm = nasm_facts();
    for (const Fact& f : cxx_facts()) {
        const bool cxx_paired = std::any_of(nasm.begin(), nasm.end(), [&](const NasmFact& n) {
            return nasm_prefix_of(n.name) == f.family->nasm && folded(n.name) == nasm_words(f);
        });
        if (cxx_paired) continue;
        for (const NasmFact& n : nasm)
            EXPECT_FALSE(nasm_prefix_of(n.name) == f.family->nasm && n.value == f.value && !paired(n))
                << f.name << " and " << n.name << " (" << n.map << ") are both " << hex(f.value)
                << "h: one fact under two names; name it alike on both sides";
    }
}

}  // namespace
