/*
 * Makes a run's inputs ready from the parsed options and refuses bad ones by exception before
 * anything boots. disk_inputs opens the image, through open_dump when a mapfile goes with it, and
 * merges the fault sources into one map; real_dos_run puts the command, output, diskette and tool
 * checks around it and moves the result into a FreedosRun. The checks look without creating
 * anything, and make_out_folder comes after the last of them, so a run that one of them refuses
 * leaves no new folder behind.
 */
#include "run_inputs.hpp"

#include "command_text.hpp"
#include "host_tools.hpp"
#include "real_dos_formats.hpp"

#include "emupc/ddrescue_map.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <system_error>
#include <unistd.h>

namespace pcsim {

namespace fs = std::filesystem;
using emupc::DiskImage;
using emupc::FaultEntry;
using emupc::FaultMap;

namespace {

std::string place(emupc::Chs at) {
    return std::to_string(at.cylinder) + "/" + std::to_string(at.head) + "/" +
           std::to_string(at.sector);
}

// Compares the files themselves, so a link to the image or another spelling of its path is caught
// too. An error, as when the --save file does not exist yet, gives false: a file still to be made
// cannot be the image.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Judges the name and its folder without opening the file, so nothing is made or emptied before
// the run has something to write.
void check_output_file(const std::string& option, const std::string& file) {
    if (fs::is_directory(file)) throw UsageError(option + " " + file + " is a folder, not a file");
    // A bare name such as "out.img" has an empty parent path, which is no directory to the file
    // system; "." stands for it.
    fs::path folder = fs::path(file).parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder))
        throw UsageError(option + " " + file + ": there is no folder " + folder.string());
    if (::access(folder.c_str(), W_OK) != 0)
        throw UsageError(option + " " + file + ": the folder " + folder.string() + " cannot be written");
}


}  // namespace

namespace {

// What a DOS's boot diskette lacks that its make-disk.sh takes from it, in
// words; empty when it lacks nothing. mtools reads it: a boot sector and a
// FAT file system first, then each file (MS-DOS's system files are hidden).
std::string boot_diskette_lacks(const RealDos& dos, const fs::path& diskette) {
    std::ifstream in(diskette, std::ios::binary);
    char sector[emupc::kSectorBytes] = {};
    in.read(sector, sizeof sector);
    // A file that cannot be opened, or is shorter than a sector, leaves the stream failed and is
    // refused here as well. The casts matter where char is signed: AAh would read as -86 and would
    // not equal 0xAA.
    if (!in || uint8_t(sector[510]) != 0x55 || uint8_t(sector[511]) != 0xAA)
        return "it has no boot sector (no 55h AAh at the end of its first sector)";
    // Asked before the single files, so that a diskette without a FAT is refused for that and not
    // for lacking every file.
    if (run_tool({"mdir", "-b", "-i", diskette.string(), "::"}).status != 0)
        return "mtools reads no FAT file system on it";
    std::string missing;
    // Goes on after a missing file, so that one refusal names them all, separated by commas.
    for (const std::string& f : dos.needs)
        if (run_tool({"mdir", "-a", "-b", "-i", diskette.string(), "::" + f}).status != 0)
            missing += (missing.empty() ? "" : ", ") + f;
    return missing.empty() ? "" : "it lacks " + missing;
}

std::string size_text(uint64_t bytes) {
    const emupc::DisketteFormat* d = emupc::find_diskette(bytes);
    return std::to_string(bytes) + " bytes" + (d ? std::string(" (") + d->name + ")" : "");
}

// The dump that a ddrescue mapfile was written with, at the mapfile's size.
DiskImage open_dump(const std::string& image, const emupc::DdrescueMapfile& map) {
    std::string format;
    try {
        format = emupc::image_format(image);
    } catch (const std::exception& e) {
        throw UsageError(e.what());
    }
    if (format != "raw") throw UsageError("--ddrescue-map goes with a raw image; " + image + " is " + format);
    // The mapfile's extent, not the dump's length, chooses the diskette format. With a mapfile
    // over 1474560 bytes, a dump of 1000000 passes and is read as the larger diskette, while one
    // of 1500000 is refused below.
    uint64_t extent = map.extent(), size = fs::file_size(image);
    const emupc::DisketteFormat* d = emupc::find_diskette(extent);
    if (!d)
        throw UsageError(map.path.string() + " covers " + size_text(extent) + ", which is no diskette's size (" +
                         emupc::diskette_names() + ")");
    if (size > extent)
        throw UsageError(image + " is " + size_text(size) + ", but its mapfile " + map.path.string() + " covers " +
                         size_text(extent) + ": a mapfile of another diskette");
    return emupc::read_dump(image, *d);
}

}  // namespace

