// The process-wide look of the main window: the new style (one map row per
// disk, the blue tool bar) or the classic one. Read once at start from
// wnd.ini [MainWidow] NewStyle (default 1); windows read it while they paint.
#pragma once

bool IsNewUiStyle();
void SetNewUiStyle(bool bNew);
