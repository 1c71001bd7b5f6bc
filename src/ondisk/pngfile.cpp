#include "ondisk/pngfile.h"

#include <array>

namespace {

const std::array<uint32_t, 256>& PngCrcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

void PutPngBe32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Length, type, data, and the CRC over type and data.
void PutPngChunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data)
{
    PutPngBe32(out, static_cast<uint32_t>(data.size()));
    const size_t nTypeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutPngBe32(out, PngCrc32(out.data() + nTypeAt, 4 + data.size()));
}

} // namespace

uint32_t PngCrc32(const uint8_t* p, size_t n)
{
    const std::array<uint32_t, 256>& t = PngCrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        crc = t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t ZlibAdler32(const uint8_t* p, size_t n)
{
    uint32_t a = 1, b = 0;
    while (n) {
        // 5552 bytes is the most that cannot overflow 32 bits before the modulo.
        const size_t nStep = n < 5552 ? n : 5552;
        for (size_t i = 0; i < nStep; ++i) {
            a += p[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        p += nStep;
        n -= nStep;
    }
    return (b << 16) | a;
}

std::vector<uint8_t> EncodePngRgb(int nWidth, int nHeight, const std::vector<uint32_t>& pixels)
{
    if (nWidth <= 0 || nHeight <= 0 ||
        pixels.size() < static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight))
        return {};
    // The filtered rows: a filter byte of 0 (none), then R, G, B.
    const size_t nRow = static_cast<size_t>(nWidth) * 3 + 1;
    std::vector<uint8_t> raw;
    raw.reserve(nRow * static_cast<size_t>(nHeight));
    for (int y = 0; y < nHeight; ++y) {
        raw.push_back(0);
        const uint32_t* pRow = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(nWidth);
        for (int x = 0; x < nWidth; ++x) {
            raw.push_back(static_cast<uint8_t>(pRow[x] >> 16));
            raw.push_back(static_cast<uint8_t>(pRow[x] >> 8));
            raw.push_back(static_cast<uint8_t>(pRow[x]));
        }
    }

    // The zlib stream: deflate with a 32 KiB window and no dictionary (78 01
    // is a multiple of 31, as the header must be), stored blocks of at most
    // 65,535 bytes each with its length and the length's complement, and
    // the Adler-32 of the raw bytes, big-endian.
    std::vector<uint8_t> z = {0x78, 0x01};
    z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
    size_t nAt = 0;
    do {
        const size_t n = raw.size() - nAt < 65535 ? raw.size() - nAt : 65535;
        const bool bLast = nAt + n == raw.size();
        z.push_back(bLast ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(nAt),
                 raw.begin() + static_cast<std::ptrdiff_t>(nAt + n));
        nAt += n;
    } while (nAt < raw.size());
    PutPngBe32(z, ZlibAdler32(raw.data(), raw.size()));

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    PutPngBe32(ihdr, static_cast<uint32_t>(nWidth));
    PutPngBe32(ihdr, static_cast<uint32_t>(nHeight));
    // 8 bits per sample, colour type 2 (RGB), deflate, adaptive filters, no interlace.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PutPngChunk(out, "IHDR", ihdr);
    PutPngChunk(out, "IDAT", z);
    PutPngChunk(out, "IEND", {});
    return out;
}
