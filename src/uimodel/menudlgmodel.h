// The menu dialog: a borderless list of commands, each a 24-pixel row with
// an icon and a text, placed under the main window's top-right corner with
// a notch pointing at the caption button (anchored), or as a plain framed
// list at a point (flat) or over a given rectangle.
#pragma once

#include <cstddef>
#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

constexpr int kMenuRowHeight = 24;
constexpr int kMenuBandHeight = 8;      // the anchored style's top band (picture 5283)
constexpr int kMenuNotchLeft = 91;      // the top line is broken from here ...
constexpr int kMenuNotchRight = 109;    // ... to here, where the band's notch shows
constexpr Color kMenuOutline = Rgb(185, 198, 216);
constexpr Color kMenuRowHot = Rgb(0xE2, 0xE8, 0xEE);

enum class MenuDlgStyle { Anchored, Flat, AtRect };

// The window in screen coordinates for nRows rows: anchored under the
// parent's top-right corner, flat at ptFlat, or at rcUse's left and top with
// its width.
Rc MenuDlgWindow(MenuDlgStyle style, const Rc& rcParent, Pt ptFlat, const Rc& rcUse, int nRows);
// The rows in client coordinates, top to bottom, inside a client nWidth wide.
std::vector<Rc> MenuDlgRows(MenuDlgStyle style, int nWidth, int nRows);
// The row under a client point; -1 for none.
int MenuDlgHitTest(const std::vector<Rc>& rows, Pt pt);

} // namespace uim
