// A static control that shows a small HTML subset (see uimodel/htmltext.h):
// bold, italic, underlined and struck text, colours, faces and sizes, line
// breaks and links. Its window text is the markup. A click on a link calls
// the owner's link callback when one is set and enabled, else opens the
// link's web or mail address in the shell; the cursor is a hand over links.
#pragma once

#include "afx/afxctl.h"
#include "afx/htmlpaint.h"
#include "uimodel/htmltext.h"

class CXHTMLStatic : public CStatic {
    DECLARE_DYNAMIC(CXHTMLStatic)
public:
    typedef void (*LinkCallback)(const wchar_t* pszHref, void* pContext);

    CXHTMLStatic();
    ~CXHTMLStatic() override;

    // Sets the markup: forgets the laid-out text and the link under the
    // mouse, stores the text and repaints at once.
    void SetWindowText(const wchar_t* pszText);
    // Forgets the laid-out text and the link state; the next paint parses again.
    void Reset();
    virtual void SetBkColor(COLORREF cr);
    virtual void SetTextColor(COLORREF cr);
    void SetLinkColor(COLORREF cr) { m_crLink = cr; }
    void SetLinkCallback(LinkCallback pfn, void* pContext, BOOL bEnable);
    // A command line that a click on any link starts instead of opening the
    // link: the program's full path in quotes, then its arguments. A line
    // that does not fit the control's 256-unit field is refused (false) and
    // leaves no command set.
    bool SetCommandLine(const std::wstring& strLine);
    const std::wstring& GetCommandLine() const { return m_strCommand; }
    // Starts the command line as a program of its own; false when none is
    // set, it is not of that form, or the program did not start.
    bool RunCommand();

    // Link rectangles of the last paint (client coordinates) and their link index.
    const uim::HtmlLayout& Layout() const { return m_layout; }
    const uim::HtmlText& Text() const { return m_text; }
    int LinkAt(CPoint pt) const { return uim::HtmlLinkAt(m_layout, {pt.x, pt.y}); }

protected:
    void PreSubclassWindow() override;

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg BOOL OnClicked();

    // Opens a link's target; only web and mail addresses are opened.
    virtual BOOL OpenLink(const std::wstring& strHref);

    uim::HtmlText m_text;
    uim::HtmlLayout m_layout;
    bool m_bParsed = false;
    COLORREF m_crBack = CLR_INVALID;    // CLR_INVALID: the parent's static colour
    COLORREF m_crText = CLR_INVALID;
    COLORREF m_crLink = RGB(0, 0, 238);
    LinkCallback m_pfnLink = nullptr;
    void* m_pLinkContext = nullptr;
    BOOL m_bLinkCallback = FALSE;
    std::wstring m_strCommand;
    int m_bRunCommand = 0;

    CHtmlFonts m_fonts;

    DECLARE_MESSAGE_MAP()
};
