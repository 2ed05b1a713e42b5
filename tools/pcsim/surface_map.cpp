#include "surface_map.hpp"

#include "emupc/int13.hpp"

#include <algorithm>

namespace pcsim {
namespace {

using emupc::SectorState;

constexpr std::size_t kWidth = 80;
constexpr std::size_t kLabel = 3;  // "18 " before a row

bool transfers_sectors(uint8_t function) {
    using namespace emupc::int13;
    return function == kRead || function == kWrite || function == kVerify;
}

// What the map shows of each state. A sector never asked for shows
// ddrescue's "?" for it; "-" would read as ddrescue's bad sector.
char glyph(SectorState s) {
    switch (s) {
    case SectorState::Finished: return '.';
    case SectorState::BadSector: return 'X';
    case SectorState::FromMemory: return 'M';
    default: return '?';
    }
}

}  // namespace

SurfaceMap::SurfaceMap(const emupc::Geometry& g) : marks_(g) {}

// The sector `k` places after `first` on its track; one past the track's
// end or off the diskette is not on the map.
void SurfaceMap::mark(emupc::Chs first, unsigned k, SectorState state) {
    if (auto at = marks_.geometry().along_track(first, k)) marks_.set(*at, state);
}

SectorState SurfaceMap::at(emupc::Chs s) const {
    return marks_.geometry().contains(s) ? marks_.at(s) : SectorState::NonTried;
}

// The drive moved `done` sectors from the first one named on; when the
// request failed, the sector after them is the one that failed.
void SurfaceMap::reached_drive(const emupc::DiskRequest& d) {
    if (!transfers_sectors(d.function()) || d.in.dl() != 0) return;
    emupc::Chs first = emupc::int13::chs_of(d.in);
    uint8_t done = uint8_t(d.result_ax & 0xFF);
    if (!d.carry) done = std::max(done, d.in.al());
    for (uint8_t i = 0; i < done; ++i) mark(first, i, SectorState::Finished);
    if (d.carry) mark(first, done, SectorState::BadSector);
}

// A failure answered from memory names the sector the requester is told
// failed: the first one past the count of sectors that the answer says were
// moved, within the request. A success names every sector of the request.
void SurfaceMap::answered_without_drive(const emupc::Registers& in, const emupc::Registers& out) {
    if (!transfers_sectors(in.ah()) || in.dl() != 0 || in.al() == 0) return;
    emupc::Chs first = emupc::int13::chs_of(in);
    if (out.carry()) {
        mark(first, std::min<uint8_t>(out.al(), uint8_t(in.al() - 1)), SectorState::FromMemory);
        return;
    }
    for (uint8_t i = 0; i < in.al(); ++i) mark(first, i, SectorState::FromMemory);
}

std::string SurfaceMap::render() const {
    const emupc::Geometry& g = marks_.geometry();
    bool labels = g.cylinders + kLabel <= kWidth;
    std::string indent(labels ? kLabel : 0, ' ');
    std::size_t block = labels ? g.cylinders : kWidth;  // cylinders shown at a time
    std::string out;
    for (uint8_t h = 0; h < g.heads; ++h)
        for (uint16_t from = 0; from < g.cylinders; from = uint16_t(from + block)) {
            uint16_t to = uint16_t(std::min<std::size_t>(g.cylinders, from + block));
            out += "Drive A:, head " + std::to_string(h);
            out += to - from < g.cylinders
                       ? ", cylinders " + std::to_string(from) + "-" + std::to_string(to - 1) + ":"
                       : ": a column a cylinder,";
            out += labels ? " a row a sector\n" : " a row a sector (1 at the top)\n";
            std::string tens = indent, units = indent;
            for (uint16_t c = from; c < to; ++c) {
                tens += c % 10 == 0 && c >= 10 ? char('0' + (c / 10) % 10) : ' ';
                units += char('0' + c % 10);
            }
            while (!tens.empty() && tens.back() == ' ') tens.pop_back();
            out += tens + "\n" + units + "\n";
            for (uint8_t s = 1; s <= g.sectors; ++s) {
                std::string row;
                if (labels) row = (s < 10 ? " " : "") + std::to_string(s) + " ";
                for (uint16_t c = from; c < to; ++c) row += glyph(at({c, h, s}));
                out += row + "\n";
            }
        }
    out += "  . read (or written) fine at the drive   X failed at the drive\n"
           "  M answered from memory by a filter, without the drive   ? never asked for\n"
           "  Each sector shows the last answer that a request for it got.\n";
    return out;
}

}  // namespace pcsim
