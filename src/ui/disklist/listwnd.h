// What the list windows share. Every list registers the same window class
// and follows a scroll bar's thumb the same way. The wizard pages' two lists
// (CMyListCtrl, CExListCtrlPart) share more: a header control along the top,
// rows stacked below it (uim::StackedRows) that scroll up and down, painted
// through a memory bitmap. Their own classes add the rows, the painting of a
// row and what a click, a key or a selection does.
//
//     class CMyList : public CStackedListCtrl {
//         CMyList() : CStackedListCtrl(m_model, m_header) {}
//         void AddColumns() override;               // in WM_CREATE
//         void DrawRows(CDC& mem, const CRect& rc) override;
//         ...
//     };
#pragma once

#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "uimodel/wizlists.h"

// The class of a list window: double clicks, the arrow cursor, the window's ground.
LPCWSTR ListWindowClass();

// Where a scroll (SB_VERT or SB_HORZ of hWnd) goes: the thumb's place while
// it is dragged, nPos otherwise.
int ScrollTrackPos(HWND hWnd, int nBar, UINT nSBCode, int nPos);

// The header of a stacked list; each list paints its own.
class CStackedHeaderCtrl : public CWnd {
public:
    BOOL Create(CWnd* pList, UINT nID);
    // A column at the end; the caption is the language text of the key, as it is now.
    int InsertColumn(const wchar_t* pszKey, int nWidth, bool bRight);
    int GetItemCount() const;
    int GetColumnWidth(int i) const;
    int GetTotalWidth() const;
    // 20 before the window exists.
    int GetHeight() const;
    bool IsRight(int i) const;
    std::wstring GetItemText(int i) const;
};

class CStackedListCtrl : public CWnd {
public:
    // Places the header, lays the rows out and sets the scroll bar.
    void RecalcLayout();
    virtual void SelectItem(int i) = 0;
    virtual int GetSelectedIndex() const = 0;

protected:
    // The derived class's own model and header, which live as long as it does.
    CStackedListCtrl(uim::StackedRows& rows, CStackedHeaderCtrl& header) : m_rows(rows), m_listHeader(header) {}

    BOOL CreateList(CWnd* pParent, const RECT& rc, UINT nID);
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    // The header's columns, when the window is made.
    virtual void AddColumns() = 0;
    // The rows into the memory bitmap (white, transparent text) of the client rect rc.
    virtual void DrawRows(CDC& mem, const CRect& rc) = 0;
    void ScrollBy(int nDelta);
    CPoint Content(CPoint pt) const { return CPoint(pt.x, pt.y + m_rows.VPos()); }

    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnVScroll(UINT nSBCode, int nPos, HWND hScrollBar);

    std::vector<int> m_widths;      // each column's width as the rows took it

private:
    uim::StackedRows& m_rows;
    CStackedHeaderCtrl& m_listHeader;

    DECLARE_MESSAGE_MAP()
};
