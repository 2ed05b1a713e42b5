#pragma once
// What is known of each sector of a diskette. The states are GNU ddrescue's,
// with the characters its mapfiles write for them, so that a mapfile is read
// and written state for state; two more are pcsim's own: a request that a
// filter answered without the drive, and a sector that failed at the drive
// and read on a later try. The mapfile reader and writer, the
// surface map and the rescue report keep their sectors in this one type.
#include "geometry.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace emupc {

enum class SectorState : char {
    NonTried = '?',    // never asked for
    NonTrimmed = '*',  // ddrescue: in a failed block whose edges it has not read yet
    NonScraped = '/',  // ddrescue: trimmed, its sectors not yet read one by one
    BadSector = '-',   // failed at the drive
    Finished = '+',    // read
    FromMemory = 'M',  // answered by a filter from memory, without the drive
    Recovered = 'R',   // failed at the drive, and read at another try: its data came through
};

// The state a ddrescue mapfile's status character names, or nothing (the
// mapfile has neither FromMemory nor Recovered).
std::optional<SectorState> ddrescue_state(char c);

// One state a sector of a diskette, NonTried to begin with.
class SectorStates {
public:
    explicit SectorStates(const Geometry& geometry);

    const Geometry& geometry() const { return geometry_; }
    std::size_t size() const { return states_.size(); }
    SectorState at(uint32_t index) const { return states_.at(index); }
    SectorState at(Chs sector) const { return states_[geometry_.index_of(sector)]; }
    void set(uint32_t index, SectorState state) { states_.at(index) = state; }
    void set(Chs sector, SectorState state) { states_[geometry_.index_of(sector)] = state; }
    bool any(SectorState state) const;

private:
    Geometry geometry_;
    std::vector<SectorState> states_;
};

}  // namespace emupc
