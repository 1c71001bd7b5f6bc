// The tab control of the properties dialog: it keeps the page windows in tab
// order, places each under the tabs, shows the page of the selected tab, and
// paints the tabs as flat blue blocks with white text. A page that reports a
// status (the SMART page) gets the control's shared record when it is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "afx/afxlistctrl.h"

// What the SMART page hands back to the dialog: its status when shown, and
// whether the user opened its details.
struct SmartTabStatus {
    int32_t nStatus = -1;
    int32_t bDetailsOpened = 0;
};

// A page with a status to report (its runtime class is "TabSmartDlg").
class ITabStatusPage {
public:
    virtual int32_t TabStatus() const = 0;
    virtual void SetStatusRecord(SmartTabStatus* pRecord) = 0;

protected:
    ~ITabStatusPage() = default;
};

class CExTabCtrl : public CTabCtrl {
    DECLARE_DYNAMIC(CExTabCtrl)
public:
    CExTabCtrl();
    ~CExTabCtrl() override = default;

    // The page's index; the page moves to the page area.
    int AddPage(CWnd* pPage);
    // Shows the page of the selected tab and hides the others.
    void ShowSelectedPage();
    const SmartTabStatus& SharedRecord() const { return *m_pRecord; }
    size_t PageCount() const { return m_pages.size(); }
    CWnd* Page(size_t n) const { return n < m_pages.size() ? m_pages[n] : nullptr; }

protected:
    afx_msg void OnSelChange(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    void PaintTab(HDC hdc, int nItem, bool bSelected);

    std::unique_ptr<SmartTabStatus> m_pRecord;
    std::vector<CWnd*> m_pages;

    DECLARE_MESSAGE_MAP()
};
