// The painted vertical scroll bar of the window skin: a "scrollbar" control
// that the skin paints from four picture strips (up arrow, down arrow,
// thumb, track; three frames each: normal, under the pointer, pressed) and
// whose thumb, when dragged, scrolls the skinned window through its own
// WM_VSCROLL handling (the callback). Presses on the arrows or the track
// only change their look. The geometry is uim::CScrollSkinModel.
#pragma once

#include "ui/skin/euimessage.h"
#include "ui/skin/euipaint.h"
#include "uimodel/scrollskin.h"

namespace EUI {

// Bitmaps of the painted scroll bar (three-frame strips).
constexpr int IDB_SCROLL_UP = 5166;
constexpr int IDB_SCROLL_DOWN = 5167;
constexpr int IDB_SCROLL_THUMB = 5168;
constexpr int IDB_SCROLL_TRACK = 5169;

// Applies the scroll information a drag gave to the window the bar scrolls.
typedef void (*ScrollSkinCallback)(const SCROLLINFO& si, void* pData);

class CUIScrollBar : public CUIMessage, public CUIPaint {
public:
    CUIScrollBar();
    ~CUIScrollBar();

    // Makes the "scrollbar" control at the right edge of hFrame, full
    // height, and attaches to it; images: up, down, thumb, track.
    bool Create(HWND hFrame, const UIImageInfo (&images)[4], const SCROLLINFO& si, ScrollSkinCallback pfn,
                void* pData);
    void Destroy();
    // New scroll information of the skinned window (the bar repaints).
    void SetScrollState(const SCROLLINFO& si);

    // 0 up arrow, 1 down arrow, 5 thumb, -1 none (control coordinates).
    int HitTest(POINT pt) const;
    RECT GetThumbRect() const;
    const uim::CScrollSkinModel& Model() const { return m_model; }
    HWND GetControl() const { return m_hBar; }

    LRESULT OnPaint(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSize(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonDblClk(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSkinInit(WPARAM wParam, LPARAM lParam) override;

private:
    void Relayout();
    void Paint(HDC hDC);
    void Repaint();
    int FrameOf(uim::ScrollPart part) const;

    HWND m_hBar = nullptr;
    HWND m_hFrame = nullptr;
    UIImageInfo m_infos[4];
    CUIImage m_images[4];
    uim::CScrollSkinModel m_model;
    uim::ScrollPart m_hot = uim::ScrollPart::None;
    uim::ScrollPart m_pressed = uim::ScrollPart::None;
    bool m_bTracking = false;
    ScrollSkinCallback m_pfnCallback = nullptr;
    void* m_pCallbackData = nullptr;
};

} // namespace EUI
