#include "surface_map.hpp"

#include "emupc/int13.hpp"

#include <algorithm>

namespace pcsim {
namespace {

constexpr std::size_t kWidth = 80;
constexpr std::size_t kLabel = 3;  // "18 " before a row

bool transfers_sectors(uint8_t function) {
    using namespace emupc::int13;
    return function == kRead || function == kWrite || function == kVerify;
}

}  // namespace

SurfaceMap::SurfaceMap(const emupc::Geometry& g)
    : geometry_(g), marks_(std::size_t(g.cylinders) * g.heads * g.sectors, Mark::Never) {}

bool SurfaceMap::on_disk(emupc::Chs s) const {
    return s.cylinder < geometry_.cylinders && s.head < geometry_.heads && s.sector >= 1 &&
           s.sector <= geometry_.sectors;
}

void SurfaceMap::mark(emupc::Chs s, Mark m) {
    if (!on_disk(s)) return;
    marks_[(std::size_t(s.cylinder) * geometry_.heads + s.head) * geometry_.sectors + s.sector - 1] = m;
}

SurfaceMap::Mark SurfaceMap::at(emupc::Chs s) const {
    if (!on_disk(s)) return Mark::Never;
    return marks_[(std::size_t(s.cylinder) * geometry_.heads + s.head) * geometry_.sectors +
                  s.sector - 1];
}

// The drive moved `done` sectors from the first one named on; when the
// request failed, the sector after them is the one that failed.
void SurfaceMap::reached_drive(const emupc::DiskRequest& d) {
    if (!transfers_sectors(d.function()) || d.in.dl() != 0) return;
    emupc::Chs first = emupc::int13::chs_of(d.in);
    uint8_t done = uint8_t(d.result_ax & 0xFF);
    if (!d.carry) done = std::max(done, d.in.al());
    for (uint8_t i = 0; i < done; ++i)
        mark({first.cylinder, first.head, uint8_t(first.sector + i)}, Mark::Fine);
    if (d.carry) mark({first.cylinder, first.head, uint8_t(first.sector + done)}, Mark::Failed);
}

// A failure answered from memory names the sector the requester is told
// failed: the first one past the count of sectors that the answer says were
// moved, within the request. A success names every sector of the request.
void SurfaceMap::answered_without_drive(const emupc::Registers& in, const emupc::Registers& out) {
    if (!transfers_sectors(in.ah()) || in.dl() != 0 || in.al() == 0) return;
    emupc::Chs first = emupc::int13::chs_of(in);
    if (out.carry()) {
        uint8_t failed = std::min<uint8_t>(out.al(), uint8_t(in.al() - 1));
        mark({first.cylinder, first.head, uint8_t(first.sector + failed)}, Mark::Memory);
        return;
    }
    for (uint8_t i = 0; i < in.al(); ++i)
        mark({first.cylinder, first.head, uint8_t(first.sector + i)}, Mark::Memory);
}

std::string SurfaceMap::render() const {
    bool labels = geometry_.cylinders + kLabel <= kWidth;
    std::string indent(labels ? kLabel : 0, ' ');
    std::string out;
    for (uint8_t h = 0; h < geometry_.heads; ++h) {
        out += "Drive A:, head " + std::to_string(h) + ": a column a cylinder, a row a sector";
        out += labels ? "\n" : " (1 at the top)\n";
        std::string tens = indent, units = indent;
        for (uint16_t c = 0; c < geometry_.cylinders; ++c) {
            tens += c % 10 == 0 && c >= 10 ? char('0' + (c / 10) % 10) : ' ';
            units += char('0' + c % 10);
        }
        while (!tens.empty() && tens.back() == ' ') tens.pop_back();
        out += tens + "\n" + units + "\n";
        for (uint8_t s = 1; s <= geometry_.sectors; ++s) {
            std::string row;
            if (labels) row = (s < 10 ? " " : "") + std::to_string(s) + " ";
            for (uint16_t c = 0; c < geometry_.cylinders; ++c) row += char(at({c, h, s}));
            out += row + "\n";
        }
    }
    out += "  . read (or written) fine at the drive   X failed at the drive\n"
           "  M answered from memory by a filter, without the drive   - never asked for\n"
           "  Each sector shows the last answer that a request for it got.\n";
    return out;
}

}  // namespace pcsim
