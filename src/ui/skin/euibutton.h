// The skinned push button: a dialog's standard button repainted either flat
// (background, frame and text colours by state) or as one frame of a picture
// strip. It only paints and follows hover and press; clicks, focus and keys
// stay with the button control, which still reports BN_CLICKED. The button
// should carry BS_OWNERDRAW, so the control's own state redraws stay out of
// the way. Configure, then Attach(button, dialog).
#pragma once

#include "ui/skin/euimessage.h"
#include "ui/skin/euipaint.h"

namespace EUI {

class CUIButton : public CUIMessage, public CUIPaint {
public:
    CUIButton();
    ~CUIButton();

    // Picture strip of four frames in state order (normal, hover, pressed, disabled).
    void SetImage(const UIImageInfo& info);
    // Picture strip of anFrames[0] frames; anFrames[1..4] are the frames of
    // normal, hover, pressed and disabled.
    void SetImageEx(const UIImageInfo& info, const int anFrames[5]);
    void SetBkColors(const UIStateColors& colors);
    void SetTextColors(const UIStateColors& colors) { m_textColors = colors; }
    void SetBorderColors(const UIStateColors& colors, int nWidth);
    // Bits: 1 single line, 2 vertically centred, 4 horizontally centred.
    void SetTextFormat(int nFormat) { m_nTextFormat = nFormat; }

    // The two looks of the dialogs' buttons.
    void SetPrimaryLook();
    void SetSecondaryLook();

    int GetState() const { return m_nState; }
    // The text grows with the dialog's DPI, as the dialog's own font does.
    void SetFontDpi(int nDpi);

    LRESULT OnPaint(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnEnable(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSkinInit(WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();

    UIStateColors m_textColors;
    UIStateColors m_bkColors;
    bool m_bBorder = false;
    UIStateColors m_borderColors;
    int m_nBorderWidth = 0;
    bool m_bImageMode = false;
    UIImageInfo m_imageInfo;
    CUIImage m_image;
    int m_nState = 1;
    wchar_t m_szText[256] = {};
    HFONT m_hFont = nullptr;
    int m_nFrameCount = 0;
    int m_anFrames[4] = {};
    int m_nTextFormat = 7;
};

} // namespace EUI
