// The cascading pop-up menu window's geometry: entries of 218 x 24 pixels
// stacked from (1, 1), a window framed around them with a margin, the
// submenu opening beside its entry, and the arrow that marks an entry with
// a submenu.
#pragma once

#include <array>

#include "uimodel/uigeom.h"

namespace uim {

constexpr int kMenuExEntryWidth = 218;
constexpr int kMenuExEntryHeight = 24;

// Entry i's rectangle in the menu's client area.
Rc MenuExEntryRect(int i);
// The window's size for nEntries entries and a margin: the framed box
// (218 + 2 x margin - 2) x (24 x nEntries + 2 x margin - 2).
Sz MenuExWindowSize(int nEntries, int nMargin);
// The entry under a client point, or -1.
int MenuExHitTest(int nEntries, Pt pt);
// Where a submenu's window goes: the entry's top-right corner (screen
// coordinates) raised by the margin, so its first entry lines up.
Pt MenuExSubMenuOrigin(const Rc& rcEntryScreen, int nMargin);
// The filled triangle of an entry with a submenu, pointing right with its
// tip at xTip on the entry's middle, its back nInset to the left and
// reaching nInset above and below.
std::array<Pt, 3> MenuExArrow(const Rc& rcEntry, int xTip, int nInset);

} // namespace uim
