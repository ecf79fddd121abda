#include "screen/picture/ScreenPicture.h"

#include <cmath>
#include <utility>

#include <QRegion>

#include "core/bytes/FrameBuffer.h"

namespace pellam {

ScreenPicture::ScreenPicture(const FrameBuffer& frameBuffer) : m_frameBuffer(frameBuffer) {}

void ScreenPicture::setLayout(const Layout& layout) {
    if (layout == m_layout)
        return;
    m_layout = layout;
    // Every tile starts over at its next follow(); the pixels stay for reuse.
    for (TilePicture& tile : m_tiles) {
        tile.row = tile.col = Tile::kUnassigned;
        tile.frame = {};
    }
}

void ScreenPicture::clear() {
    m_layout = {};
    for (TilePicture& tile : m_tiles) tile = {};
}

QRect ScreenPicture::contentRect() const {
    return {0, 0, static_cast<int>(std::ceil(m_frameBuffer.width() * m_layout.scale)),
            static_cast<int>(std::ceil(m_frameBuffer.height() * m_layout.scale))};
}

void ScreenPicture::follow(const std::array<Tile, TileGrid::kPoolSize>& tiles, double tileSize) {
    if (!hasLayout())
        return;
    const auto sameCell = [&](const TilePicture& picture, const Tile& cell) {
        return picture.row == cell.row && picture.col == cell.col && picture.size == tileSize;
    };
    bool unchanged = true;
    for (std::size_t i = 0; i < tiles.size(); ++i)
        unchanged = unchanged && sameCell(m_tiles[i], tiles[i]);
    if (unchanged)
        return;
    // The pool reorders its tiles as it places them: a picture goes with its cell to wherever the
    // pool put that cell's tile, and the cells new to the pool take the pictures left over.
    std::array<TilePicture, TileGrid::kPoolSize> previous = std::move(m_tiles);
    std::array<bool, TileGrid::kPoolSize> taken{};
    std::array<bool, TileGrid::kPoolSize> kept{};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (!tiles[i].isAssigned())
            continue;
        for (std::size_t j = 0; j < previous.size(); ++j) {
            const TilePicture& picture = previous[j];
            if (!taken[j] && !picture.frame.isEmpty() && sameCell(picture, tiles[i])) {
                m_tiles[i] = std::move(previous[j]);
                taken[j] = kept[i] = true;
                break;
            }
        }
    }
    // A cell's edges in device pixels, rounded the same way from either side, so cells meet.
    const auto edge = [&](int k) {
        return static_cast<int>(std::lround(k * tileSize * m_layout.ratio));
    };
    std::size_t spare = 0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (kept[i])
            continue;
        while (taken[spare]) ++spare;
        taken[spare] = true;
        TilePicture& tile = m_tiles[i] = std::move(previous[spare]);
        const Tile& cell = tiles[i];
        tile.row = cell.row;
        tile.col = cell.col;
        tile.size = tileSize;
        tile.frame = {};
        if (!cell.isAssigned())
            continue;
        tile.frame = QRect(QPoint(edge(cell.col), edge(cell.row)),
                           QPoint(edge(cell.col + 1) - 1, edge(cell.row + 1) - 1)) &
                     contentRect();
        startOver(tile);
    }
}

void ScreenPicture::startOver(TilePicture& tile) {
    if (tile.frame.isEmpty())
        return;
    if (tile.pixels.size() != tile.frame.size())
        tile.pixels = QImage(tile.frame.size(), QImage::Format_RGB32);
    tile.blockColumns = (tile.frame.width() + kBlock - 1) / kBlock;
    const int blockRows = (tile.frame.height() + kBlock - 1) / kBlock;
    tile.stale.assign(static_cast<std::size_t>(tile.blockColumns) * blockRows, 1);
}

QRect ScreenPicture::blocksOf(const TilePicture& tile, const QRect& part) {
    const QRect at = part.translated(-tile.frame.topLeft());
    return {QPoint(at.left() / kBlock, at.top() / kBlock),
            QPoint(at.right() / kBlock, at.bottom() / kBlock)};
}

QRect ScreenPicture::shownBy(const UpdateRect& rect) const {
    // A device pixel reads the frame-buffer pixels its area covers (below 1) or those on either
    // side of its centre (above): within half a frame-buffer pixel of the rectangle, and one
    // device pixel more on each side against rounding.
    const double s = m_layout.scale;
    const int left = static_cast<int>(std::floor((rect.x - 0.5) * s)) - 1;
    const int top = static_cast<int>(std::floor((rect.y - 0.5) * s)) - 1;
    const int right = static_cast<int>(std::ceil((rect.x + rect.width + 0.5) * s)) + 1;
    const int bottom = static_cast<int>(std::ceil((rect.y + rect.height + 0.5) * s)) + 1;
    return {QPoint(left, top), QPoint(right - 1, bottom - 1)};
}

