#pragma once
// pcsim --picture FILE: the surface of drive A: drawn with cairo, a grid of
// every sector, a column a cylinder and a row a sector, one grid a head;
// each cell filled with what is known of its sector (read, failed during the
// run, known bad before it, failed then read, never asked), the cylinders
// TRKSWAP exchanges marked above and below their columns, the sectors of
// the system area DOS reads framed in black, and every sector of each file
// that lies on a bad one framed in that file's colour, named in the legend.
// A PNG, or an SVG when the name ends in ".svg". ddrescueview draws pcsim's
// --ddrescue-out mapfile as a line of blocks; this adds the cylinders and
// heads, the exchange and the files.
#include "fat_view.hpp"
#include "sector_facts.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace pcsim {

// A colour as cairo takes it and as a PNG holds it: 0xRRGGBB.
using Rgb = uint32_t;

// The fill of a sector's cell, by what is known of it.
enum class CellState : uint8_t { Read, Failed, KnownBad, Recovered, NeverAsked };
Rgb cell_colour(CellState state);
inline constexpr Rgb kExchangeColour = 0x1E63D0;  // the bars of the cylinders TRKSWAP exchanges
inline constexpr Rgb kSystemFrame = 0x000000;      // the frame of a system area sector
inline constexpr Rgb kBackground = 0xFFFFFF;
// The frame colour of the n-th damaged file (from 0), in the order the
// report lists them; after the last the colours come round again.
Rgb file_colour(std::size_t n);

// Where things lie in the picture, in pixels from its top left corner.
struct PictureLayout {
    static constexpr int kCell = 10;      // a cell's side, its frame included
    static constexpr int kMargin = 40;    // left of the grids, for the sector numbers
    static constexpr int kTop = 36;       // above the first grid, for its title and cylinder numbers
    static constexpr int kBetween = 44;   // between two grids
    emupc::Geometry geometry;

    int grid_top(uint8_t head) const;
    // The top left corner of the cell of `sector`.
    int cell_x(emupc::Chs sector) const { return kMargin + sector.cylinder * kCell; }
    int cell_y(emupc::Chs sector) const { return grid_top(sector.head) + (sector.sector - 1) * kCell; }
    // A point of the bars above the exchanged cylinder `c` on `head`'s grid.
    int bar_y(uint8_t head) const { return grid_top(head) - 4; }
    int legend_top() const;
};

// The state a sector's cell is filled with.
CellState cell_state(const SectorFacts& facts, emupc::Chs sector);

// Draws the picture into `file`; std::runtime_error when cairo cannot
// write it.
void draw_picture(const std::filesystem::path& file, const SectorFacts& facts, const FatView& view);

// Whether `file` names an SVG (".svg", any case); a PNG otherwise.
bool is_svg(const std::filesystem::path& file);

}  // namespace pcsim
