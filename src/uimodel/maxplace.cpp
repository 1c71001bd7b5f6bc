#include "uimodel/maxplace.h"

namespace uim {

Placement MaximizedPlacement(Rc rcWorkArea, const TaskbarInfo& taskbar, int nBorderWidth)
{
    Placement p;
    p.cx = rcWorkArea.Width();
    p.cy = rcWorkArea.Height();
    switch (taskbar.eEdge) {
    case TaskbarEdge::Left:
        p.x = taskbar.bAutoHide ? 0 : taskbar.rc.Width();
        p.cy -= nBorderWidth;
        break;
    case TaskbarEdge::Top:
        p.y = taskbar.bAutoHide ? 0 : taskbar.rc.bottom;
        p.cy -= nBorderWidth;
        break;
    case TaskbarEdge::Right:
        p.cx -= nBorderWidth;
        break;
    case TaskbarEdge::Bottom:
    default:
        p.cy -= nBorderWidth;
        break;
    }
    return p;
}

} // namespace uim
