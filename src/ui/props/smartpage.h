// The SMART tab of the disk properties: one verdict on the disk's health
// (picture, headline, counts, advice, a link to the attribute table), or a
// picture and a text saying there is no SMART data. It reads a copy of the
// SMART records taken while it initialises, so a rescan never changes what
// it shows. TabSmartDetailsDlg lists the attributes of the disk's record.
#pragma once

#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "afx/xhtmlstatic.h"
#include "services/smartprov.h"
#include "ui/controls/extabctrl.h"
#include "ui/controls/mystatic.h"
#include "ui/disklist/mylistctr.h"
#include "ui/skin/euiwndskin.h"

#define IDD_TAB_SMART 5564
#define IDD_SMART_DETAILS 5565
#define IDC_SMART_GOOD 1444
#define IDC_SMART_CAUTION 1445
#define IDC_SMART_BAD 1446
#define IDC_SMART_NODATA 1449
#define IDC_SMART_MARK 1447
#define IDC_SMART_HEADLINE 1440
#define IDC_SMART_DETAIL 1407
#define IDC_SMART_ADVICE 1413
#define IDC_SMART_ADVICE_HTML 1448
#define IDC_SMART_NODATA_HTML 1478
#define IDC_SMART_DETAILS_LINK 1441
#define IDC_SMART_LEARN_LINK 1476
#define IDC_SMART_HIDDEN 1465
#define IDC_SMART_LIST 1442
// The main frame's message that starts a disk copy (from the bad state's link).
#define MSG_DISK_COPY_WIZARD 32111

// Set by the copy link of the bad state; the main frame's handler of the
// disk-copy message takes the selected disk's copy then and clears it.
extern bool g_bCopyFromSmart;

class TabSmartDlg : public CDialog, public ITabStatusPage {
    DECLARE_DYNAMIC(TabSmartDlg)
public:
    TabSmartDlg();
    ~TabSmartDlg() override;

    void SetDisk(int nDisk) { m_nDisk = nDisk; }
    int32_t TabStatus() const override { return m_nStatus; }
    void SetStatusRecord(SmartTabStatus* pRecord) override { m_pStatusRecord = pRecord; }

    int m_nDisk = -1;
    int m_nCautionCount = 0;
    int m_nBadCount = 0;
    int m_nStatus = 3;
    SmartTabStatus* m_pStatusRecord = nullptr;

    // The details link: the attribute table, modal.
    void OnDetailsClicked();
    void OnLearnMoreClicked();
    static void OnCopyDiskLink(const wchar_t* pszHref, void* pContext);

protected:
    BOOL OnInitDialog() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void ShowNoData(const std::wstring& strLink);
    void SetHtml(CXHTMLStatic& ctl, const std::wstring& strText);
    void Place(int nId, int x, int y, int cx, int cy);
    void PlaceMark();
    void Shift(int nId, int dy, int nHeight = 0);
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }

    CBrush m_brWhite;
    CXHTMLStatic m_htmlAdvice;
    CXHTMLStatic m_htmlNoData;
    CMyStatic m_linkDetails;
    CMyStatic m_linkLearn;
    int m_nDpi = 96;

    DECLARE_MESSAGE_MAP()
};

class TabSmartDetailsDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(TabSmartDetailsDlg)
public:
    TabSmartDetailsDlg();
    ~TabSmartDetailsDlg() override;

    int m_nRecord = -1;
    BOOL m_bNvme = FALSE;
    // The attribute rows; caution rows in orange and bad rows in red, every
    // cell of a row coloured through the list's cell colours.
    CMyListCtr m_list;

    void InitColumns();
    void FillAttributes();

protected:
    BOOL OnInitDialog() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnPaint();

    std::vector<ATA_SMART_INFO> m_records;
    RECT m_rcList{};
    CBrush m_brWhite;

    DECLARE_MESSAGE_MAP()
};
