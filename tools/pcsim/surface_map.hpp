#pragma once
// The surface map that pcsim --map prints: one character per sector of
// drive A: for the last answer that a request for it got during the run.
#include "emupc/bios_disk.hpp"
#include "emupc/registers.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace pcsim {

class SurfaceMap {
public:
    enum class Mark : char {
        Never = '-',   // never asked for
        Fine = '.',    // read (or written) fine at the drive
        Failed = 'X',  // failed at the drive
        Memory = 'M',  // answered from memory by a filter, without the drive
    };

    explicit SurfaceMap(const emupc::Geometry& geometry);

    // A request as it reached the drive (an entry of the drive's log).
    void reached_drive(const emupc::DiskRequest& request);
    // A request that came back to its requester without reaching the drive:
    // `in` as it was made, `out` as it was answered.
    void answered_without_drive(const emupc::Registers& in, const emupc::Registers& out);

    Mark at(emupc::Chs sector) const;
    // One map per head, a column per cylinder and a row per sector, then the
    // legend; no line is wider than 80 columns.
    std::string render() const;

private:
    bool on_disk(emupc::Chs sector) const;
    void mark(emupc::Chs sector, Mark m);

    emupc::Geometry geometry_;
    std::vector<Mark> marks_;
};

}  // namespace pcsim
