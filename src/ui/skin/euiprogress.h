// Paint-only skins of two standard controls: a group box drawn as a thin
// frame with its caption over the top line, and a progress bar drawn flat
// (white ground, green fill, a frame that turns green once it moved).
#pragma once

#include "ui/skin/euimessage.h"
#include "ui/skin/euipaint.h"

namespace EUI {

class CUIGroupBox : public CUIMessage, public CUIPaint {
public:
    CUIGroupBox();
    ~CUIGroupBox();
    void SetLineColor(COLORREF cr) { m_crLine = cr; }
    // The caption's font and place made for a window of that DPI (96 until set).
    void SetFontDpi(int nDpi);
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam) override;

private:
    COLORREF m_crLine = RGB(0, 0, 0);
    COLORREF m_crText = RGB(0, 0, 0);
    HFONT m_hFont = nullptr;
    int m_nDpi = 96;
};

class CUIProgress : public CUIMessage, public CUIPaint {
public:
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnShowWindow(WPARAM wParam, LPARAM lParam) override;

    static constexpr COLORREF kBack = RGB(255, 255, 255);
    static constexpr COLORREF kFrameIdle = RGB(230, 235, 242);
    static constexpr COLORREF kFrameMoved = RGB(58, 222, 99);
    static constexpr COLORREF kFill = RGB(58, 222, 99);
};

} // namespace EUI
