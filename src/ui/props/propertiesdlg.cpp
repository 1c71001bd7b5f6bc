#include "ui/props/propertiesdlg.h"

#include <cwchar>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/usage.h"
#include "engine/winsvc/sys.h"
#include "services/accessor.h"
#include "services/gadata.h"
#include "services/weblink.h"
#include "uimodel/propmodel.h"

namespace {

std::wstring DlgText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

void SendPropertiesEvent(const char* pszGroup, const std::string& strLabel)
{
    UsageEvent event;
    event.nFamily = GA_EXCUTE;
    event.strGroup = pszGroup;
    event.strFeature = "prop";
    event.strLabel = strLabel;
    DeliverUsageEvent(event);
}

} // namespace

IMPLEMENT_DYNAMIC(CPropertiesDlg, CDialog)

BEGIN_MESSAGE_MAP(CPropertiesDlg, CDialog)
    ON_WM_CTLCOLOR()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CPropertiesDlg::CPropertiesDlg(CWnd* pParent) : CDialog(IDD_PROPERTIES, pParent)
{
    // The template holds a tab control.
    AfxInitCommonControls();
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

CPropertiesDlg::~CPropertiesDlg() = default;

int CPropertiesDlg::IsPartInPendingOperation(IPart* pPart) const
{
    if (!pPart || !pPart->GetDisk())
        return 0;
    return uim::IsPartInPendingOperation(m_pOperation ? m_pOperation : GetCachedOperation(),
                                         pPart->GetDisk()->GetDiskIndex(),
                                         pPart->GetStartSector());
}

void CPropertiesDlg::AddTab(CDialog& page, UINT nTemplate, const wchar_t* pszTextKey)
{
    page.Create(nTemplate, &m_tab);
    const std::wstring strText = DlgText(pszTextKey);
    m_tab.InsertItem(m_tab.GetItemCount(), strText.c_str());
    m_tab.AddPage(&page);
}

BOOL CPropertiesDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetWindowPos(nullptr, 0, 0, Scaled(550), Scaled(420), SWP_NOZORDER | SWP_NOMOVE);

    // The title: the dialog's name, then the disk's number or the partition's letter and label.
    std::wstring strTitle = DlgText(L"0270");
    if (m_pDisk) {
        strTitle = FormatCheckedKey(L"0271", "sd", L"%s - Disk %d", strTitle.c_str(), m_pDisk->GetDiskIndex());
    } else if (m_pPart) {
        const wchar_t ch = m_pPart->GetDirveLetter();
        const wchar_t* pszLabel = m_pPart->GetLabel();
        wchar_t sz[200];
        std::swprintf(sz, 200, L"%ls (%lc:%ls)", strTitle.c_str(), static_cast<wint_t>(ch ? ch : L'*'),
                      pszLabel ? pszLabel : L"");
        strTitle = sz;
    }
    SetupDialogSkin(m_hWnd, strTitle.c_str(), m_pDisk != nullptr);
    SetWindowText(strTitle.c_str());
    CenterWindow();

    RECT rc;
    GetClientRect(&rc);
    m_btnOk.SubclassDlgItem(IDOK, this);
    m_btnOk.SetWindowText(DlgText(L"0122").c_str());
    m_btnOk.SetWindowPos(nullptr, rc.right - Scaled(97), rc.bottom - Scaled(40), Scaled(76), Scaled(24), SWP_NOZORDER);
    m_skinOk.SetPrimaryLook();
    m_skinOk.Attach(m_btnOk.m_hWnd, m_hWnd);

    m_tab.SubclassDlgItem(IDC_PROP_TAB, this);
    // The tab control fills the client below the caption band, above the line over OK.
    m_tab.SetWindowPos(nullptr, Scaled(10), Scaled(42), rc.right - Scaled(20), rc.bottom - Scaled(42) - Scaled(60),
                       SWP_NOZORDER);
    m_tab.SetItemSize(SIZE{Scaled(118), Scaled(25)});

    if (m_pDisk) {
        m_pageDisk.SetDisk(m_pDisk);
        AddTab(m_pageDisk, IDD_TAB_DISK, L"0272");
        const std::vector<uim::PropTab> tabs = uim::DiskPropertyTabs(GetObjectSys()->IsWinPE() != 0);
        if (tabs.size() > 1) {
            m_pageSmart.SetDisk(m_pDisk->GetDiskIndex());
            AddTab(m_pageSmart, IDD_TAB_SMART, tabs[1].pszTextKey);
        }
        if (m_bOpenOnSmart && tabs.size() > 1) {
            m_tab.SetCurSel(1);
            m_pReport = std::make_unique<SmartTabStatus>();
            m_pageSmart.SetStatusRecord(m_pReport.get());
            m_pReport->nStatus = m_pageSmart.TabStatus();
        } else {
            m_tab.SetCurSel(0);
        }
    } else if (m_pPart) {
        const int32_t nFs = m_pPart->GetFileSystem();
        for (const uim::PropTab& t : uim::PartitionPropertyTabs(nFs, IsPartInPendingOperation(m_pPart) != 0)) {
            switch (t.ePage) {
            case uim::PropPage::Usage:
                m_pageUsage.SetPart(m_pPart);
                AddTab(m_pageUsage, IDD_TAB_USAGE, t.pszTextKey);
                break;
            case uim::PropPage::Partition:
                m_pagePartition.SetPart(m_pPart);
                AddTab(m_pagePartition, IDD_TAB_PARTITION, t.pszTextKey);
                break;
            case uim::PropPage::Ntfs:
                m_pageNtfs.SetPart(m_pPart);
                AddTab(m_pageNtfs, IDD_TAB_NTFS, t.pszTextKey);
                break;
            case uim::PropPage::FileSystem:
                m_pageFileSystem.SetPart(m_pPart);
                AddTab(m_pageFileSystem, IDD_TAB_FILESYSTEM, t.pszTextKey);
                break;
            case uim::PropPage::PartInMem:
                m_pagePartInMem.SetPart(m_pPart);
                AddTab(m_pagePartInMem, IDD_TAB_PARTINMEM, t.pszTextKey);
                break;
            default:
                break;
            }
        }
        m_tab.SetCurSel(0);
    }
    // Only the page of the selected tab shows (no status record is handed
    // over here: the dialog opened on the SMART tab made its own).
    for (size_t i = 0; i < m_tab.PageCount(); ++i)
        m_tab.Page(i)->ShowWindow(static_cast<int>(i) == m_tab.GetCurSel() ? SW_SHOW : SW_HIDE);
    SendPropertiesEvent(m_pDisk ? "disk" : "part", "");
    m_tab.SetFocus();
    return FALSE;
}

