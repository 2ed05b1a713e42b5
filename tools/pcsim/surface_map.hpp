#pragma once
// The surface map that pcsim --map prints: one character per sector of
// drive A: for the last answer that a request for it got during the run.
#include "emupc/bios_disk.hpp"
#include "emupc/registers.hpp"
#include "emupc/sector_states.hpp"

#include <cstdint>
#include <string>

namespace pcsim {

class SurfaceMap {
public:
    explicit SurfaceMap(const emupc::Geometry& geometry);

    // A request as it reached the drive (an entry of the drive's log).
    void reached_drive(const emupc::DiskRequest& request);
    // A request that came back to its requester without reaching the drive:
    // `in` as it was made, `out` as it was answered.
    void answered_without_drive(const emupc::Registers& in, const emupc::Registers& out);

    // Finished, BadSector, FromMemory, or NonTried for a sector never asked
    // for (and one the diskette does not have).
    emupc::SectorState at(emupc::Chs sector) const;
    // One map per head, a column per cylinder and a row per sector, then the
    // legend; no line is wider than 80 columns (a diskette of more cylinders
    // is shown 80 at a time).
    std::string render() const;

private:
    void mark(emupc::Chs first, unsigned k, emupc::SectorState state);

    emupc::SectorStates marks_;
};

}  // namespace pcsim
