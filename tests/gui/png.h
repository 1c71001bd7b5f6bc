// A small PNG writer for the GUI tests' screenshots: 8-bit RGB, the image
// data in stored (uncompressed) deflate blocks, so no compression library
// is needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gui {

// pixels: width * height values 0x00RRGGBB, rows top to bottom.
std::vector<uint8_t> EncodePng(int nWidth, int nHeight, const std::vector<uint32_t>& pixels);
bool WritePng(const std::wstring& strPath, int nWidth, int nHeight, const std::vector<uint32_t>& pixels);

} // namespace gui
