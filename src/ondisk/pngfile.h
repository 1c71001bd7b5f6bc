// A PNG file of a picture: 8-bit RGB, no interlace, its image data in
// stored (uncompressed) deflate blocks. Every reader takes stored blocks, so
// a picture needs no compressor; the file is larger, which a window's
// picture can afford.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The file's bytes of nWidth x nHeight pixels, rows from the top, each pixel
// 0x00RRGGBB (the order of a 32-bit top-down DIB read as 32-bit words).
// Empty when the size is not positive or the pixels are too few.
std::vector<uint8_t> EncodePngRgb(int nWidth, int nHeight, const std::vector<uint32_t>& pixels);

// The checksums the format uses: CRC-32 of a chunk's type and data, and the
// Adler-32 of the zlib stream's uncompressed bytes.
uint32_t PngCrc32(const uint8_t* p, size_t n);
uint32_t ZlibAdler32(const uint8_t* p, size_t n);