QRect ScreenPicture::pixelsOfBlocks(const TilePicture& tile, const QRect& blocks) {
    return QRect(tile.frame.x() + blocks.x() * kBlock, tile.frame.y() + blocks.y() * kBlock,
                 blocks.width() * kBlock, blocks.height() * kBlock) &
           tile.frame;
}

void ScreenPicture::prepare(std::size_t index, const QRect& part) {
    TilePicture& tile = m_tiles[index];
    const QRect wanted = part & tile.frame;
    if (wanted.isEmpty())
        return;
    const QRect blocks = blocksOf(tile, wanted);
    const auto isStale = [&](int col, int row) {
        return tile.stale[static_cast<std::size_t>(row) * tile.blockColumns + col] != 0;
    };
    QRect staleBlocks;
    int staleCount = 0;
    for (int row = blocks.top(); row <= blocks.bottom(); ++row)
        for (int col = blocks.left(); col <= blocks.right(); ++col)
            if (isStale(col, row)) {
                staleBlocks |= QRect(col, row, 1, 1);
                ++staleCount;
            }
    if (staleCount == 0)
        return;
    // Mostly a whole tile, or a strip a pan uncovered: one rectangle, made in one go.
    if (staleCount == staleBlocks.width() * staleBlocks.height()) {
        make(tile, pixelsOfBlocks(tile, staleBlocks));
    } else {
        for (int row = staleBlocks.top(); row <= staleBlocks.bottom(); ++row)
            for (int col = staleBlocks.left(); col <= staleBlocks.right(); ++col)
                if (isStale(col, row))
                    make(tile, pixelsOfBlocks(tile, QRect(col, row, 1, 1)));
    }
    for (int row = staleBlocks.top(); row <= staleBlocks.bottom(); ++row)
        for (int col = staleBlocks.left(); col <= staleBlocks.right(); ++col)
            tile.stale[static_cast<std::size_t>(row) * tile.blockColumns + col] = 0;
}

void ScreenPicture::changed(std::span<const UpdateRect> rects, const QRect& visible) {
    if (!hasLayout())
        return;
    // What the rectangles change, once: the pixels that read across a common edge of two
    // rectangles are made for both otherwise, and each part made costs a set-up of its own.
    QRegion shown;
    const QRect content = contentRect();
    for (const UpdateRect& rect : rects)
        if (rect.width > 0 && rect.height > 0)
            shown += shownBy(rect) & content;
    if (shown.isEmpty())
        return;
    for (TilePicture& tile : m_tiles) {
        if (tile.frame.isEmpty())
            continue;
        const QRegion touched = shown & tile.frame;
        if (touched.isEmpty())
            continue;
        // In view (to whole blocks): made again at once. A stale block there keeps its mark:
        // it is made whole when it is painted. Elsewhere: marked stale.
        const QRect seen = visible & tile.frame;
        const QRect seenBlocks = seen.isEmpty() ? QRect() : blocksOf(tile, seen);
        for (const QRect& part : touched) {
            const QRect blocks = blocksOf(tile, part);
            for (int row = blocks.top(); row <= blocks.bottom(); ++row)
                for (int col = blocks.left(); col <= blocks.right(); ++col)
                    if (!seenBlocks.contains(col, row))
                        tile.stale[static_cast<std::size_t>(row) * tile.blockColumns + col] = 1;
        }
        if (seenBlocks.isEmpty())
            continue;
        for (const QRect& part : touched & pixelsOfBlocks(tile, seenBlocks)) make(tile, part);
    }
}

void ScreenPicture::make(TilePicture& tile, const QRect& part) {
    if (part.isEmpty())
        return;
    const std::size_t stride = static_cast<std::size_t>(tile.pixels.bytesPerLine()) / 4;
    uint32_t* out = reinterpret_cast<uint32_t*>(tile.pixels.bits()) +
                    static_cast<std::size_t>(part.y() - tile.frame.y()) * stride +
                    (part.x() - tile.frame.x());
    const auto pixelLock = m_frameBuffer.lockPixels();
    m_scaler.scale(PixelScaler::sourceOf(m_frameBuffer), m_layout.scale, m_layout.enlarge,
                   {part.x(), part.y(), part.width(), part.height()}, out, stride);
}

}  // namespace pellam
