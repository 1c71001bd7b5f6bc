// A small image button drawn from PNG pictures with alpha (resources of type
// "PNG"): the normal picture always, the hover picture over it while the
// pointer rests on the button. Each button starts GDI+ for itself and stops
// it again. The parent gets the usual BN_CLICKED with the button's id.
//
//     m_close.SubclassDlgItem(1396, this);
//     m_close.LoadPngImages(5517, 5518);     // hover, normal: sized to the normal picture
//
// PictureTip: the bare modeless window on template 5442 that shows a picture
// next to the pointer; its owner creates it over the desktop, places and fills it.
#pragma once

#include "afx/afxwin.h"

namespace Gdiplus {
class Image;
}

class PngBtn : public CButton {
    DECLARE_DYNAMIC(PngBtn)
public:
    PngBtn();
    ~PngBtn() override;
    PngBtn(const PngBtn&) = delete;
    PngBtn& operator=(const PngBtn&) = delete;

    // Makes the button owner-drawn, loads both pictures and sizes the window
    // to the normal one. False when the normal picture did not load (the
    // button then keeps its size and draws no normal picture).
    BOOL LoadPngImages(UINT nHoverId, UINT nNormalId);
    virtual void SetOwnerDraw();
    // Has the parent paint again (with its ground) what lies under the button.
    void RefreshParentArea();
    bool HasImage() const { return m_bHasImage; }
    bool IsHover() const { return m_bHover != FALSE; }
    // Whether GDI+ started for this button.
    bool Started() const { return m_token != 0; }

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseHover(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg BOOL OnClicked();

    BOOL m_bTracking = FALSE;
    BOOL m_bHover = FALSE;
    bool m_bHasImage = false;
    Gdiplus::Image* m_pNormal = nullptr;
    Gdiplus::Image* m_pHover = nullptr;
    ULONG_PTR m_token = 0;

    DECLARE_MESSAGE_MAP()
};

constexpr UINT IDD_PICTURE_TIP = 5442;

class PictureTip : public CDialog {
    DECLARE_DYNAMIC(PictureTip)
public:
    PictureTip() : CDialog(IDD_PICTURE_TIP) {}
    // Modeless, over the desktop.
    BOOL CreateOverDesktop() { return Create(IDD_PICTURE_TIP, CWnd::FromHandle(::GetDesktopWindow())); }

protected:
    void DoDataExchange(CDataExchange*) override {}
};
