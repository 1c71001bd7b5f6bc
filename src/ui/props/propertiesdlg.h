// The properties of one disk or one partition of the last layout snapshot,
// on tabs: the dialog decides which pages the object gets (disk and SMART;
// usage, partition and file system; or the partition after the pending
// operations), creates them inside its painted tab control, and reports the
// view to the usage events (with the user's consent).
//
//     CPropertiesDlg dlg;
//     dlg.m_pDisk = pDisk;          // or dlg.m_pPart = pPart
//     dlg.SetOpenOnSmart();         // disk only: open on the SMART tab
//     dlg.DoModal();
#pragma once

#include <memory>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/controls/extabctrl.h"
#include "ui/props/proppages.h"
#include "ui/props/smartpage.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiwndskin.h"

class IDisk;
class IPart;
class IOperation;

// The template of the properties dialog (its own id: the old wipe dialog holds 193).
#define IDD_PROPERTIES 5566
#define IDC_PROP_TAB 1032

class CPropertiesDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CPropertiesDlg)
public:
    explicit CPropertiesDlg(CWnd* pParent = nullptr);
    ~CPropertiesDlg() override;

    void SetOpenOnSmart() { m_bOpenOnSmart = 1; }
    // 1 when a queued operation of the queue (the process-wide one unless
    // m_pOperation is set) concerns the partition.
    int IsPartInPendingOperation(IPart* pPart) const;

    IOperation* m_pOperation = nullptr;
    IDisk* m_pDisk = nullptr;
    IPart* m_pPart = nullptr;
    int m_bOpenOnSmart = 0;

    // For the owner and for tests.
    CExTabCtrl& TabCtrl() { return m_tab; }
    CTabDiskDlg m_pageDisk;
    TabSmartDlg m_pageSmart;
    CTabUsageDlg m_pageUsage;
    CTabPartitionDlg m_pagePartition;
    CTabFileSystemDlg m_pageFileSystem;
    CTabFileSystemNtfsDlg m_pageNtfs;
    CTabPartInMemDlg m_pagePartInMem;
    const SmartTabStatus* ReportRecord() const { return m_pReport.get(); }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnCaptionButtonClick(int nId) override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnPaint();
    void AddTab(CDialog& page, UINT nTemplate, const wchar_t* pszTextKey);
    void SendClosingEvent();
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }

    CButtonXP m_btnOk;
    EUI::CUIButton m_skinOk;
    CBrush m_brWhite;
    CExTabCtrl m_tab;
    std::unique_ptr<SmartTabStatus> m_pReport;
    int m_nDpi = 96;

    DECLARE_MESSAGE_MAP()
};
