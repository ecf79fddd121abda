// The screen of a private display as its server keeps it: an X window dump (Xvfb -fbdir, see
// XDisplay::screenFile()), read in place while the server draws into it, so that a test or a
// bench sees what is on the screen without being an X client of its own. Header-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellam::test {

class ScreenFile {
public:
    explicit ScreenFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        void* map =
            ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED)
            return;
        m_bytes = static_cast<const uint8_t*>(map);
        m_size = static_cast<std::size_t>(st.st_size);
        readHeader();
    }
    ~ScreenFile() {
        if (m_bytes)
            ::munmap(const_cast<uint8_t*>(m_bytes), m_size);
    }
    ScreenFile(const ScreenFile&) = delete;
    ScreenFile& operator=(const ScreenFile&) = delete;

    bool readable() const { return m_pixels != nullptr; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }

    // The pixel at x, y as 0xRRGGBB; only while readable(), and x, y on the screen.
    uint32_t pixel(uint32_t x, uint32_t y) const {
        uint32_t value;  // LSB first, 8 bits a channel
        std::memcpy(&value, m_pixels + std::size_t{y} * m_bytesPerLine + std::size_t{x} * 4, 4);
        return value & 0xFFFFFF;
    }

private:
    uint32_t field(std::size_t index) const {
        const uint8_t* p = m_bytes + index * 4;  // the header's fields are big-endian
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    // Takes only what this reader understands: a 32-bit ZPixmap with the low byte first.
    void readHeader() {
        constexpr std::size_t kHeaderFields = 25;
        if (m_size < kHeaderFields * 4)
            return;
        const uint64_t headerSize = field(0), format = field(2), width = field(4),
                       height = field(5), byteOrder = field(7), bitsPerPixel = field(11),
                       bytesPerLine = field(12), colours = field(19);
        const uint64_t offset = headerSize + colours * 12;
        if (format != 2 || byteOrder != 0 || bitsPerPixel != 32 || bytesPerLine < width * 4 ||
            offset + bytesPerLine * height > m_size)
            return;
        m_width = static_cast<uint32_t>(width);
        m_height = static_cast<uint32_t>(height);
        m_bytesPerLine = static_cast<uint32_t>(bytesPerLine);
        m_pixels = m_bytes + offset;
    }

    const uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
    const uint8_t* m_pixels = nullptr;
    uint32_t m_width = 0, m_height = 0, m_bytesPerLine = 0;
};

}  // namespace pellam::test
