// Fixtures for the zlib-based readers: a deflate stream that runs on across rectangles as a
// server's does, with the reader's own fixtures.
#pragma once

#include <cstdint>
#include <vector>

#include <zlib.h>

#include "UpdaterFixtures.h"

namespace pellam::test {

// One deflate stream that runs on across rectangles, flushed at the end of each.
class Deflater {
public:
    Deflater() { deflateInit(&m_z, Z_DEFAULT_COMPRESSION); }
    ~Deflater() { deflateEnd(&m_z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    std::vector<uint8_t> compress(const std::vector<uint8_t>& in) {
        std::vector<uint8_t> out(in.size() * 2 + 64);
        m_z.next_in = const_cast<Bytef*>(in.data());
        m_z.avail_in = static_cast<uInt>(in.size());
        m_z.next_out = out.data();
        m_z.avail_out = static_cast<uInt>(out.size());
        deflate(&m_z, Z_SYNC_FLUSH);
        out.resize(out.size() - m_z.avail_out);
        return out;
    }

private:
    z_stream m_z{};
};

}  // namespace pellam::test
