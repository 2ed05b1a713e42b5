#pragma once
// Small diskettes made by mtools for the tests of what pcsim reads of a
// file system (the report, the picture): mformat, mmd and mcopy on a fresh
// diskette give out clusters from 2 on, in the order of the calls, so a
// test knows where each file lies. On a 1.44M diskette the FAT begins at
// sector 1, the root directory at 19 and the data at 33, a sector a
// cluster; on a 360K one the root at 5 and the data at 12, two sectors a
// cluster.
#include "emupc/geometry.hpp"
#include "support/program_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testbench {

struct FileToWrite {
    std::string path;  // "DATA/" makes a folder, "-NAME" deletes NAME
    std::size_t bytes = 0;
};

struct DisketteToMake {
    int kilobytes = 1440;
    std::vector<FileToWrite> files;  // none: the diskette is left unformatted
    uint16_t exchange = 0;   // a cylinder that changes places with 0 after the files are written
    uint16_t copy_0_to = 0;  // a cylinder that cylinder 0 is copied onto after the files are written
};

inline void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The diskette's bytes, built in `dir`; each file holds one letter over and over.
inline std::vector<uint8_t> mtools_diskette(const DisketteToMake& d, const ProgramDir& dir) {
    std::string img = (dir.path() / "disk.img").string();
    const emupc::Geometry& g = emupc::diskette_of_size(d.kilobytes * 1024u).geometry;
    sh("head -c " + std::to_string(d.kilobytes * 1024) + " /dev/zero > " + img);
    // mformat knows the sizes of DOS's own FORMAT by name, the others by shape
    std::string shape = " -t " + std::to_string(g.cylinders) + " -h " + std::to_string(g.heads) + " -s " +
                        std::to_string(g.sectors);
    for (int named : {160, 180, 320, 360, 720, 1200, 1440, 2880})
        if (d.kilobytes == named) shape = " -f " + std::to_string(named);
    if (!d.files.empty() || d.exchange || d.copy_0_to) sh("mformat -i " + img + shape + " -v FIXTURE ::");
    int n = 0;
    for (const FileToWrite& f : d.files) {
        if (f.path.starts_with('-')) {
            sh("mdel -i " + img + " ::/" + f.path.substr(1));
            continue;
        }
        if (f.path.ends_with('/')) {
            sh("mmd -i " + img + " ::/" + f.path.substr(0, f.path.size() - 1));
            continue;
        }
        std::string host = (dir.path() / ("f" + std::to_string(n++))).string();
        std::ofstream(host, std::ios::binary) << std::string(f.bytes, char('a' + n % 26));
        sh("mcopy -i " + img + " " + host + " '::/" + f.path + "'");
    }
    std::ifstream in(img, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    auto cylinder = [&](uint16_t c) { return bytes.begin() + std::ptrdiff_t(c * g.cylinder_sectors() * 512); };
    if (d.exchange) std::swap_ranges(cylinder(0), cylinder(1), cylinder(d.exchange));
    if (d.copy_0_to) std::copy(cylinder(0), cylinder(1), cylinder(d.copy_0_to));
    return bytes;
}

}  // namespace testbench
