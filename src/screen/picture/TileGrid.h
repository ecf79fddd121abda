// The pool of nine tiles that cover the 3 x 3 cells of the content grid around the middle of the
// visible area. Tiles are never made or destroyed after creation: a tile that falls out of the
// window is reassigned to a newly uncovered cell.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "screen/picture/ScreenGeometry.h"
#include "screen/picture/UpdateQueue.h"

namespace pellam {

struct Tile {
    static constexpr int kUnassigned = -100;

    int row = kUnassigned;
    int col = kUnassigned;

    bool isAssigned() const { return row != kUnassigned && col != kUnassigned; }
    // The tile's identity among views: 10000 + row * 100 + col, -100 when unassigned.
    int tag() const { return isAssigned() ? 10000 + row * 100 + col : kUnassigned; }
};

class TileGrid {
public:
    static constexpr int kPoolSize = 9;
    static constexpr double kTileSize = 240;

    // A 240-point tile as long as nine of them cover the view; on a larger view (a desktop
    // window) half of its larger side, so the 3 x 3 window around the middle still covers it.
    static double tileSizeFor(const Viewport& viewport);

    TileGrid();

    double tileSize() const { return m_tileSize; }
    void setTileSize(double size) { m_tileSize = size; }

    // Pool order, which decides which tile is reused first.
    const std::array<Tile, kPoolSize>& tiles() const { return m_tiles; }
    RectF frameOf(const Tile& tile) const;

    // Forgets every assignment (after a zoom every cell must be drawn anew).
    void unassignAll();
    // Places tiles on the cells around the visible centre (content coordinates) that lie within
    // the content; calls assigned for each tile given a new cell, which must then be drawn whole.
    void place(PointF visibleCentre, SizeF content,
               const std::function<void(const Tile&)>& assigned);
    int lastCentreRow() const { return m_lastRow; }
    int lastCentreCol() const { return m_lastCol; }

    // The part of tile (in the tile's own coordinates) that a changed frame-buffer rectangle
    // covers at zoom; none when the tile is unassigned or not touched.
    std::optional<RectF> dirtyPartOf(const Tile& tile, const UpdateRect& rect, double zoom) const;

private:
    bool hasTileAt(int row, int col) const;

    std::array<Tile, kPoolSize> m_tiles{};
    double m_tileSize = kTileSize;
    int m_lastRow = Tile::kUnassigned;
    int m_lastCol = Tile::kUnassigned;
};

}  // namespace pellam
