// The picture of the diskette, read back: the colour of each cell whose
// sector's state is known, the frames of the system area and of each
// damaged file, and the bars over the cylinders TRKSWAP exchanges, on a
// diskette made by mtools whose system area was kept on cylinder 39.
#include "tools/pcsim/fat_view.hpp"
#include "tools/pcsim/picture.hpp"
#include "tools/pcsim/sector_facts.hpp"

#include "mtools_diskette.hpp"
#include "support/program_dir.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

using emupc::Chs;
using pcsim::CellState;
using pcsim::PictureLayout;
using pcsim::Rgb;

// A PNG read back with cairo, pixel by pixel.
class Png {
public:
    explicit Png(const std::filesystem::path& file)
        : surface_(cairo_image_surface_create_from_png(file.c_str()), cairo_surface_destroy) {}
    bool ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
    Rgb at(int x, int y) const {
        cairo_surface_flush(surface_.get());
        const unsigned char* row = cairo_image_surface_get_data(surface_.get()) +
                                   y * cairo_image_surface_get_stride(surface_.get());
        uint32_t pixel;
        std::memcpy(&pixel, row + 4 * x, 4);
        return pixel & 0xFFFFFF;
    }

private:
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface_;
};

std::string hex(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", c);
    return text;
}

// LETTERS.TXT takes cluster 2 (DOS's sector 33, 0/1/16), BIG.DAT clusters
// 3 to 12 (34-43); cylinders 0 and 39 exchanged, so DOS's 0/1/16 lies on
// the drive's 39/1/16, and 40 (1/0/5) where it was.
class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = testbench::mtools_diskette({.files = {{"LETTERS.TXT", 100}, {"BIG.DAT", 5000}}, .exchange = 39}, dir_);
        for (uint8_t h = 0; h < 2; ++h)
            for (uint8_t s = 1; s <= 18; ++s) facts_.run.set(Chs{0, h, s}, emupc::SectorState::BadSector);
        facts_.run.set(Chs{39, 1, 16}, emupc::SectorState::Recovered);  // LETTERS.TXT's one
        facts_.run.set(Chs{1, 0, 5}, emupc::SectorState::BadSector);     // BIG.DAT's 7th
        facts_.known.add({{1, 0, 6}, {emupc::int13::kCrc, -1}, "map:2", emupc::FaultSource::Mapfile});
        facts_.run.set(Chs{50, 0, 1}, emupc::SectorState::Finished);
    }
    std::filesystem::path draw(const std::string& name) {
        std::filesystem::path file = dir_.path() / name;
        pcsim::FatView view(image_, g_, [&](Chs s) { return facts_.unreadable(s); });
        pcsim::draw_picture(file, facts_, view);
        return file;
    }

    testbench::ProgramDir dir_;
    emupc::Geometry g_{80, 2, 18};
    std::vector<uint8_t> image_;
    pcsim::SectorFacts facts_{g_};
    PictureLayout layout_{g_};
};

TEST_F(PictureTest, EachCellShowsWhatIsKnownOfItsSector) {
    Png png(draw("surface.png"));
    ASSERT_TRUE(png.ok());
    // the middle of a cell is its fill, whatever frames it
    auto middle = [&](Chs s) { return hex(png.at(layout_.cell_x(s) + 4, layout_.cell_y(s) + 4)); };
    struct Cell {
        Chs at;
        CellState state;
    };
    const Cell cells[] = {
        {{50, 0, 1}, CellState::Read},       {{0, 1, 3}, CellState::Failed},
        {{1, 0, 5}, CellState::Failed},      {{1, 0, 6}, CellState::KnownBad},
        {{39, 1, 16}, CellState::Recovered}, {{70, 1, 18}, CellState::NeverAsked},
        {{39, 0, 1}, CellState::NeverAsked},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(middle(c.at), hex(pcsim::cell_colour(c.state)))
            << c.at.cylinder << "/" << int(c.at.head) << "/" << int(c.at.sector);
}

TEST_F(PictureTest, MarksTheSystemAreaTheFilesAndTheExchange) {
    Png png(draw("marks.png"));
    ASSERT_TRUE(png.ok());
    auto edge = [&](Chs s) { return hex(png.at(layout_.cell_x(s), layout_.cell_y(s) + 4)); };
    // DOS's boot sector and root directory lie on cylinder 39 through TRKSWAP
    EXPECT_EQ(edge({39, 0, 1}), hex(pcsim::kSystemFrame));
    EXPECT_EQ(edge({39, 1, 15}), hex(pcsim::kSystemFrame));
    EXPECT_EQ(edge({0, 0, 1}), hex(pcsim::cell_colour(CellState::Failed)));  // DOS's 39: no system sector
    // each damaged file in its own colour, in the report's order: every
    // sector of it, the bad ones and the others
    EXPECT_EQ(edge({39, 1, 16}), hex(pcsim::file_colour(0)));  // LETTERS.TXT
    EXPECT_EQ(edge({39, 1, 17}), hex(pcsim::file_colour(1)));  // BIG.DAT's first
    EXPECT_EQ(edge({1, 0, 6}), hex(pcsim::file_colour(1)));
    EXPECT_EQ(edge({1, 0, 9}), hex(pcsim::cell_colour(CellState::NeverAsked)));  // past BIG.DAT
    // the bars over cylinders 0 and 39 on each head, none over 1
    for (uint8_t h = 0; h < 2; ++h) {
        EXPECT_EQ(hex(png.at(layout_.cell_x({0, h, 1}) + 4, layout_.bar_y(h) + 1)), hex(pcsim::kExchangeColour));
        EXPECT_EQ(hex(png.at(layout_.cell_x({39, h, 1}) + 4, layout_.bar_y(h) + 1)), hex(pcsim::kExchangeColour));
        EXPECT_EQ(hex(png.at(layout_.cell_x({1, h, 1}) + 4, layout_.bar_y(h) + 1)), hex(pcsim::kBackground));
    }
}

TEST_F(PictureTest, AnSvgByItsName) {
    std::filesystem::path file = draw("surface.SVG");
    std::ifstream in(file);
    std::string head(200, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    EXPECT_TRUE(head.starts_with("<?xml")) << head;
    EXPECT_NE(head.find("<svg"), std::string::npos) << head;
}

}  // namespace
