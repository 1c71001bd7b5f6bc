// The program's group box: a static control laid over a dialog's group
// frame that paints a thin grey frame with its text as a caption cut into
// the top line. Dialogs bind it to a static of their template (DDX_Control)
// and set its text like any other static's.
#pragma once

#include "afx/afxwin.h"

class CStaticGroup : public CStatic {
    DECLARE_DYNAMIC(CStaticGroup)
public:
    CStaticGroup() = default;
    ~CStaticGroup() override = default;

    static constexpr COLORREF kFrameColor = RGB(170, 175, 180);
    static constexpr COLORREF kTextColor = RGB(120, 120, 120);

    // Painted behind the caption's text; 0 means white.
    COLORREF m_crCaptionBack = 0;

protected:
    afx_msg void OnPaint();

    DECLARE_MESSAGE_MAP()
};
