// Skins of three small standard controls of the dialogs:
//
//   CUICombo     a drop-down list repainted flat: state colours, a frame,
//                the selection's text and an arrow from a 4-frame strip;
//   CUICheckBox  an automatic check box drawn from an 8-frame strip and
//                its own copy of the label;
//   CUISpin      a window of its own laid over an up-down control, drawn
//                from two 4-frame arrow strips, that repeats while held and
//                reports each step to the dialog as the control would
//                (WM_NOTIFY, UDN_DELTAPOS, the control's id).
//
// The controls keep their behaviour (lists, check state, keys); the skins
// only paint and follow the mouse. Configure, then Attach (combo, check box)
// or AttachOverlay (spin, with its number field as partner).
#pragma once

#include <memory>
#include <vector>

#include "ui/skin/euimessage.h"
#include "ui/skin/euipaint.h"
#include "uimodel/skinctl.h"

namespace EUI {

// The bitmaps every dialog uses.
constexpr int IDB_SPIN_UP = 5277;
constexpr int IDB_SPIN_DOWN = 5278;
constexpr int IDB_CHECK_BOX = 5279;
constexpr int IDB_COMBO_ARROW = 5280;

class CUICombo : public CUIMessage, public CUIPaint {
public:
    CUICombo();
    ~CUICombo();

    void SetImage(const UIImageInfo& info) { m_imageInfo = info; }
    void SetBorderColors(const UIStateColors& colors);
    void SetBkColors(const UIStateColors& colors);
    void SetTextColor(COLORREF cr) { m_crText = cr; }
    // The look every dialog gives its drop-down lists.
    void SetDialogLook();
    // The text's font made for a window of that DPI (96 until set).
    void SetFontDpi(int nDpi);

    int GetState() const { return m_nState; }
    const wchar_t* GetShownText() const { return m_szText; }

    LRESULT OnPaint(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnEnable(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSetCurSel(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSelectString(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnWindowPosChanging(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCommandCode1(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSkinInit(WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void SetShown(const std::wstring& strText);
    void ShowSelection();
    bool Dropped();

    UIImageInfo m_imageInfo;
    CUIImage m_image;
    int m_nState = 1;
    bool m_bBk = false;
    UIStateColors m_bkColors;
    bool m_bBorder = false;
    UIStateColors m_borderColors;
    wchar_t m_szText[256] = {};
    HFONT m_hFont = nullptr;
    COLORREF m_crSelectedItem = RGB(255, 255, 255);
    COLORREF m_crItem = RGB(255, 255, 255);
    COLORREF m_crText = RGB(0, 0, 0);
    COLORREF m_crDisabledText = RGB(170, 170, 170);
};

class CUICheckBox : public CUIMessage, public CUIPaint {
public:
    CUICheckBox();
    ~CUICheckBox();

    void SetImage(const UIImageInfo& info) { m_imageInfo = info; }
    void SetTextColor(COLORREF cr) { m_crText = cr; }
    void SetBkColor(COLORREF cr) { m_crBk = cr; }

    int GetState() const { return m_nState; }
    const wchar_t* GetLabel() const { return m_szLabel; }
    COLORREF GetCurrentTextColor() const { return m_crCurrentText; }
    // True when x (client coordinates) lies on the box rather than the label.
    bool IsOnBox(int x) const;
    // The label grows with the dialog's DPI, as the dialog's own font does.
    void SetFontDpi(int nDpi);

    LRESULT OnPaint(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonDblClk(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnShowWindow(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSetCheck(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnEnable(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSkinInit(WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void PaintSoon();
    bool Checked();
    LRESULT Follow(uim::CheckStep (*pfnRule)(int));

    UIImageInfo m_imageInfo;
    CUIImage m_image;
    COLORREF m_crBk = RGB(255, 255, 255);
    int m_nState = 0;
    wchar_t m_szLabel[256] = {};
    COLORREF m_crCurrentText = RGB(0, 0, 0);
    COLORREF m_crText = RGB(0, 0, 0);
    HFONT m_hFont = nullptr;
    int m_nDpi = 96;
};

class CUISpin : public CUIMessage, public CUIPaint {
public:
    CUISpin();
    ~CUISpin();

    void SetImage(const UIImageInfo& info) { m_upInfo = info; }
    void SetDownImage(const UIImageInfo& info) { m_downInfo = info; }
    // Both arrows from the program's bitmaps.
    void SetDialogLook();

    int GetUpState() const { return m_nUpState; }
    int GetDownState() const { return m_nDownState; }
    bool IsUpperHalf(POINT pt);

    LRESULT OnNcHitTest(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcMouseLeave(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSkinInit(WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void Step();
    static void CALLBACK RepeatTick(HWND hWnd, UINT nMsg, UINT_PTR nId, DWORD dwTime);

    UIImageInfo m_upInfo;
    UIImageInfo m_downInfo;
    CUIImage m_upImage;
    CUIImage m_downImage;
    int m_nUpState = 0;
    int m_nDownState = 0;
    POINT m_ptLast = {0, 0};
    int m_nDelta = 0;
    bool m_bHeld = false;
};

// Gives every drop-down list among the dialog's children the dialog look
// and attaches it; the skins are kept in skins (they live as long as the
// dialog's window). Call before the lists are filled.
void SkinDialogDropLists(HWND hDialog, std::vector<std::unique_ptr<CUICombo>>& skins, int nDpi = 96);

} // namespace EUI