void CPropertiesDlg::SendClosingEvent()
{
    if (!m_pReport || m_pReport->nStatus == -1)
        return;
    SendPropertiesEvent("disk", uim::SmartReportLabel(m_pReport->nStatus, m_pReport->bDetailsOpened == 1));
}

void CPropertiesDlg::OnOK()
{
    SendClosingEvent();
    EndDialog(0);
}

void CPropertiesDlg::OnCancel()
{
    SendClosingEvent();
    EndDialog(0);
}

void CPropertiesDlg::OnCaptionButtonClick(int nId)
{
    if (nId != 5264) {
        EUI::CUIWndSkin::OnCaptionButtonClick(nId);
        return;
    }
    // Help: the SMART page's own help while the SMART tab shows; only web
    // addresses are opened, whatever the language file holds.
    const bool bSmart = m_pDisk && m_tab.GetCurSel() == 1;
    OpenUrlFromText(DlgText(bSmart ? L"2928" : L"2925"));
}

HBRUSH CPropertiesDlg::OnCtlColor(CDC* pDC, CWnd*, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brWhite.m_hObject);
    }
    return reinterpret_cast<HBRUSH>(Default());
}

void CPropertiesDlg::OnPaint()
{
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(0, rc.bottom - Scaled(54), rc.right, 1, RGB(0xE6, 0xEB, 0xF2));
}