// Dereferences o.image at once: the caller must have made sure that it is set, as real_dos_run and
// run_salvage do.
DiskInputs disk_inputs(const Options& o) {
    const std::string& image = *o.image;
    if (fs::is_directory(image)) throw UsageError(image + " is a directory, not a floppy image");
    if (!fs::exists(image)) throw UsageError("no floppy image " + image);
    try {
        DiskInputs in;
        if (!o.ddrescue_in) {
            in.disk = emupc::read_image(image);
            if (!in.disk.note.empty()) std::cerr << "pcsim: " << image << ": " << in.disk.note << "\n";
            in.faults = in.disk.recorded;
        } else {
            emupc::DdrescueMapfile map = emupc::read_ddrescue_mapfile(*o.ddrescue_in);
            in.disk = open_dump(image, map);
            in.mapfile = emupc::ddrescue_states(map, in.disk.geometry());
            in.faults = in.disk.recorded;
            FaultMap bad = emupc::ddrescue_faults(map, in.disk.geometry());
            // Set over what the image records. learnt_states later looks at the source of the
            // entry that won, so the order of these merges also decides which failures count as
            // gaps in the dump.
            for (const FaultEntry& f : bad.entries()) in.faults.set(f);
        }
        for (const FaultEntry& f : o.faults.entries()) {
            // A fault from the options can be checked only now that the image has given the
            // geometry. The mapfile's faults need no such check, being worked out from that
            // geometry.
            if (!in.disk.geometry().contains(f.at))
                throw UsageError(f.origin + ": fault " + place(f.at) + " lies outside the mounted floppy");
            in.faults.set(f);
        }
        return in;
    } catch (const UsageError&) {
        throw;
    } catch (const std::exception& e) {
        // What the image and mapfile readers throw becomes a refusal with the same text, so the
        // caller has one kind of error to handle for bad input.
        throw UsageError(e.what());
    }
}

void check_out_folder(const std::string& option, const fs::path& dir) {
    std::error_code ec;
    if (fs::exists(dir) && !fs::is_directory(dir))
        throw UsageError(option + " " + dir.string() + " is a file, not a folder");
    // is_empty gives false on an error, so a folder that cannot be listed is refused too, not
    // taken as empty.
    if (fs::is_directory(dir) && !fs::is_empty(dir, ec))
        throw UsageError(option + " " + dir.string() +
                         " holds files already: name a new or an empty folder, so that nothing is overwritten");
    // Made absolute first: the parent of a bare "out" would be empty, and here it becomes the
    // current folder.
    fs::path parent = fs::absolute(dir).parent_path();
    if (!fs::is_directory(dir) && !fs::is_directory(parent))
        throw UsageError(option + " " + dir.string() + ": there is no folder " + parent.string() +
                         " to make it in");
}

void make_out_folder(const std::string& option, const fs::path& dir) {
    std::error_code ec;
    // A folder that exists already is no error to create_directory, so the empty one that
    // check_out_folder let through passes here.
    fs::create_directory(dir, ec);
    if (ec) throw UsageError(option + " " + dir.string() + ": cannot make the folder (" + ec.message() + ")");
    // Asked after the making, so that it covers a new folder and an existing one alike.
    if (::access(dir.c_str(), W_OK) != 0) throw UsageError(option + " " + dir.string() + ": the folder cannot be written");
}

