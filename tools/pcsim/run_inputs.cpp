#include "run_inputs.hpp"

#include "command_text.hpp"
#include "host_tools.hpp"
#include "real_dos_formats.hpp"

#include "emupc/ddrescue_map.hpp"

#include <cstdlib>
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

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

void check_output_file(const std::string& option, const std::string& file) {
    if (fs::is_directory(file)) throw UsageError(option + " " + file + " is a folder, not a file");
    fs::path folder = fs::path(file).parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder))
        throw UsageError(option + " " + file + ": there is no folder " + folder.string());
    if (::access(folder.c_str(), W_OK) != 0)
        throw UsageError(option + " " + file + ": the folder " + folder.string() + " cannot be written");
}

// The folder --out fills: one that holds files already is refused, as
// C:\OUT's files would overwrite those of the same name without a word.
void check_out_dir(const fs::path& dir) {
    std::error_code ec;
    if (fs::exists(dir) && !fs::is_directory(dir))
        throw UsageError("--out " + dir.string() + " is a file, not a folder");
    if (fs::is_directory(dir) && !fs::is_empty(dir, ec))
        throw UsageError("--out " + dir.string() +
                         " holds files already: name a new or an empty folder, so that nothing is overwritten");
}

// Makes the folder --out fills, just before the run, so that a run is not
// lost to a folder that cannot be made.
void make_out_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw UsageError("--out " + dir.string() + ": cannot make the folder (" + ec.message() + ")");
    if (::access(dir.c_str(), W_OK) != 0) throw UsageError("--out " + dir.string() + ": the folder cannot be written");
}

// The FreeDOS boot diskette: FREEDOS_IMG, else where the build found it.
fs::path freedos_diskette() {
    const char* env = std::getenv("FREEDOS_IMG");
    return env && *env ? fs::path(env) : fs::path(FREEDOS_IMG_DEFAULT);
}

}  // namespace

// GNU ddrescue leaves its dump short when the last sectors did not read,
// while its mapfile covers the whole diskette: with a mapfile, a dump short
// of a PC size is told how to be made whole.
DiskImage open_image(const std::string& image, bool with_ddrescue_map) {
    if (fs::is_directory(image)) throw UsageError(image + " is a directory, not a floppy image");
    if (!fs::exists(image)) throw UsageError("no floppy image " + image);
    try {
        DiskImage disk = emupc::read_image(image);
        if (!disk.note.empty()) std::cerr << "pcsim: " << image << ": " << disk.note << "\n";
        return disk;
    } catch (const std::exception& e) {
        std::uintmax_t size = fs::file_size(image);
        for (const emupc::DisketteFormat& d : emupc::diskette_formats()) {
            std::uintmax_t whole = d.geometry.bytes();
            if (with_ddrescue_map && size < whole && size % emupc::kSectorBytes == 0)
                throw UsageError(std::string(e.what()) + "; a dump that ddrescue left short extends to " +
                                 std::to_string(whole) + " with truncate -s " + std::to_string(whole) +
                                 " (its mapfile keeps the sectors past the end bad)");
        }
        throw UsageError(e.what());
    }
}

FaultMap all_faults(const DiskImage& disk, const Options& o) {
    const emupc::Geometry& g = disk.geometry();
    FaultMap all = disk.recorded;
    if (o.ddrescue_in) {
        if (disk.format != "raw")
            throw UsageError("--ddrescue-map goes with a raw image; " + *o.image + " is " + disk.format);
        try {
            FaultMap bad = emupc::read_ddrescue_map(*o.ddrescue_in, g);
            for (const FaultEntry& f : bad.entries()) all.set(f);
        } catch (const emupc::FaultMapError& e) {
            throw UsageError(e.what());
        }
    }
    for (const FaultEntry& f : o.faults.entries()) {
        if (!g.contains(f.at))
            throw UsageError(f.origin + ": fault " + place(f.at) + " lies outside the mounted floppy");
        all.set(f);
    }
    return all;
}

void check_output_files(const Options& o) {
    if (o.image && o.save && same_file(*o.image, *o.save))
        throw UsageError("--save " + *o.save + " is the image itself, which is never written");
    if (o.save) check_output_file("--save", *o.save);
    if (o.ddrescue_out) check_output_file("--ddrescue-out", *o.ddrescue_out);
}

FreedosRun real_dos_run(const Options& o, const fs::path& here) {
    for (const std::string& cmd : o.commands) check_command_text(cmd);
    if (!o.image) throw UsageError("--freedos needs a floppy image (--floppy)");
    check_output_files(o);
    if (o.out_dir) check_out_dir(*o.out_dir);
    DiskImage disk = open_image(*o.image, o.ddrescue_in.has_value());
    if (const char* why = real_dos_format(*disk.diskette).refused; *why)
        throw UsageError("--freedos cannot take " + *o.image + ", a " + disk.diskette->name + " diskette: " + why);
    FaultMap faults = all_faults(disk, o);
    if (faults.size() > kBadsectMax)
        throw UsageError(std::to_string(faults.size()) + " bad sectors; BADSECT, which fails them in "
                         "FreeDOS, holds at most " + std::to_string(kBadsectMax));
    fs::path diskette = freedos_diskette();
    if (!fs::is_regular_file(diskette))
        throw UsageError("no FreeDOS boot diskette at " + diskette.string() +
                         ": put FREEDOS.IMG there, or point FREEDOS_IMG at it");
    if (!on_path("qemu-system-i386"))
        throw UsageError("qemu-system-i386 is missing: tools/setup.sh installs qemu-system-x86");
    if (o.out_dir) make_out_dir(*o.out_dir);
    auto path_of = [](const std::optional<std::string>& v) {
        return v ? std::optional<fs::path>(*v) : std::nullopt;
    };
    return {.places = {.freedos_img = diskette,
                       .make_disk = MAKE_DISK_SCRIPT,
                       .dosboot = here / "dosboot",
                       .cache = here / "freedos",
                       .dos_dir = here / "dos",
                       .fixture_dir = here / "fixtures"},
            .disk = std::move(disk),
            .faults = std::move(faults),
            .commands = o.commands,
            .answer = o.answer.value_or('F'),
            .seconds = o.seconds.value_or(300),
            .out_dir = path_of(o.out_dir),
            .save = path_of(o.save),
            .ddrescue_out = path_of(o.ddrescue_out),
            .show_time = o.show_time,
            .summary = o.summary};
}

}  // namespace pcsim
