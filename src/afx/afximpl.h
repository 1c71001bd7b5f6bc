// Internals shared by the layer's own source files.
#pragma once

#include "afx/afxbase.h"

// Temporary wrappers of the GDI side (afxgdi.cpp) and of windows (afxwnd.cpp).
void AfxDeleteTempGdiMaps();
void AfxDeleteTempWndMap();
