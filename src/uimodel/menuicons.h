// The icons of the program's pop-up menus: strip 274 holds 16 x 16 icons
// side by side, white being transparent, and the icon at each position
// belongs to the command at the same position of the table.
#pragma once

#include <vector>

namespace uim {

constexpr int kMenuIconStrip = 274;
constexpr int kMenuIconSize = 16;

// The commands in strip order (one command may stand twice; its first
// position counts).
const std::vector<unsigned>& MenuIconCommands();
// The strip position of a command's icon; -1 when it has none.
int MenuIconIndex(unsigned nCmd);

} // namespace uim
