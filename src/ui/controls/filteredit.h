// Edit boxes that filter typed characters: CLabelEdit for volume labels
// (its text limit tells which file system's rules apply) and CIntEdit for
// plain numbers. Pasted or set text is not filtered.
#pragma once

#include <string>

#include "afx/afxwin.h"

class CLabelEdit : public CWnd {
    DECLARE_DYNAMIC(CLabelEdit)
protected:
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    DECLARE_MESSAGE_MAP()
};

class CIntEdit : public CWnd {
protected:
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    DECLARE_MESSAGE_MAP()
};

// A window's whole text.
std::wstring GetWindowTextOf(HWND hWnd);
// The width of a window's text in character cells (above 127: two).
unsigned GetWindowTextWidth(HWND hWnd);
