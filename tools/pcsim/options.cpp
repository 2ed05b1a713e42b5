/*
 * Turns argv into an Options and builds the help text, both from the table kOptions. parse_options
 * looks a word up in the table, lets the entry's take function check and store the value, and
 * remembers the entry. Once the words are read and the mode is settled, it compares the remembered
 * entries' mode bits with that mode, so an option may stand before the one that chooses its mode.
 * help_text goes through the same table section by section, picking entries by those bits. Bad
 * input leaves as OptionError.
 */
#include "options.hpp"

#include "dos_choice.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <span>
#include <string_view>

namespace pcsim {
namespace {

using emupc::FaultEntry;
using emupc::FaultMap;
using emupc::FaultMapError;

// Which modes an option is for.
enum Modes : uint8_t {
    // One bit a mode, so that an entry can belong to several: kRuns is 3 and kAll is 7. Code below
    // tests with & for "takes part in this mode" and with == for "belongs to this mode alone".
    kEmulated = 1,
    kRealDos = 2,
    kSalvage = 4,
    kRuns = kEmulated | kRealDos,  // the modes that run DOS commands
    kAll = kRuns | kSalvage,
};

// Whatever is neither Emulated nor RealDos counts as salvage, so a further Mode needs its own bit
// and its own case here.
uint8_t mode_bit(Mode m) { return m == Mode::Emulated ? kEmulated : m == Mode::RealDos ? kRealDos : kSalvage; }

// A row of the option table. The two names, the argument and the help must be real strings, ""
// where there is nothing, because they are dereferenced without a null check; real_dos_help alone
// may be null.
struct OptionSpec {
    const char* short_name;  // "-a", or "" when there is none
    const char* long_name;   // "--floppy"
    const char* argument;    // "IMAGE" for an option that takes a value, else ""
    uint8_t modes;
    // The help lines, one "\n" between them, as they stand right of the
    // names; `real_dos_help` where a real DOS run does something else with it.
    const char* help;
    const char* real_dos_help;
    // Called while argv is still being read, with "" for an option without a value. It can rely
    // neither on the final mode nor on options further right.
    void (*take)(Options& o, const std::string& value);

