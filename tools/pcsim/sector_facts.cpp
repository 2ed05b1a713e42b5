/*
 * Walks the drive log once, noting for each sector whether it failed and whether it read. The two
 * flags then become one run state per sector. Damage is worked out from that state on request, and
 * earlier known faults count only where the run settled nothing.
 */
#include "sector_facts.hpp"

#include "emupc/int13.hpp"

#include <set>

namespace pcsim {

using emupc::Chs;
using emupc::SectorState;

Damage SectorFacts::damage(Chs sector) const {
    switch (run.at(sector)) {
    case SectorState::BadSector: return Damage::Failed;
    case SectorState::Recovered: return Damage::Recovered;
    case SectorState::Finished: return Damage::None;
    default: return known.find(sector) ? Damage::KnownBad : Damage::None;
    }
}

bool SectorFacts::unreadable(Chs sector) const {
    Damage d = damage(sector);
    return d == Damage::Failed || d == Damage::KnownBad;
}

SectorFacts facts_of_run(const emupc::Geometry& g, const emupc::FaultMap& known,
                         std::span<const emupc::DiskRequest> log) {
    using namespace emupc::int13;
    SectorFacts facts(g);
    facts.known = known;
    std::vector<bool> failed(g.sector_count(), false), read(g.sector_count(), false);
    std::set<Chs> outside;
    for (const emupc::DiskRequest& d : log) {
        uint8_t f = d.function();
        if (d.in.dl() != 0 || (f != kRead && f != kWrite && f != kVerify)) continue;
        Chs first = d.chs();
        // A failure counts the sectors in its result AL, a success all it asked for: a read of 5
        // from sector 3 failing with AL=2 marks 3 and 4 read, 5 failed.
        unsigned done = d.carry ? (d.result_ax & 0xFF) : d.in.al();
        if (f != kWrite)
            for (unsigned k = 0; k < done; ++k)
                if (auto at = g.along_track(first, k)) read[g.index_of(*at)] = true;
        if (!d.carry) continue;
        Chs at = first;
        at.sector = uint8_t(at.sector + done);
        if (g.contains(at)) failed[g.index_of(at)] = true;
        else outside.insert(at);
    }
    // Only the flags count, not the order of tries.
    for (uint32_t i = 0; i < g.sector_count(); ++i)
        if (failed[i]) facts.run.set(i, read[i] ? SectorState::Recovered : SectorState::BadSector);
        else if (read[i]) facts.run.set(i, SectorState::Finished);
    facts.outside.assign(outside.begin(), outside.end());
    return facts;
}

}  // namespace pcsim
