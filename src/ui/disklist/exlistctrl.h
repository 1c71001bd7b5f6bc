// The program's own partition list: a header along the top, one row per
// disk, partition or unallocated region (with spacers and separators), the
// selection kept by uim::ListModel, and the usage ring of the selection at
// the right. Selections and clicks go to the main window as 0xC40-0xC42.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "afx/afxwin.h"
#include "uimodel/listmodel.h"

class IManager;

struct LIST_CELL_TEXT {
    std::wstring strText;
    int nInset = 6;
    bool bFsCell = false;
    int nFsCode = 0;
    bool bBitLocker = false;
};

// One tip window over the places of a window where a text was cut short,
// each place showing its whole text while the mouse rests on it.
class CCutTextTips {
public:
    CCutTextTips() = default;
    CCutTextTips(const CCutTextTips&) = delete;
    CCutTextTips& operator=(const CCutTextTips&) = delete;
    ~CCutTextTips() { Destroy(); }
    // The places of hOwner (client coordinates) and their whole texts, in
    // place of the last ones; the tip window is made with the first place.
    void Set(HWND hOwner, const std::vector<std::pair<CRect, CString>>& vecCut);
    void Destroy();
    HWND Handle() const { return m_hTip; }

private:
    HWND m_hTip = nullptr;
    HWND m_hOwner = nullptr;
    int m_nTips = 0;
    std::vector<std::pair<CRect, CString>> m_vecLast;
};

class CExHeaderCtrl : public CWnd {
public:
    BOOL Create(CWnd* pList, UINT nID);
    int InsertColumn(int nIndex, const wchar_t* pszKey, int nWidth, bool bRight);
    int GetItemCount() const;
    int GetColumnWidth(int i) const;
    void SetColumnWidth(int i, int nWidth);
    int GetVisibleWidth() const;
    bool IsRight(int i) const;
    void SetReplacementWindow(HWND h) { m_hReplacement = h; }
    void SetScrollShown(bool b) { m_bVScrollShown = b; }
    void SetConfigPath(const CString& s) { m_strConfig = s; }
    // The columns whose caption the last paint cut short (ending in an
    // ellipsis); resting the mouse on one shows its whole caption.
    const std::vector<int>& CutColumns() const { return m_vecCut; }
    HWND CaptionTip() const { return m_tips.Handle(); }

    bool m_bNoViewSwitch = false;
    bool m_bNoToggle = false;
    bool m_bFixedWidths = false;
    bool m_bCollapsed = false;

protected:
    CRect SwitchRect() const;
    CRect ToggleRect() const;
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnDestroy();

    HWND m_hReplacement = nullptr;
    // One tip per cut caption, over the caption's place.
    CCutTextTips m_tips;
    std::vector<int> m_vecCut;
    bool m_bVScrollShown = false;
    CString m_strConfig;

    DECLARE_MESSAGE_MAP()
};

class CExListCtrl : public CWnd {
    DECLARE_DYNAMIC(CExListCtrl)
public:
    // The sum of the columns' own widths (at 96 DPI), before any of them
    // widened to its caption or its cells: what the main window makes room for.
    int SpecifiedColumnsWidth() const;
    CExListCtrl();
    ~CExListCtrl() override;

    BOOL Create(CWnd* pParent, UINT nID);
    void SetCompact(bool b) { m_bCompact = b; m_header.m_bFixedWidths = b; }
    bool IsCompact() const { return m_bCompact; }
    void SetManager(IManager* p) { m_pManager = p; }
    // Dialog mode: notifications go to the parent window, not the main window.
    void SetDialogMode(bool b) { m_bDialogMode = b; }

    // A column at the end: its caption's language key, width and alignment.
    int InsertColumn(const wchar_t* pszKey, int nWidth, bool bRight);
    // A row gets one cell per column that exists when it is added.
    int AddItem(const uim::ListRow& row);
    BOOL SetItem(int nRow, int nCol, const LIST_CELL_TEXT& cell);
    void DeleteAllItems();
    void RecalcLayout();
    void SelectItem(int i);
    void SelectItemByKey(int nDisk, int nPart);
    void GetSelectedItem(int* pDisk, int* pPart) const;
    const uim::ListModel& Model() const { return m_model; }
    CExHeaderCtrl& Header() { return m_header; }
    // What the last notification's lParam points to: the main window reads
    // the key only through this address, never through a pointer it is given.
    const uim::DiskPartKey* NotifyKey() const { return &m_key; }
    const std::vector<int>& PreferredWidths() const { return m_pref; }
    // Each column as wide as its width at 96 DPI, its caption and its
    // widest cell ask (a column the user sized keeps it).
    void UpdatePreferredWidths();
    int RowWidth() const;
    // The texts of a cell as painted.
    std::wstring CellText(int nRow, int nCol) const;
    // The cells (row, column) whose text the last paint cut short; resting
    // the mouse on one shows its whole text.
    const std::vector<std::pair<int, int>>& CutCells() const { return m_vecCutCells; }
    HWND CellTip() const { return m_cellTips.Handle(); }

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // The columns the window starts with.
    virtual void AddDefaultColumns();
    // One row (not a spacer or separator) at y in client coordinates.
    void DrawRow(CDC& dc, int i, int y, int nRowWidth, bool bFocused, int nCols);
    // Whether a selected or hovered row shows its usage line.
    virtual bool ShowsUsageLine() const { return true; }
    // Where a text cell's text starts (rcCell has its insets applied); what
    // stands before the text is drawn here.
    virtual void PlaceCellText(CDC& dc, const uim::ListRow& row, int c, bool bFocused, CRect& rcCell);
    // The text of cell c of row i inside rcCell (insets already applied);
    // a text cut short is noted with the whole cell's place (rcWhole) for
    // the cells' tips.
    void DrawCell(CDC& dc, int i, int c, CRect rcCell, const CRect& rcWhole, bool bBold);
    void Send(const std::vector<uim::ListNote>& notes);
    void FitHeader();
    void ScrollBy(int nDelta);
    CPoint Content(CPoint pt) const { return CPoint(pt.x + m_model.HPos(), pt.y + m_model.VPos()); }
    void TakeFocusIfModelDid();
    void DrawRing(CDC* pDC, const CRect& rc);

    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnVScroll(UINT nSBCode, int nPos, HWND hScrollBar);
    afx_msg void OnHScroll(UINT nSBCode, int nPos, HWND hScrollBar);
    afx_msg void OnDestroy();

    CExHeaderCtrl m_header;
    uim::ListModel m_model;
    std::vector<std::vector<LIST_CELL_TEXT>> m_cells;
    std::vector<int> m_pref;        // the columns' preferred widths
    std::vector<int> m_vecWidth96;   // their widths at 96 DPI
    std::vector<bool> m_userSized;  // sized by the user: kept as chosen
    bool m_bCompact = false;
    uim::DiskPartKey m_key;         // what the last notification points to
    IManager* m_pManager = nullptr;
    bool m_bDialogMode = false;
    std::vector<std::pair<int, int>> m_vecCutCells;
    std::vector<std::pair<CRect, CString>> m_vecCutPlaces;  // gathered by the paint
    CCutTextTips m_cellTips;

    DECLARE_MESSAGE_MAP()
};

// The list's rows for a layout snapshot, as the main window's list pane fills it.
void FillPartitionList(CExListCtrl& list, class IDiskMgr* pSet);