void check_output_files(const Options& o) {
    // Comes before the folder checks, which would accept the image's own path as a place to write.
    if (o.image && o.save && same_file(*o.image, *o.save))
        throw UsageError("--save " + *o.save + " is the image itself, which is never written");
    if (o.save) check_output_file("--save", *o.save);
    if (o.ddrescue_out) check_output_file("--ddrescue-out", *o.ddrescue_out);
    if (o.picture) {
        check_output_file("--picture", *o.picture);
        std::string ext = fs::path(*o.picture).extension().string();
        // Lowers the case so that ".PNG" passes as ".png". tolower is undefined for a negative
        // char, hence the cast.
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".png" && ext != ".svg")
            throw OptionError("--picture " + *o.picture + ": name a .png or an .svg file");
    }
}

// The order of the steps counts: the format and BADSECT checks need the diskette that disk_inputs
// opens, and the boot diskette must be a regular file before mtools is run on it.
FreedosRun real_dos_run(const Options& o, const fs::path& here) {
    for (const std::string& cmd : o.commands) check_command_text(cmd);
    if (!o.image) throw OptionError("--dos needs a floppy image (--floppy)");
    check_output_files(o);
    if (o.out_dir) check_out_folder("--out", *o.out_dir);
    DiskInputs in = disk_inputs(o);
    // An empty string from real_dos_refuses means that this DOS takes the diskette; other text is
    // the reason for the refusal.
    if (const char* why = real_dos_refuses(*in.disk.diskette, o.real->name); *why)
        throw UsageError("--dos " + o.real->name + " cannot take " + *o.image + ", a " + in.disk.diskette->name +
                         " diskette: " + why);
    // The limit is on runs, not sectors: neighbouring bad sectors on a track can share a run, so a
    // few scattered ones may need more room than many side by side.
    if (std::size_t runs = badsect_lines(in.faults).size(); runs > kBadsectMax)
        throw UsageError(std::to_string(in.faults.size()) + " bad sectors in " + std::to_string(runs) +
                         " runs on their tracks; BADSECT, which fails them in the real DOS, holds at most " +
                         std::to_string(kBadsectMax) + " runs: rehearse on part of the diskette, or in the "
                         "emulated PC (no --dos), which takes any number");
    fs::path diskette = diskette_of(*o.real);
    if (!fs::is_regular_file(diskette))
        throw UsageError("no " + o.real->title + " boot diskette at " + diskette.string() + ": put " +
                         o.real->file + " there, or point " + o.real->variable + " at it");
    if (std::string why = boot_diskette_lacks(*o.real, diskette); !why.empty())
        throw UsageError(diskette.string() + " (" + o.real->variable + ") is not " + o.real->title +
                         "'s boot diskette: " + why);
    if (!on_path("qemu-system-i386"))
        throw UsageError("qemu-system-i386 is missing: tools/setup.sh installs qemu-system-x86");
    if (o.out_dir) make_out_folder("--out", *o.out_dir);
    auto path_of = [](const std::optional<std::string>& v) {
        return v ? std::optional<fs::path>(*v) : std::nullopt;
    };
    // Designated initialisers must keep the order in which FreedosRun declares its members. The
    // disk, faults and mapfile are moved out of `in`, so nothing may read them after this. Where
    // the options give no answer or time, 'F' and 300 seconds stand.
    return {.dos = o.real,
            .places = {.diskette = diskette,
                       .dosboot = here / "dosboot",
                       .empty_disk = EMPTY_DISK_SCRIPT,
                       .cache = here / o.real->name,
                       .dos_dir = here / "dos",
                       .fixture_dir = here / "fixtures"},
            .disk = std::move(in.disk),
            .faults = std::move(in.faults),
            .mapfile = std::move(in.mapfile),
            .commands = o.commands,
            .answer = o.answer.value_or('F'),
            .seconds = o.seconds.value_or(300),
            .out_dir = path_of(o.out_dir),
            .save = path_of(o.save),
            .ddrescue_out = path_of(o.ddrescue_out),
            .picture = path_of(o.picture),
            .show_time = o.show_time,
            .summary = o.summary};
}

}  // namespace pcsim
