// Where a skinned window goes when it is maximised: the work area, kept clear
// of the taskbar, less the window's bottom (or right) border, so that the
// painted border stays on screen.
#pragma once

#include "uimodel/uigeom.h"

namespace uim {

// Edge of the screen the taskbar sits on (the ABE_* values).
enum class TaskbarEdge { Left = 0, Top = 1, Right = 2, Bottom = 3 };

struct TaskbarInfo {
    TaskbarEdge eEdge = TaskbarEdge::Bottom;
    Rc rc;                  // the taskbar's rectangle
    bool bAutoHide = false;
};

struct Placement {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    bool operator==(const Placement&) const = default;
};

Placement MaximizedPlacement(Rc rcWorkArea, const TaskbarInfo& taskbar, int nBorderWidth);

} // namespace uim
