// The whole MFC-shaped layer: strings, GDI, windows, message maps, dialogs,
// controls, control bars, frames, documents, views and splitters.
#pragma once

#include "afx/afxbase.h"
#include "afx/afxbar.h"
#include "afx/afxctl.h"
#include "afx/afxdoc.h"
#include "afx/afxdlg.h"
#include "afx/afxframe.h"
#include "afx/afxgdi.h"
#include "afx/afxmsg.h"
#include "afx/afxsplit.h"
#include "afx/afxstr.h"
#include "afx/afxview.h"
#include "afx/afxwnd.h"
