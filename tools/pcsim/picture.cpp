/*
 * Draws the state of each sector of a diskette as a grid of coloured cells, one grid a head, with
 * a legend below, and writes it as PNG or SVG. draw_picture sizes the canvas from the geometry and
 * the number of damaged files, then paints in layers: cells, exchange bars, system frames, file
 * frames, legend. Sector states come from SectorFacts by place on the drive, while files and the
 * system area are known by DOS sector number and go through FatView::on_drive first. Later layers
 * cover earlier ones, so the order of painting matters.
 */
#include "picture.hpp"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pcsim {
namespace {

using emupc::Chs;

constexpr std::array<Rgb, 8> kFileColours = {0x00A0A0, 0xD81B9C, 0x7CB342, 0x3949AB,
                                             0xC0A000, 0x00838F, 0x8E24AA, 0x6D4C41};
constexpr int kFrame = 2;        // a framed cell's frame, inside the cell
constexpr int kBar = 3;          // the exchange's bars
constexpr int kLine = 16;        // a line of the legend
constexpr int kMinWidth = 640;   // room for the legend's lines
constexpr double kFontSize = 11;

// cairo's objects, freed when they go.
struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

void set_colour(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

void box(cairo_t* cr, int x, int y, int w, int h, Rgb c) {
    set_colour(cr, c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// A frame inside a cell, its middle left as the cell's fill.
void frame(cairo_t* cr, int x, int y, Rgb c) {
    // One less than the cell's pitch, matching the fill that draw_picture gives a cell, so that
    // neighbours stay separated by a line of background.
    int side = PictureLayout::kCell - 1;
    box(cr, x, y, side, kFrame, c);
    box(cr, x, y + side - kFrame, side, kFrame, c);
    box(cr, x, y, kFrame, side, c);
    box(cr, x + side - kFrame, y, kFrame, side, c);
}

void text(cairo_t* cr, double x, double y, const std::string& t, Rgb c = 0x000000) {
    set_colour(cr, c);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, t.c_str());
}

struct FileMark {
    const FileEntry* file;
    std::size_t bad = 0;
};

// The files that lie on a bad sector, as the report lists them.
std::vector<FileMark> damaged_files(const FatView& view, const SectorFacts& facts) {
    // Keeps the order of view.files(). draw_picture uses the index in this list for the colour,
    // both on the grid and in the legend.
    std::vector<FileMark> marks;
    for (const FileEntry& f : view.files()) {
        FileMark m{&f, 0};
        // Adds 1 for each sector with any damage, including one that was read at a later try. The
        // numbers in f.sectors are DOS's, so on_drive turns them into places on the drive before
        // the facts are asked.
        for (uint32_t s : f.sectors) m.bad += facts.damage(view.on_drive(s)) != Damage::None;
        if (m.bad) marks.push_back(m);
    }
    return marks;
}

}  // namespace

Rgb cell_colour(CellState state) {
    switch (state) {
    case CellState::Read: return 0x43A047;
    case CellState::Failed: return 0xE53935;
    case CellState::KnownBad: return 0x5E1A99;
    case CellState::Recovered: return 0xFB8C00;
    default: return 0xD6D6D6;
    }
}

// Colours repeat after the eighth file: n = 8 gets that of n = 0.
Rgb file_colour(std::size_t n) { return kFileColours[n % kFileColours.size()]; }

// Each head before this one takes up its rows of cells plus kBetween; head 0 starts at kTop.
int PictureLayout::grid_top(uint8_t head) const {
    return kTop + head * (geometry.sectors * kCell + kBetween);
}

// The last head is heads - 1, so the geometry must have at least one.
int PictureLayout::legend_top() const { return grid_top(uint8_t(geometry.heads - 1)) + geometry.sectors * kCell + 28; }

CellState cell_state(const SectorFacts& facts, Chs sector) {
    switch (facts.damage(sector)) {
    case Damage::Failed: return CellState::Failed;
    case Damage::KnownBad: return CellState::KnownBad;
    case Damage::Recovered: return CellState::Recovered;
    // No damage does not yet mean read: a sector the run did not finish is shown as never asked
    // for.
    default: return facts.run.at(sector) == emupc::SectorState::Finished ? CellState::Read : CellState::NeverAsked;
    }
}

bool is_svg(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    // Lower-cased so that "MAP.SVG" counts as SVG too. tolower needs the unsigned value of the
    // char.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".svg";
}

void draw_picture(const std::filesystem::path& file, const SectorFacts& facts, const FatView& view) {
    const emupc::Geometry& g = facts.geometry();
    PictureLayout layout{g};
    std::vector<FileMark> files = damaged_files(view, facts);
    std::optional<uint16_t> track = view.track();
    // A track of 0 means the boot sector is in its usual place, so there is nothing to mark as
    // exchanged. No track at all means that no system area was found.
    bool exchanged = track && *track != 0;
    int width = std::max(kMinWidth, PictureLayout::kMargin + g.cylinders * PictureLayout::kCell + 20);
    // The 6 are the five sector states and the system area line. A swatch added below needs one
    // more here, or the last line may fall off the canvas.
    int legend_lines = 6 + int(exchanged) + int(files.size());
    int height = layout.legend_top() + legend_lines * kLine + 10;

    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        is_svg(file) ? cairo_svg_surface_create(file.c_str(), width, height)
                     : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    // Declared after the surface, so it is destroyed before it.
    std::unique_ptr<cairo_t, ContextFree> context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    // A new RGB24 surface is black, so the background has to be painted first.
    box(cr, 0, 0, width, height, kBackground);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);

    const int cell = PictureLayout::kCell;
    for (uint8_t h = 0; h < g.heads; ++h) {
        int top = layout.grid_top(h);
        text(cr, PictureLayout::kMargin, top - 22,
             "Drive A:, head " + std::to_string(h) + ": a column a cylinder, a row a sector");
        for (uint16_t c = 0; c < g.cylinders; c += 10)
            text(cr, layout.cell_x({c, h, 1}), top - 8, std::to_string(c), 0x555555);
        // Rows 1, 5, 10, 15 and so on are numbered; sectors count from 1.
        for (uint8_t s = 1; s <= g.sectors; ++s)
            if (s == 1 || s % 5 == 0) text(cr, 12, layout.cell_y({0, h, s}) + cell - 1, std::to_string(s), 0x555555);
        for (uint16_t c = 0; c < g.cylinders; ++c)
            for (uint8_t s = 1; s <= g.sectors; ++s) {
                Chs at{c, h, s};
                box(cr, layout.cell_x(at), layout.cell_y(at), cell - 1, cell - 1, cell_colour(cell_state(facts, at)));
            }
        if (exchanged)
            for (uint16_t c : {uint16_t(0), *track}) {
                box(cr, layout.cell_x({c, h, 1}), layout.bar_y(h), cell - 1, kBar, kExchangeColour);
                box(cr, layout.cell_x({c, h, 1}), top + g.sectors * cell + 1, cell - 1, kBar, kExchangeColour);
            }
    }
    if (track)
        for (uint32_t dos = 0; dos < view.layout().data_start && dos < g.sector_count(); ++dos) {
            Chs at = view.on_drive(dos);
            frame(cr, layout.cell_x(at), layout.cell_y(at), kSystemFrame);
        }
    // Every sector of a damaged file is framed, the good ones too. A sector that two files claim
    // shows the colour of the later one.
    for (std::size_t n = 0; n < files.size(); ++n)
        for (uint32_t dos : files[n].file->sectors) {
            Chs at = view.on_drive(dos);
            frame(cr, layout.cell_x(at), layout.cell_y(at), file_colour(n));
        }

    int y = layout.legend_top();
    // Captures y by reference and moves it down a line after drawing, so the calls below must
    // stand in the order the legend is to be read.
    auto swatch = [&](Rgb fill, std::optional<Rgb> edge, const std::string& what) {
        box(cr, PictureLayout::kMargin, y - cell + 1, cell - 1, cell - 1, fill);
        if (edge) frame(cr, PictureLayout::kMargin, y - cell + 1, *edge);
        text(cr, PictureLayout::kMargin + 2 * cell, y, what);
        y += kLine;
    };
    swatch(cell_colour(CellState::Read), std::nullopt, "read");
    swatch(cell_colour(CellState::Failed), std::nullopt, "failed during the run");
    swatch(cell_colour(CellState::KnownBad), std::nullopt, "known bad before the run, not read in it");
    swatch(cell_colour(CellState::Recovered), std::nullopt, "failed, then read at another try");
    swatch(cell_colour(CellState::NeverAsked), std::nullopt, "never asked for");
    if (exchanged) {
        box(cr, PictureLayout::kMargin, y - 6, cell - 1, kBar, kExchangeColour);
        text(cr, PictureLayout::kMargin + 2 * cell, y,
             "cylinders 0 and " + std::to_string(*track) + ", exchanged by TRKSWAP " + std::to_string(*track) +
                 " (DOS reads each as the other)");
        y += kLine;
    }
    swatch(kBackground, kSystemFrame,
           track ? "the system area DOS reads (boot sector, FATs, root directory)" : "no system area found");
    for (std::size_t n = 0; n < files.size(); ++n)
        swatch(kBackground, file_colour(n),
               files[n].file->path + (files[n].file->directory ? " (directory)" : "") + ": " +
                   std::to_string(files[n].bad) + (files[n].bad == 1 ? " bad sector" : " bad sectors"));

    cairo_surface_flush(surface.get());
    // An SVG surface is complete only once finished, so its status is asked after that; a PNG is
    // written from memory in one call.
    cairo_status_t status = is_svg(file) ? (cairo_surface_finish(surface.get()), cairo_surface_status(surface.get()))
                                         : cairo_surface_write_to_png(surface.get(), file.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write the picture " + file.string() + ": " + cairo_status_to_string(status));
}

}  // namespace pcsim
