// The remote screen as the tiles show it, kept between paints in the window's pixel format
// (0xffRRGGBB words) at the device's pixels: each assigned tile keeps the part of the content its
// cell covers, so a paint copies pixels and a pan within the tiles' cells copies only. Making the
// pixels (PixelScaler) costs far more than copying them, so a tile's pixels are made block by
// block when a paint first needs them, and when the queue of changed rectangles drains only the
// parts those rectangles touch are made again: at once where the view shows them, when next
// painted elsewhere.
//
// Coordinates are device pixels of the content: frame-buffer pixels times the scale. Main thread
// only; the frame buffer's pixel lock is taken around each read of its pixels, one part at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <QImage>
#include <QRect>

#include "screen/picture/PixelScaler.h"
#include "screen/picture/TileGrid.h"
#include "screen/picture/UpdateQueue.h"

namespace pellam {

class FrameBuffer;

class ScreenPicture {
public:
    static constexpr int kBlock = 64;  // device pixels a side

    struct Layout {
        double scale = 0;  // device pixels a frame-buffer pixel
        PixelScaler::Enlarge enlarge = PixelScaler::Enlarge::Smooth;
        double ratio = 0;  // device pixels a point

        bool operator==(const Layout&) const = default;
    };

    explicit ScreenPicture(const FrameBuffer& frameBuffer);

    // A new layout starts every tile over, every block stale.
    void setLayout(const Layout& layout);
    const Layout& layout() const { return m_layout; }
    bool hasLayout() const { return m_layout.scale > 0; }
    // Frees every tile's pixels and forgets the layout.
    void clear();

    // Takes the tiles' cells (tileSize points a side): a tile given another cell starts over.
    void follow(const std::array<Tile, TileGrid::kPoolSize>& tiles, double tileSize);
    // The content a tile keeps (empty while it has no cell), and its pixels, frame.size() of them.
    QRect frameOf(std::size_t tile) const { return m_tiles[tile].frame; }
    const QImage& pixelsOf(std::size_t tile) const { return m_tiles[tile].pixels; }

    // Makes the stale blocks of the tile that part touches.
    void prepare(std::size_t tile, const QRect& part);
    // Changed frame-buffer rectangles: makes again what they change where visible lies, and
    // leaves the rest stale.
    void changed(std::span<const UpdateRect> rects, const QRect& visible);

private:
    struct TilePicture {
        int row = Tile::kUnassigned;
        int col = Tile::kUnassigned;
        double size = 0;
        QRect frame;
        QImage pixels;
        int blockColumns = 0;
        std::vector<uint8_t> stale;  // one a block of the frame, row by row
    };

    QRect contentRect() const;
    // The device pixels whose making reads frame-buffer pixels of rect.
    QRect shownBy(const UpdateRect& rect) const;
    void startOver(TilePicture& tile);
    // Makes part (within the tile's frame) from the frame buffer.
    void make(TilePicture& tile, const QRect& part);
    // The blocks of the tile that part (within its frame) touches, in block rows and columns, and
    // the pixels of such blocks.
    static QRect blocksOf(const TilePicture& tile, const QRect& part);
    static QRect pixelsOfBlocks(const TilePicture& tile, const QRect& blocks);

    const FrameBuffer& m_frameBuffer;
    PixelScaler m_scaler;
    Layout m_layout;
    std::array<TilePicture, TileGrid::kPoolSize> m_tiles;
};

}  // namespace pellam