    bool takes_value() const { return *argument != '\0'; }
    std::string name() const { return *short_name ? short_name : long_name; }
};

// The help lines in the table write these limits out as digits, so a change here goes with a
// change there.
constexpr uint64_t kMinSpeed = 1'000, kMaxSpeed = 1'000'000'000;
constexpr int kMaxSeconds = 3600;

// Accepts v only when the number takes up the whole string. "300" passes; "300s" stops early and
// fails the pointer test, "" and " 300" have no number at the start, and a value too large for
// Number comes back as an error instead of wrapping. On false, n is not to be used.
template <typename Number>
bool whole_number(const std::string& v, Number& n) {
    auto [at, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    return ec == std::errc() && at == v.data() + v.size();
}

// A fault source read, its error made pcsim's one-line refusal.
template <typename Read>
void read_faults(Read read) {
    try {
        read();
    } catch (const FaultMapError& e) {
        throw OptionError(e.what());
    }
}

// The order of the rows is the order of the help within a section. The lambdas capture nothing,
// which is what lets them be stored as plain function pointers.
const OptionSpec kOptions[] = {
    {"-a", "--floppy", "IMAGE", kAll,
     "the diskette image on A: (160K, 180K, 320K, 360K,\n"
     "720K, 1.2M, 1.44M, 1.68M DMF, 1.72M on 82\n"
     "cylinders or 2.88M; a real DOS under QEMU takes\n"
     "all but 1.72M): raw, or any format libdsk reads\n"
     "(ImageDisk .IMD, TeleDisk .TD0, CopyQM, Extended\n"
     "DSK ...), recognised by content; its geometry is\n"
     "that of its track records, and what is odd about\n"
     "them is said in one line; a sector the image records\n"
     "with a data error fails with status 10h, one it\n"
     "records without data with 04h. It is read, never\n"
     "written back",
     nullptr, [](Options& o, const std::string& v) { o.image = v; }},
    {"-f", "--fault", "C/H/S:ST[:N]", kAll,
     "sector C/H/S fails with status ST (hex); with N\n"
     "(1 to 65535), it fails N times and then reads\n"
     "(repeatable)",
     nullptr,
     [](Options& o, const std::string& v) {
         // Parsing and adding both stand inside read_faults, so a FaultMapError from either
         // reaches the user as an option error. The origin keeps the option as typed with the
         // entry.
         read_faults([&] {
             FaultEntry f = FaultMap::parse(v, "");
             f.origin = "-f " + v;
             o.faults.add(std::move(f));
         });
     }},
    {"-F", "--faults", "FILE", kAll,
     "a fault map: one \"C/H/S:ST[:N]\" a line, \"#\" comments;\n"
     "a sector given twice is refused",
     nullptr,
     [](Options& o, const std::string& v) { read_faults([&] { o.faults.add_all(FaultMap::read_file(v)); }); }},
    {"", "--ddrescue-map", "FILE", kAll,
     "a GNU ddrescue mapfile for a raw dump: every sector\n"
     "that a block not marked \"+\" touches, or that no\n"
     "block touches, fails with 10h; a dump shorter than\n"
     "what the mapfile covers is taken at its size, what\n"
     "lies past its end failing",
     nullptr, [](Options& o, const std::string& v) { o.ddrescue_in = v; }},
    {"", "--ddrescue-out", "FILE", kAll,
     "after the run, a ddrescue mapfile of what is known:\n"
     "what --ddrescue-map's knew, with what the run\n"
     "learnt (read \"+\", failed at the drive \"-\"); never\n"
     "asked and not known \"?\"",
     nullptr, [](Options& o, const std::string& v) { o.ddrescue_out = v; }},
    {"", "--picture", "FILE", kAll,
     "after the run, a picture of the diskette (PNG, or\n"
     "SVG when FILE ends in .svg): every sector by\n"
     "cylinder, head and sector, coloured by what is known\n"
     "of it, the cylinders TRKSWAP exchanges, the system\n"
     "area and each damaged file marked and named",
     nullptr, [](Options& o, const std::string& v) { o.picture = v; }},
    {"", "--save", "FILE", kRuns,
     "after the run, the diskette as the run left it: in\n"
     "the image's format where libdsk writes it, else raw",
     nullptr, [](Options& o, const std::string& v) { o.save = v; }},
    {"-p", "--path", "DIR", kEmulated,
     "a folder where programs are found (repeatable);\n"
     "by default build/dos and build/fixtures beside pcsim",
     nullptr, [](Options& o, const std::string& v) { o.paths.emplace_back(v); }},
    {"-s", "--scroll-lock", "on|off", kEmulated, "the Scroll Lock state at start (default off)", nullptr,
     [](Options& o, const std::string& v) {
         if (v != "on" && v != "off") throw OptionError("--scroll-lock takes on or off");
         o.scroll_lock = v == "on";
     }},
    {"-e", "--env", "NAME=VALUE", kEmulated,
     "an environment variable (COMSPEC is C:\\CMD.COM);\n"
     "-e NAME without \"=\" removes NAME",
     nullptr,
     [](Options& o, const std::string& v) {
         // Only the first "=" splits: "A=b=c" sets A to "b=c". "A=" sets A to an empty string,
         // whereas "A" alone stores nullopt, the mark for removal. "=b" and "" have no name and
         // are refused.
         auto eq = v.find('=');
         if (eq == 0 || v.empty()) throw OptionError("--env takes NAME=VALUE, or NAME to remove it");
         if (eq == std::string::npos) o.env.emplace_back(v, std::nullopt);
         else o.env.emplace_back(v.substr(0, eq), v.substr(eq + 1));
     }},
    {"", "--speed", "N", kEmulated,
     "virtual CPU speed in instructions a second, from\n"
     "1000 to 1000000000 (default 318000, an 8088 at\n"
     "4.77 MHz)",
     nullptr,
     [](Options& o, const std::string& v) {
         uint64_t speed = 0;
         // whole_number comes first, so the range is tested only on a number that was really read.
         if (!whole_number(v, speed) || speed < kMinSpeed || speed > kMaxSpeed)
             throw OptionError("--speed takes a number of instructions a second from " +
                              std::to_string(kMinSpeed) + " to " + std::to_string(kMaxSpeed) +
                              ", not \"" + v + "\"");
         o.speed = speed;
     }},
    {"-l", "--log", "", kEmulated,
     "after each command, list every request that\n"
     "reached the drive",
     nullptr, [](Options& o, const std::string&) { o.log = true; }},
    {"-t", "--time", "", kRuns,
     "after each command, print the virtual time, the\n"
     "drive time, the number of drive requests and the\n"
     "number of beeps",
     "print where the host's time went: under QEMU, and\n"
     "around it (making C:, the image, copying back)",
     [](Options& o, const std::string&) { o.show_time = true; }},
    {"", "--summary", "", kRuns,
     "after each command, print the same figures for a\n"
     "script to read, as one line of key=value pairs:\n"
     "exit=N resident=0|1 virtual_s=S drive_busy_s=S\n"
     "drive_requests=N beeps=N",
     "after the run, one line of key=value pairs:\n"
     "answers=N answer=L instead=N failed_sectors=N\n"
     "qemu_s=S around_s=S disk_s=S image_s=S back_s=S\n"
     "report_s=S (instead: the questions answered F as\n"
     "they did not offer the answer)",
     [](Options& o, const std::string&) { o.summary = true; }},
    {"-m", "--map", "", kEmulated,
     "after the last command, print a map of drive A:\n"
     "with what happened to each sector (\"?\" never\n"
     "asked for)",
     nullptr, [](Options& o, const std::string&) { o.show_map = true; }},
    {"", "--trace", "", kEmulated,
     "print the DOS and BIOS calls of the run as they\n"
     "happen, among what the console shows: each INT 13h\n"
     "where a program makes it, as it reached the BIOS\n"
     "(none when a filter answered it) and where it came\n"
     "back; each other call as it reaches DOS or the BIOS",
     nullptr, [](Options& o, const std::string&) { o.trace = true; }},
    {"-q", "--quiet", "", kEmulated, "do not echo each command line before running it", nullptr,
     [](Options& o, const std::string&) { o.quiet = true; }},
    {"-h", "--help", "", kAll, "this text", nullptr, [](Options& o, const std::string&) { o.help = true; }},
    {"", "--dos", "freedos|msdos4", kRealDos,
     "run the commands in FreeDOS, or in MS-DOS 4.00,\n"
     "under QEMU",
     nullptr,
     [](Options& o, const std::string& v) {
         // An std::invalid_argument from real_dos would otherwise reach main as a general failure,
         // without the pointer to --help.
         try {
             o.real = &real_dos(v);
         } catch (const std::invalid_argument& e) {
             throw OptionError(e.what());
         }
         // Mode and DOS are plain assignments, so the last of several such options wins:
         // "--freedos --dos msdos4" boots MS-DOS 4.00.
         o.mode = Mode::RealDos;
     }},
    {"", "--freedos", "", kRealDos, "the same as --dos freedos", nullptr,
     [](Options& o, const std::string&) {
         o.real = &real_dos("freedos");
         o.mode = Mode::RealDos;
     }},
    {"", "--salvage", "DIR", kSalvage,
     "write every file of the image's FAT into DIR (a new\n"
     "or an empty folder), with its tree, as DOS would\n"
     "see it (through TRKSWAP where track 0's boot sector\n"
     "does not read and another cylinder holds one):\n"
     "each sector read at the drive with every fault, a\n"
     "failing one up to 10 times; what reads as the image\n"
     "holds it, what does not filled with \"BAD!\" over and\n"
     "over, its byte ranges listed in DIR/unreadable.txt\n"
     "and in the report. No DOS runs, no command is given",
     nullptr, [](Options& o, const std::string& v) { o.salvage = v; }},
    {"", "--answer", "A|R|I|F", kRealDos,
     "the answer to each of DOS's critical-error questions\n"
     "(FreeDOS \"(A)bort, (I)gnore, (R)etry, (F)ail?\",\n"
     "MS-DOS \"Abort, Retry, Ignore, Fail?\"), default F;\n"
     "a question that does not offer it (MS-DOS's for\n"
     "the boot sector, FAT and directories have no\n"
     "Ignore) is answered F. R on a sector that never\n"
     "reads asks again until --seconds",
     nullptr,
     [](Options& o, const std::string& v) {
         // The length test refuses "AR", which the search for v[0] alone would let through as A.
         if (v.size() != 1 || std::string_view("ARIFarif").find(v[0]) == std::string_view::npos)
             throw OptionError("--answer takes A, R, I or F, not \"" + v + "\"");
         // Stored in upper case, so "r" and "R" are the same answer from here on. The cast is
         // there because toupper is undefined for a negative char.
         o.answer = char(std::toupper(static_cast<unsigned char>(v[0])));
     }},
    {"", "--out", "DIR", kRealDos,
     "after the run, copy C:\\OUT (with all below it) to DIR,\n"
     "a new or an empty folder",
     nullptr, [](Options& o, const std::string& v) { o.out_dir = v; }},
    {"", "--seconds", "N", kRealDos, "the time limit of the run, 1 to 3600 (default 300)", nullptr,
     [](Options& o, const std::string& v) {
         int n = 0;
         // Anything too large for an int, such as 99999999999, is already refused by whole_number.
         if (!whole_number(v, n) || n < 1 || n > kMaxSeconds)
             throw OptionError("--seconds takes a number of seconds from 1 to 3600, not \"" + v + "\"");
         o.seconds = n;
     }},
};

// The name must not be empty: "" would equal the short_name of the first row that has none.
// parse_options keeps to this by asking only for words longer than one character. The pointer
// returned goes into the static table and stays valid; null means no such option.
const OptionSpec* find_option(std::string_view name) {
    for (const OptionSpec& o : kOptions)
        if (name == o.short_name || name == o.long_name) return &o;
    return nullptr;
}

// The names of the options that choose a mode, for the refusals.
constexpr const char* kRealDosSwitch = "--dos";
constexpr const char* kRealDosSwitches = "--dos or --freedos";
constexpr const char* kSalvageSwitch = "--salvage";

// A heading wrapped at 80 columns, its later lines two columns in.
std::string heading(const std::string& text) {
    constexpr std::size_t kWidth = 80;
    std::string out, line;
    for (std::size_t at = 0; at < text.size();) {
        // find gives npos at the last word, and min turns that into the end of the text.
        std::size_t end = std::min(text.find(' ', at), text.size());
        std::string word = text.substr(at, end - at);
        // The 1 is the space before the word: a line of 74 takes a word of 5 and reaches exactly
        // 80, while a word of 6 starts a new line. An empty line takes its word whatever the
        // length, so an overlong word cannot put out a blank line.
        if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = "  " + word;
        } else {
            line += (line.empty() ? "" : " ") + word;
        }
        at = end + 1;
    }
    // The loop writes a line out only when the next word does not fit, so the last one is still
    // pending here.
    return out + line + "\n";
}

// "  -a, --floppy IMAGE      the diskette ...": the names in 26 columns
// (a longer one puts the help on the next line), the help under itself.
constexpr std::size_t kHelpColumn = 26;

std::string option_lines(const OptionSpec& o, const char* help) {
    // Without a short name, six blanks stand in for "  -a, ", which keeps the long names in one
    // column.
    std::string names = std::string(*o.short_name ? "  " + std::string(o.short_name) + ", " : "      ") +
                        o.long_name + (o.takes_value() ? " " + std::string(o.argument) : "");
    std::string out = names;
    // "  -a, --floppy IMAGE" is 20 characters and gets 6 blanks. "  -f, --fault C/H/S:ST[:N]" is
    // exactly 26, which would leave no gap, so its help starts on the next line.
    if (names.size() < kHelpColumn) out += std::string(kHelpColumn - names.size(), ' ');
    else out += "\n" + std::string(kHelpColumn, ' ');
    for (const char* c = help; *c; ++c) {
        out += *c;
        // Each line break inside the help is followed by the indent, so the table's strings carry
        // none of their own.
        if (*c == '\n') out += std::string(kHelpColumn, ' ');
    }
    return out + "\n";
}

// "-p, -s, -e, --speed, -l, -m and -q": the options for `modes` and no other,
// or with `also`, those for it beside others.
std::string names_for(uint8_t modes, bool also = false) {
    std::vector<std::string> names;
    // Without `also` the bits must match exactly: -t, with kRuns, is left out for kEmulated, since
    // a real DOS run takes it too. With `also`, options for `modes` alone are left out instead, as
    // the help lists them in full under the same heading, and --help is skipped.
    for (const OptionSpec& o : kOptions)
        if (also ? (o.modes & modes) && o.modes != modes && std::string_view(o.long_name) != "--help" : o.modes == modes)
            names.push_back(o.name());
    std::string text;
    // The separator goes before a name: none before the first, " and " before the last, ", "
    // between. A single name stands alone, and no names give "".
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

}  // namespace

std::string help_text() {
    // The two _DEFAULT macros must expand to string literals, since they are joined to the raw
    // strings around them at compile time.
    std::string text = R"(usage: pcsim [options] [--] COMMAND...
       pcsim --dos freedos|msdos4 -a IMAGE [faults] [--answer A|R|I|F]
             [--out DIR] [--save FILE] [--] "DOS COMMAND"...
       pcsim --freedos ... (the same as --dos freedos)
       pcsim --salvage DIR -a IMAGE [faults]

Runs each COMMAND (a DOS command line such as "TRKSWAP 40") in turn in one
emulated PC, so that a program kept resident by one command is there for the
next. What the programs write to the console is printed as it is, also when
a program crashes. With a floppy image, a rescue report ends the run: what
is known of its sectors (what the image records, a ddrescue mapfile's, the
faults given, what the run met at the drive), the files of its FAT on bad
ones with the bytes of them, and which of cylinders 0, 39, 79 and the
diskette's last hold a boot sector (read with mtools).

With --dos the commands run in a real DOS instead, FreeDOS or MS-DOS 4.00
under QEMU, booted from a hard disk C: with TRKSWAP, SKIPBAD and the DOS's
tools (XCOPY, CHKDSK, DISKCOPY, FORMAT, MEM ...) in the PATH and the image
in A:. Its recorded errors and the faults of -f, -F and --ddrescue-map fail
below everything (BADSECT, the test bench's fault handler). The DOS console
is shown as it runs; the same rescue report ends the run. It needs the
DOS's boot diskette: FREEDOS_IMG, else )" FREEDOS_IMG_DEFAULT R"(;
MSDOS4_IMG, else )" MSDOS4_IMG_DEFAULT R"(.
Internal commands (DIR, COPY, TYPE, MD ...) and C:\OUT are there to use;
the image file itself is never written. See docs/freedos-run.md.

With --salvage no DOS runs: every file of the image's FAT is written to a
folder, each sector that reads as the image holds it, each that does not
marked and listed (what a sector-by-sector copy would give; XCOPY and COPY
give less of a file with a bad sector).

options:
)";
    // The & brings in options shared with other modes, so the sections below need to add only what
    // is particular to theirs.
    for (const OptionSpec& o : kOptions)
        if (o.modes & kEmulated) text += option_lines(o, o.help);
    text += "\n" + heading("with " + std::string(kRealDosSwitch) + " (" + names_for(kEmulated) + " are for the emulated PC):");
    for (const OptionSpec& o : kOptions)
        if (o.modes == kRealDos) text += option_lines(o, o.help);
    // Options shared by both kinds of run but with another meaning in a real DOS, such as -t,
    // appear a second time here, with their other text.
    for (const OptionSpec& o : kOptions)
        if (o.real_dos_help) text += option_lines(o, o.real_dos_help);
    text += "\n" + heading("with " + std::string(kSalvageSwitch) + " (" + names_for(kSalvage, true) + " go with it):");
    for (const OptionSpec& o : kOptions)
        if (o.modes == kSalvage) text += option_lines(o, o.help);
    return text + R"(
A command tail (what follows the program's name) holds at most 126
characters, as on DOS. Images, recorded errors and ddrescue mapfiles:
docs/disk-images.md.

exit status: 0 when every command ran; 1 for a bad argument or a missing
image or program (with --dos: or the DOS's diskette or QEMU); 2 when a
guest program crashed or ran away, or called an INT 21h function that the
emulated DOS does not provide (with --dos: the run did not end within its
time).
)";
}

// Options and commands may be mixed: a word starting with "-" is an option even after a command,
// until "--" makes the rest commands. The first thing wrong throws, so the user sees one refusal
// at a time.
Options parse_options(int argc, char** argv) {
    Options o;
    std::vector<std::pair<const OptionSpec*, std::string>> given;  // as written, in order
    // With an argc of 0, argc - 1 would turn into a huge size; the test makes it an empty span.
    std::span<char*> args(argv + 1, std::size_t(argc > 0 ? argc - 1 : 0));
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (a == "--") {
            for (++i; i < args.size(); ++i) o.commands.emplace_back(args[i]);
            break;
        }
        // A lone "-" gets no lookup and is refused below as an unknown option. An empty argument
        // gets none either and is kept as a command.
        const OptionSpec* spec = a.size() > 1 && a[0] == '-' ? find_option(a) : nullptr;
        if (!spec) {
            if (!a.empty() && a[0] == '-') throw OptionError("unknown option " + a);
            o.commands.push_back(a);
            continue;
        }
        std::string value;
        if (spec->takes_value()) {
            if (i + 1 >= args.size()) throw OptionError(a + " needs a value");
            // The next word is taken as it is, even when it begins with "-" or is "--".
            value = args[++i];
        }
        spec->take(o, value);
        // Help ends the parsing at once, so later words are not looked at and a missing command is
        // no error. A bad option before it has already thrown.
        if (o.help) return o;
        // The spelling used is kept, so that a refusal can quote -l or --log as the user wrote it.
        given.emplace_back(spec, a);
    }
    if (o.salvage) {
        if (!o.commands.empty())
            throw OptionError(std::string(kSalvageSwitch) + " takes no command: it reads the image itself, not \"" +
                             o.commands.front() + "\"");
    } else if (o.commands.empty()) {
        throw OptionError("no command to run");
    }
    // Set after the loop, so --salvage prevails over --dos wherever it stands. The check below
    // then refuses "--dos freedos --salvage DIR", because the entry of --dos lacks kSalvage.
    if (o.salvage) o.mode = Mode::Salvage;
    for (const auto& [spec, as_written] : given) {
        // One common bit is enough. With --freedos (2), -t (3) passes, while -l (1) gives 0 and is
        // refused as an option for the emulated PC.
        if (spec->modes & mode_bit(o.mode)) continue;
        if (o.mode == Mode::Salvage) throw OptionError(as_written + " does not go with " + kSalvageSwitch);
        if (o.mode == Mode::RealDos && (spec->modes & kEmulated))
            throw OptionError(as_written + " is for the emulated PC, not for a real DOS (" + kRealDosSwitch + ")");
        // Reached by an option whose mode was not chosen: --out without --dos is answered with
        // "--out goes with --dos or --freedos".
        throw OptionError(std::string(spec->long_name) + " goes with " +
                         ((spec->modes & kRealDos) ? kRealDosSwitches : kSalvageSwitch));
    }
    return o;
}

}  // namespace pcsim
