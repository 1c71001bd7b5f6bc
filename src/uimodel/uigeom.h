// Points, rectangles and colours of the user-interface models. The models
// decide what the windows draw and do, and they build on Linux as well, so
// they speak in these small types rather than in the Win32 ones (the window
// code converts at the edge; the layouts are the same).
#pragma once

#include <cstdint>

namespace uim {

struct Pt {
    int x = 0;
    int y = 0;
    bool operator==(const Pt&) const = default;
};

struct Sz {
    int cx = 0;
    int cy = 0;
    bool operator==(const Sz&) const = default;
};

// Right and bottom are exclusive, as in a Win32 RECT.
struct Rc {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Rc&) const = default;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(Pt pt) const { return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom; }
};

// 0x00BBGGRR, the byte order of a COLORREF.
typedef uint32_t Color;

constexpr Color Rgb(int r, int g, int b)
{
    return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(Color c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(Color c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(Color c) { return static_cast<int>((c >> 16) & 0xFF); }

} // namespace uim
