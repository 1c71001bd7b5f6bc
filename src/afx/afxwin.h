// The whole MFC-shaped layer: strings, GDI, windows, message maps, dialogs,
// controls and frames.
#pragma once

#include "afx/afxbase.h"
#include "afx/afxctl.h"
#include "afx/afxdlg.h"
#include "afx/afxframe.h"
#include "afx/afxgdi.h"
#include "afx/afxmsg.h"
#include "afx/afxstr.h"
#include "afx/afxwnd.h"
