/*
 * Keeps a pool of nine tiles on the cells of a square grid around the visible centre. place()
 * finds the centre cell and fills each missing neighbour within the content. It reuses a tile that
 * is unassigned or more than one cell away, moves it to the back of the pool and reports it
 * through the callback. dirtyPartOf() maps a changed frame-buffer rectangle into a tile's own
 * coordinates, using the tile size and the zoom.
 */
#include "screen/picture/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pellam {

double TileGrid::tileSizeFor(const Viewport& viewport) {
    // A 1000 x 600 visible view gives ceil(1000 / 2) = 500, which beats 240, so three 500-point
    // cells span 1500.
    return std::max(kTileSize, std::ceil(std::max(viewport.width, viewport.visibleHeight()) / 2));
}

TileGrid::TileGrid() {
    // Rows 0-2 and columns 0-2, row by row, as the pool starts out.
    for (int i = 0; i < kPoolSize; ++i) m_tiles[i] = {i / 3, i % 3};
}

RectF TileGrid::frameOf(const Tile& tile) const {
    return {tile.col * m_tileSize, tile.row * m_tileSize, m_tileSize, m_tileSize};
}

void TileGrid::unassignAll() {
    for (Tile& tile : m_tiles) tile = {};
    m_lastRow = m_lastCol = Tile::kUnassigned;
}

bool TileGrid::hasTileAt(int row, int col) const {
    return std::any_of(m_tiles.begin(), m_tiles.end(),
                       [&](const Tile& t) { return t.row == row && t.col == col; });
}

void TileGrid::place(PointF visibleCentre, SizeF content,
                     const std::function<void(const Tile&)>& assigned) {
    // Truncation picks the cell: y 500 with 240-point tiles gives row 2.
    const int r = static_cast<int>(visibleCentre.y / m_tileSize);
    const int c = static_cast<int>(visibleCentre.x / m_tileSize);
    m_lastRow = r;
    m_lastCol = c;
    for (int row = r - 1; row <= r + 1; ++row) {
        for (int col = c - 1; col <= c + 1; ++col) {
            if (row < 0 || col < 0 || row * m_tileSize > content.height ||
                col * m_tileSize > content.width || hasTileAt(row, col))
                continue;
            // Nine tiles for at most nine cells: a tile outside the window always exists.
            auto free = std::find_if(m_tiles.begin(), m_tiles.end(), [&](const Tile& t) {
                return !t.isAssigned() || std::abs(t.row - r) > 1 || std::abs(t.col - c) > 1;
            });
            // Rotating moves the reused tile to the back and keeps the others in order, so tiles
            // placed longest ago are found first next time.
            std::rotate(free, free + 1, m_tiles.end());
            m_tiles.back() = {row, col};
            assigned(m_tiles.back());
        }
    }
}

std::optional<RectF> TileGrid::dirtyPartOf(const Tile& tile, const UpdateRect& rect,
                                           double zoom) const {
    if (!tile.isAssigned() || zoom <= 0)
        return std::nullopt;
    const RectF frame = frameOf(tile);
    // Dividing by zoom turns tile points into frame-buffer pixels: col 1 at zoom 2 and size 240
    // gives x 120, width 120.
    const RectF area{frame.x / zoom, frame.y / zoom, frame.width / zoom, frame.height / zoom};
    const RectF hit = intersected(area, {rect.x, rect.y, rect.width, rect.height});
    if (hit.isEmpty())
        return std::nullopt;
    // This is back in tile points: a hit at x 130 becomes (130 - 120) * 2 = 20.
    return RectF{(hit.x - area.x) * zoom, (hit.y - area.y) * zoom, hit.width * zoom,
                 hit.height * zoom};
}

}  // namespace pellam
