// The icons beside the items of the program's pop-up menus: each command of
// the icon table shows its 16 x 16 icon from strip 274 (white is
// transparent), drawn by the system beside the item's text.
#pragma once

#include "afx/afxwin.h"

namespace EUI {

// Gives every item of the menu (and of its sub-menus) whose command has an
// icon that icon. The icons live as long as the process.
void SetMenuIcons(HMENU hMenu);

} // namespace EUI
