/*
 * Checks the tile grid's arithmetic: tile tags and frames, the tile size picked for a view, which
 * cells hold tiles as the centre point pans across the content, and which part of a tile an update
 * rectangle dirties. The panning tests show a three-by-three window around the centre cell,
 * clipped to the content, in which tiles already placed are left where they are.
 */
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "screen/picture/TileGrid.h"

namespace pellam {
namespace {

// Gathers the row and column of every assigned tile; as a set, it ignores the order in which the
// grid keeps its tiles.
std::set<std::pair<int, int>> cellsOf(const TileGrid& grid) {
    std::set<std::pair<int, int>> cells;
    for (const Tile& t : grid.tiles())
        if (t.isAssigned())
            cells.insert({t.row, t.col});
    return cells;
}

TEST(TileGrid, TagsAndFrames) {
    TileGrid grid;
    EXPECT_EQ(10000 + 2 * 100 + 1, (Tile{2, 1}.tag()));
    EXPECT_EQ(-100, Tile{}.tag());
    // frameOf places a tile at column times 240 and row times 240 here, so (2, 1) starts at x 240,
    // y 480.
    EXPECT_EQ((RectF{240, 480, 240, 240}), grid.frameOf({2, 1}));
}

TEST(TileGrid, TileSizeCoversLargeViews) {
    EXPECT_DOUBLE_EQ(240, TileGrid::tileSizeFor({480, 320, 0}));
    EXPECT_DOUBLE_EQ(640, TileGrid::tileSizeFor({1280, 800, 0}));
    // The first two sizes are half the larger side (480 gives 240, 1280 gives 640); 250 is not
    // half of 600, so the third value changes the result.
    EXPECT_DOUBLE_EQ(250, TileGrid::tileSizeFor({400, 600, 100}));
}

TEST(TileGrid, PanningReusesTilesOutsideTheWindow) {
    TileGrid grid;
    grid.unassignAll();
    int assigned = 0;
    // Called once for each tile given a new cell, so it counts reassignments rather than the tiles
    // in the window.
    auto count = [&](const Tile&) { ++assigned; };
    const SizeF content{2048, 1536};

    grid.place({100, 100}, content, count);  // centre cell (0, 0): rows and columns 0-1
    EXPECT_EQ(4, assigned);
    EXPECT_EQ((std::set<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}), cellsOf(grid));

    assigned = 0;
    grid.place({600, 600}, content, count);  // centre (2, 2): cells 1-3 x 1-3
    EXPECT_EQ(8, assigned) << "(1, 1) stays; eight new cells";
    std::set<std::pair<int, int>> expected;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) expected.insert({r, c});
    EXPECT_EQ(expected, cellsOf(grid));

    assigned = 0;
    grid.place({850, 600}, content, count);  // one column right: (1..3, 2..4)
    EXPECT_EQ(3, assigned) << "the left column's three tiles move to the new right column";
    EXPECT_EQ(2, grid.lastCentreRow());
    EXPECT_EQ(3, grid.lastCentreCol());
    EXPECT_EQ(9u, cellsOf(grid).size());
}

TEST(TileGrid, CellsOutsideTheContentStayEmpty) {
    TileGrid grid;
    grid.unassignAll();
    grid.place({100, 100}, {300, 200}, [](const Tile&) {});
    // Rows start at 0, 240 > 200 ends the rows; columns 0 and 1 (240 <= 300).
    EXPECT_EQ((std::set<std::pair<int, int>>{{0, 0}, {0, 1}}), cellsOf(grid));
}

TEST(TileGrid, DirtyPartInTileCoordinates) {
    TileGrid grid;
    const struct {
        const char* why;
        Tile tile;
        UpdateRect rect;
        double zoom;
        std::optional<RectF> expected;
    } kCases[] = {
        {"zoom 1, inside the first tile", {0, 0}, {10, 20, 30, 40}, 1.0, RectF{10, 20, 30, 40}},
        {"zoom 2: tile (1, 1) shows pixels 120-240",
         {1, 1},
         {100, 130, 40, 10},
         2.0,
         RectF{0, 20, 40, 20}},
        {"not touched", {0, 1}, {0, 0, 100, 100}, 1.0, std::nullopt},
        {"unassigned", {}, {0, 0, 100, 100}, 1.0, std::nullopt},
        {"only an edge shared", {0, 1}, {200, 0, 40, 10}, 1.0, std::nullopt},
    };
    // Zoom 2 case: tile (1, 1) covers content 120-240, so the rect's x 100-140 clips to 120-140,
    // giving x (120 - 120) * 2 = 0 and width 20 * 2 = 40, and y 130-140 gives 20 and 20. In the
    // edge case, x 200-240 meets tile (0, 1), which starts at 240, only at its border.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.expected, grid.dirtyPartOf(c.tile, c.rect, c.zoom));
    }
}

}  // namespace
}  // namespace pellam
