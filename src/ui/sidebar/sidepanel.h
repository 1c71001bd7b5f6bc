// A panel of the side bar: a title band and a stack of command rows; a row
// sends its message to the main window when clicked while available. A
// numbered panel lists texts ("1.text") without icons, each with a tip.
#pragma once

#include <vector>

#include "afx/afxwin.h"
#include "ui/controls/windowtip.h"

class CSideItem : public CWnd {
public:
    CSideItem();
    ~CSideItem() override;

    void SetItem(const wchar_t* pszText, UINT nNormal, UINT nHover, UINT nGray, BOOL bLiteral, UINT nMessage);
    void SetIcons(UINT nNormal, UINT nHover, UINT nGray);
    void SetText(const wchar_t* pszKey);
    void RefreshText();
    const CString& GetText() const { return m_strText; }
    UINT GetCommand() const { return m_nCommand; }
    void Enable(BOOL bAvailable);
    BOOL IsAvailable() const { return m_bEnabled; }
    void SetPlain() { m_bPlain = TRUE; }
    void ClearHover() { m_bHover = FALSE; }
    BOOL IsHover() const { return m_bHover; }
    // Where the text is drawn, in client coordinates.
    CRect TextRect() const;
    // Whether the last paint cut the text short (it ends in an ellipsis);
    // the mouse resting on such a row brings its whole text as a tip, as on
    // every numbered row.
    BOOL IsTextCut() const { return m_bTextCut; }
    const CWindowTip& Tip() const { return m_tip; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void PostNcDestroy() override;
    // The tip made, and told the row's text, once the row wants one.
    void UpdateTip();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseHover(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point) {}
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point) {}

    CString m_strText;
    CString m_strTextKey;
    UINT m_nNormalBitmap = 0, m_nHoverBitmap = 0, m_nGrayBitmap = 0;
    UINT m_nCommand = 0;
    CWindowTip m_tip;
    CFont m_font;
    BOOL m_bEnabled = FALSE;
    BOOL m_bHover = FALSE;
    BOOL m_bPressed = FALSE;
    BOOL m_bPlain = FALSE;
    BOOL m_bTextCut = FALSE;

    DECLARE_MESSAGE_MAP()
};

class CSidePanel : public CWnd {
public:
    CSidePanel();
    ~CSidePanel() override;

    BOOL Create(CWnd* pParent, const RECT& rc, UINT nID);
    void AddItem(const wchar_t* pszText, UINT nNormal, UINT nHover, UINT nGray, UINT nMessage);
    void RemoveLastItem();
    void RemoveAllItems();
    void Relayout();
    void ShowItem(UINT nMessage, BOOL bAvailable);
    void SetItemText(UINT nMessage, const wchar_t* pszKey);
    void SetItemIcons(UINT nMessage, UINT nNormal, UINT nHover, UINT nGray);
    void SetTitle(const wchar_t* pszKey);
    void RefreshTexts();
    void SetNumbered() { m_bNumbered = TRUE; }
    void Hide();
    BOOL IsExpanded() const { return m_bExpanded; }
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    BOOL GetItemText(UINT nIndex, wchar_t* pszBuffer) const;
    void InvalidateItems();
    void DisableAllItems();
    void ClearItemHover();
    CSideItem* FindItem(UINT nMessage) const;
    const std::vector<CSideItem*>& Items() const { return m_items; }
    int VisibleCount() const { return m_nVisibleCount; }

protected:
    void ResizeTo(int nRows);

    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point) {}
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point) {}

    int m_nVisibleCount = 0;
    CRect m_rcTitle;
    CRect m_rcItems;
    CString m_strTitle;
    CString m_strTitleKey;
    BOOL m_bNumbered = FALSE;
    BOOL m_bExpanded = TRUE;
    BOOL m_bHidden = FALSE;
    std::vector<CSideItem*> m_items;

    DECLARE_MESSAGE_MAP()
};
