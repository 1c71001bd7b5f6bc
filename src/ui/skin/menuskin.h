// The icons beside the items of the program's pop-up menus: each command of
// the icon table shows its 16 x 16 icon from strip 274, white being
// transparent. The menu asks its owner window for them (the items carry the
// callback bitmap), so the icon is drawn over whatever ground the row has,
// plain or highlighted, and no square of another colour shows around it.
#pragma once

#include "afx/afxwin.h"

namespace EUI {

// Gives every item of the menu (and of its sub-menus) whose command has an
// icon that icon; the owner window of the tracked menu passes its
// WM_MEASUREITEM and WM_DRAWITEM to the two functions below.
void SetMenuIcons(HMENU hMenu);

// True when the message was a menu icon's (then it is answered).
bool MeasureMenuIcon(MEASUREITEMSTRUCT* pMeasure);
bool DrawMenuIcon(const DRAWITEMSTRUCT* pDraw);

// Draws icon nIndex of the strip with its top-left corner at (x, y); a
// greyed item's icon is washed out towards the ground.
void PaintMenuIcon(HDC hDC, int x, int y, int nIndex, bool bGreyed);

} // namespace EUI
