/*
 * Maps mapfile characters to sector states and holds the per-sector table, sized from the
 * geometry.
 */
#include "sector_states.hpp"

#include <algorithm>

namespace emupc {

std::optional<SectorState> ddrescue_state(char c) {
    // A state missing from this list is refused, even though its enum value is a character.
    for (SectorState s : {SectorState::NonTried, SectorState::NonTrimmed, SectorState::NonScraped,
                          SectorState::BadSector, SectorState::Finished})
        if (char(s) == c) return s;
    return std::nullopt;
}

SectorStates::SectorStates(const Geometry& geometry)
    : geometry_(geometry), states_(geometry.sector_count(), SectorState::NonTried) {}

bool SectorStates::any(SectorState state) const {
    return std::find(states_.begin(), states_.end(), state) != states_.end();
}

}  // namespace emupc
