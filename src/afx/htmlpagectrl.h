// A window that shows a local HTML page: our stand-in for the system's web
// browser control where the program shows pages of its own folder. It reads
// the page file (UTF-8), shows its text with paragraphs, headings, lists and
// links (uimodel/htmlpage.h) in a vertically scrolled view, and hands every
// link that is clicked to its owner's handler; it runs no script, opens
// nothing and reaches no network by itself. The window text is the page's
// text as a reader sees it.
//
//     m_view.Create(WS_CHILD | WS_VISIBLE, rc, this, IDC_VIEW);
//     m_view.SetLinkHandler([this](const std::wstring& strHref) { OnLink(strHref); });
//     m_view.Navigate(L"C:\\Zeltrix\\html\\page.html?key=1");
#pragma once

#include <functional>
#include <string>

#include "afx/afxwnd.h"
#include "afx/htmlpaint.h"
#include "uimodel/htmltext.h"

class CHtmlPageCtrl : public CWnd {
    DECLARE_DYNAMIC(CHtmlPageCtrl)
public:
    typedef std::function<void(const std::wstring& strHref)> LinkHandler;

    CHtmlPageCtrl();
    ~CHtmlPageCtrl() override;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // Shows the page at a local address: a file's path, optionally followed
    // by a query whose values the page's <output> elements show. False when
    // the file cannot be read; the view then says so.
    bool Navigate(const std::wstring& strAddress);
    // Reads the shown page again.
    bool Refresh();
    // Shows a page held in memory (UTF-8, a resource of the program) under
    // the address given, as if it had been read from there.
    void ShowMarkup(const std::string& bytes, const std::wstring& strAddress);
    void SetLinkHandler(LinkHandler fn) { m_fnLink = std::move(fn); }

    const std::wstring& Address() const { return m_strAddress; }
    const uim::HtmlText& Text() const { return m_text; }
    // Where link nLink's first piece is now, in client coordinates; false
    // when the link has no piece on the page.
    bool LinkRect(int nLink, RECT* pRect) const;
    int ScrollPos() const { return m_nScroll; }

    // The ink of the text and of links.
    static constexpr COLORREF kTextColor = RGB(0x33, 0x33, 0x33);
    static constexpr COLORREF kLinkColor = RGB(0x1A, 0x62, 0xC8);
    // Pages larger than this are not read.
    static constexpr size_t kMaxPageBytes = 4u << 20;

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnVScroll(UINT nSBCode, int nPos, HWND hScrollBar);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg UINT OnGetDlgCode();

    // Shows the page's bytes, or the could-not-show page when bRead is false.
    void ShowBytes(const std::string& bytes, bool bRead);
    void Relayout();
    void ScrollTo(int nPos);
    int LinkAtClient(CPoint pt) const;
    int Margin() const;
    HFONT BaseFont();

    std::wstring m_strAddress;
    std::string m_strMarkup;     // the page in memory, when it came from there
    uim::HtmlText m_text;
    uim::HtmlLayout m_layout;
    CHtmlFonts m_fonts;
    HFONT m_hFont = nullptr;
    int m_nScroll = 0;
    int m_nPressedLink = -1;
    LinkHandler m_fnLink;

    DECLARE_MESSAGE_MAP()
};
