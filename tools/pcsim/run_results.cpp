#include "run_results.hpp"

#include "emupc/ddrescue_map.hpp"

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

namespace pcsim {

void write_ddrescue_out(const std::filesystem::path& path, const std::vector<emupc::DiskRequest>& log,
                        const emupc::Geometry& geometry) {
    std::ofstream out(path, std::ios::trunc);
    out << emupc::ddrescue_mapfile(emupc::sector_outcomes(log, geometry), "pcsim");
    if (!out) throw std::runtime_error("cannot write the ddrescue mapfile " + path.string());
}

void save_diskette(const emupc::DiskImage& source, std::span<const uint8_t> bytes,
                   const std::filesystem::path& path) {
    std::string written = emupc::save_image(source, bytes, path);
    if (written != source.format)
        std::cerr << "pcsim: libdsk does not write " << source.format << " images; " << path.string()
                  << " is a raw image\n";
}

}  // namespace pcsim
