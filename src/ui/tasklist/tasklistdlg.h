// The task-list pop-up: a small borderless window below the main window's
// tool bar that lists the pending operations under a heading, in the main
// window's blue. It only shows (a click on a row does nothing); a thin drawn
// thumb scrolls rows beyond the fifth. It closes when it loses activation or
// on a right-button release over it.
//
// Rows are added before the window opens: its height follows the row count
// (42 + 26 per row, at most 172). The main frame runs one modally from the
// Apply button's badge and keeps one of its own, created modeless, that it
// refills (Refill) and shows.
#pragma once

#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/drawscroll.h"

#define IDD_TASK_LIST 5450

class CTaskListDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CTaskListDlg)
public:
    explicit CTaskListDlg(CWnd* pParent = nullptr);
    ~CTaskListDlg() override;

    void AddItem(const std::wstring& strText);
    void DeleteAllItems();
    // The rows of a modeless pop-up replaced; its size and scroll range follow.
    void Refill(const std::vector<std::wstring>& rows);

    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    const uim::CDrawScrollModel& Scroll() const { return m_scroll; }
    // The row shown (at least half of it) at the top of the row area.
    int FirstVisibleRow() const { return (m_scroll.Offset() + kRowHeight / 2) / kRowHeight; }

    static constexpr int kRowHeight = 26;
    static constexpr int kHeaderHeight = 32;
    static constexpr COLORREF kBlue = RGB(88, 164, 235);

    LRESULT OnNcActivate(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseWheel(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnRButtonUp(WPARAM wParam, LPARAM lParam) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override {}

    afx_msg void OnPaint();

private:
    void Layout();
    void PaintList(HDC hDC);
    bool InList(POINT pt) const;

    std::vector<std::wstring> m_rows;
    std::wstring m_strTitle;
    uim::CDrawScrollModel m_scroll;
    RECT m_rcList = {0, 0, 0, 0};
    bool m_bThumbHot = false;
    HFONT m_hTitleFont = nullptr;
    HFONT m_hItemFont = nullptr;

    DECLARE_MESSAGE_MAP()
};
