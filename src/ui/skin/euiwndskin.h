// The painted frame of the program's top-level windows: a flat caption band
// with the title, an optional icon and the skin's own caption buttons
// (close, maximise/restore, minimise and custom ones, 20 at most), and a thin
// coloured border. Dialogs and the main window carry it as a second base,
// configure it, then attach it to their own window in their initialisation:
//
//     SetupDialogSkin(m_hWnd, strTitle, bHelpButton);     // the usual dialog look
//
// A click on a custom caption button reaches OnCaptionButtonClick with its id.
// The windows that carry the skin have no WS_CAPTION style: Windows paints
// its own caption on some messages (WM_SETTEXT) for windows that have one.
#pragma once

#include <memory>

#include "ui/skin/euimessage.h"
#include "ui/skin/euipaint.h"
#include "ui/skin/euiscroll.h"
#include "uimodel/captionmodel.h"
#include "uimodel/maxplace.h"

namespace EUI {

// Bitmaps of the caption (three-frame strips: normal, hover, pressed).
constexpr int IDB_CAPTION_CLOSE = 5258;
constexpr int IDB_CAPTION_MAX = 5260;
constexpr int IDB_CAPTION_RESTORE = 5261;
constexpr int IDB_CAPTION_MIN = 5263;
constexpr int IDB_CAPTION_HELP = 5264;
constexpr int IDB_MAINWND_ICON = 5401;

constexpr COLORREF kCaptionColor = RGB(46, 141, 230);
constexpr COLORREF kWindowBorderColor = RGB(13, 107, 179);

// Where the taskbar is, for placing a maximised window. The default asks the
// shell; tests put in a taskbar of their own.
typedef bool (*TaskbarQuery)(uim::TaskbarInfo& info);
TaskbarQuery SetTaskbarQuery(TaskbarQuery pfnQuery);

class CUIWndSkin : public CUIMessage, public CUIPaint {
public:
    CUIWndSkin();
    ~CUIWndSkin();

    // ---- configuration, before Attach ----
    void EnableFrameSkin() { m_bFrameSkin = true; }
    void SetCaptionHeight(int n) { m_nCaptionHeight = n; }
    void SetBorderWidth(int n) { m_nBorderWidth = n; }
    void SetBorderColor(COLORREF cr) { m_crBorder = cr; }
    void SetCloseButtonImage(const UIImageInfo& info) { m_closeInfo = info; }
    void SetMaxButtonImages(const UIImageInfo& max, const UIImageInfo& restore)
    {
        m_maxInfo = max;
        m_restoreInfo = restore;
    }
    void SetMinButtonImage(const UIImageInfo& info) { m_minInfo = info; }
    void SetIconImage(const UIImageInfo& info) { m_iconInfo = info; }
    void SetIconLeft(int n) { m_nIconLeft = n; }
    void SetTitleStyle(const UITitleStyle& style) { m_titleStyle = style; }
    // The painted vertical scroll bar in place of the window's own (off
    // unless switched on): the window is moved into a frame that clips its
    // scroll bar, and the painted one stands beside it. Images: up arrow,
    // down arrow, thumb, track (the skin's own pictures unless given).
    void EnableScrollSkin(bool bOn) { m_bScrollSkin = bOn; }
    void SetScrollSkinImages(const UIImageInfo (&images)[4]);
    // The painted bar once made (its window is null before).
    const CUIScrollBar& ScrollSkinBar() const { return m_scrollBars[0]; }
    HWND ScrollSkinFrame() const { return m_hScrollFrame; }

    // ---- after Attach ----
    // A custom button showing bitmap (or icon) info.nResourceId, reported with
    // nId. Buttons added before Attach are lost: initialisation rebuilds the table.
    void AddCaptionButton(int nId, const UIImageInfo& info);
    void SetCaptionButtonHidden(int nId, bool bHidden);

    // The configuration every dialog applies (caption 32, border 1 in the
    // window-border blue, the four caption strips, a white 14-pixel title),
    // then Attach, the help button when asked for, and a WM_SIZE that sets
    // the window region and paints.
    bool SetupDialogSkin(HWND hDlg, const wchar_t* pszTitle, bool bHelpButton);

    // A click on a custom caption button (id), or a release on the caption
    // band that did not act (id 0).
    virtual void OnCaptionButtonClick(int nId);

    // State of the caption buttons, for the window and for tests.
    const uim::CCaptionButtons& CaptionButtons() const { return m_buttons; }
    int CaptionHeight() const { return m_nCaptionHeight; }
    int BorderWidth() const { return m_nBorderWidth; }
    const wchar_t* Title() const { return m_titleStyle.szTitle; }

    LRESULT OnNcPaint(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcHitTest(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcCalcSize(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcActivate(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcMouseMove(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcMouseLeave(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcMouseHover(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcLButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcLButtonUp(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcRButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcLButtonDblClk(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSize(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnActivate(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnInitMenu(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSkinInit(WPARAM wParam, LPARAM lParam) override;

protected:
    void LoadCaptionButtons();
    void PaintCaption(HDC hDC);
    void PaintBorder(HDC hDC);
    // The caption button under a screen point: its id or 0 / its index or -1.
    int CaptionButtonIdAt(POINT ptScreen);
    int CaptionButtonAt(POINT ptScreen);
    void RepaintFrame() { OnNcPaint(0, 0); }
    void CreateScrollSkin();
    void LayoutScrollSkin();
    static void ApplyScrollSkin(const SCROLLINFO& si, void* pData);

private:
    struct ButtonImages {
        std::unique_ptr<CUIImage> pImage;
        std::unique_ptr<CUIImage> pSecond;     // restore picture of the maximise button
    };
    bool AppendButton(int nId, int nState, std::unique_ptr<CUIImage> pImage, std::unique_ptr<CUIImage> pSecond);
    HINSTANCE Module();
    int WindowWidth();

    int m_nCaptionHeight = 0;
    int m_nBorderWidth = 0;
    COLORREF m_crBorder = RGB(255, 255, 255);
    COLORREF m_crCaption = kCaptionColor;
    UIImageInfo m_closeInfo;
    UIImageInfo m_maxInfo;
    UIImageInfo m_restoreInfo;
    UIImageInfo m_minInfo;
    UIImageInfo m_iconInfo;
    CUIImage m_icon;
    int m_nIconLeft = 0;
    uim::CCaptionButtons m_buttons;             // ids, states, hidden flags, sizes
    ButtonImages m_images[uim::kCaptionMaxButtons];
    UITitleStyle m_titleStyle;
    bool m_bFrameSkin = false;
    HFONT m_hTitleFont = nullptr;
    POINT m_ptLastNc = {0, 0};
    bool m_bTitleFromSetText = false;           // the next paint shows the text WM_SETTEXT brought
    bool m_bScrollSkin = false;
    CUIScrollBar m_scrollBars[2];               // the vertical one; the second is never made
    UIImageInfo m_scrollImages[2][4];
    HWND m_hScrollFrame = nullptr;              // "ScrollBarFrame"
    HWND m_hOldDlg = nullptr;                   // "OldDlg": clips the window's own scroll bar
};

} // namespace EUI
