#pragma once
// What is known of each sector of drive A: at the end of a run, from every
// source kept apart: the faults known before it (what the image records,
// the ddrescue mapfile's areas not finished, the faults given), and what
// the requests of the run met at the drive. The rescue report, the salvage
// and the picture read the diskette through it.
#include "emupc/bios_disk.hpp"
#include "emupc/fault_map.hpp"
#include "emupc/sector_states.hpp"

#include <span>
#include <vector>

namespace pcsim {

// What a sector's damage is, all sources taken together.
enum class Damage : uint8_t {
    None,       // it read, or nothing says it does not
    Failed,     // it failed at the drive in the run and never read
    KnownBad,   // known bad before the run, and the run did not read it
    Recovered,  // it failed at the drive and read at another try: its data came through
};

struct SectorFacts {
    explicit SectorFacts(const emupc::Geometry& geometry) : run(geometry) {}

    emupc::FaultMap known;            // before the run, every source
    // What the run met at the drive: Finished (read), BadSector (failed,
    // never read), Recovered (both), NonTried (never asked).
    emupc::SectorStates run;
    std::vector<emupc::Chs> outside;  // failed requests for sectors the diskette does not have

    const emupc::Geometry& geometry() const { return run.geometry(); }
    Damage damage(emupc::Chs sector) const;
    // Not to be had as far as anything tells: Failed or KnownBad.
    bool unreadable(emupc::Chs sector) const;
};

// The facts of a run whose drive log is `log`. A request of drive A: that
// failed (a read, write or verify, whatever its status) counts against the
// sector it stopped at; one that read or verified sectors counts for them.
SectorFacts facts_of_run(const emupc::Geometry& geometry, const emupc::FaultMap& known,
                         std::span<const emupc::DiskRequest> log);

}  // namespace pcsim
