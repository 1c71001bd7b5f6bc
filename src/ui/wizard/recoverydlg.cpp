#include "ui/wizard/recoverydlg.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "services/accessor.h"
#include "services/gadata.h"
#include "ui/diskmap/diskpanel.h"
#include "ui/diskmap/diskpanelview.h"
#include "ui/skin/drawhelp.h"

namespace {

std::wstring Lang(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

} // namespace

std::wstring CRecoveryPage::Lang(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

// ---- The disk bar ----

void FillRecoveryDiskPanel(CDiskPanel* pPanel, IDisk* pDisk, bool bSelectVariant,
                           const std::vector<uim::FoundCopy>* pFound)
{
    if (!pPanel || !pDisk)
        return;
    pPanel->SelectDisk(pDisk->GetDiskIndex());
    pPanel->m_pDisk = pDisk;
    pPanel->m_nDiskNumber = pDisk->GetDiskIndex();
    pPanel->m_Head.m_nDiskNumber = pDisk->GetDiskIndex();
    pPanel->SetDiskSectors(pDisk->GetTotalSector());
    pPanel->RemoveAllParts();
    pPanel->m_bDynamic = pPanel->m_bGpt = pPanel->m_bOffline = 0;
    if (pDisk->IsDynamic())
        pPanel->m_bDynamic = 1;
    else if (pDisk->IsGpt())
        pPanel->m_bGpt = 1;
    else if (pDisk->IsOffline())
        pPanel->m_bOffline = 1;
    if (!bSelectVariant && (pDisk->IsDynamic() || pDisk->IsOffline())) {
        pPanel->Invalidate();
        return;
    }
    IPartMgr* pParts = pDisk->GetPartMgr();
    int nOrdinal = 0;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart(), ++nOrdinal) {
        PART_BLOCK_INFO info{};
        info.nDiskIndex = pDisk->GetDiskIndex();
        info.nPartIndex = nOrdinal;
        const wchar_t ch = p->GetDirveLetter();
        info.chLetter = ch ? ch : L'*';
        if (const wchar_t* pszLabel = p->GetLabel()) {
            std::wcsncpy(info.szLabel, pszLabel, 64);
            info.szLabel[64] = 0;
        }
        info.nTotalSectors = p->GetTotalSector();
        info.nUsedSectors = p->GetUsedSector();
        info.nEntrySectors = p->GetEntryTotalSector();
        info.bPrimary = p->IsPrimary();
        info.bBoot = p->IsBoot();
        info.bSystem = p->IsSystem();
        bool bUnalloc = false;
        MapFileSystemName(p->GetFileSystem(), info.szFsName, 64, &info.crFsColor, &bUnalloc);
        info.bUnallocated = bUnalloc;
        bool bMarked = false;
        if (pFound)
            for (const uim::FoundCopy& f : *pFound)
                bMarked |= static_cast<int64_t>(f.info.ullStart / 512) == p->GetStartSector();
        pPanel->AddPart(&info, bMarked);
    }
    pPanel->LayoutParts();
    pPanel->Invalidate();
}

// ---- The pages' common ground ----

CRecoveryPage::CRecoveryPage(UINT nId, CRecoveryPartitionDlg* pWizard) : CWizPage(nId, pWizard), m_pOwner(pWizard) {}

RecoveryWizardData* CRecoveryPage::Data() const
{
    return &m_pOwner->m_data;
}

IManager* CRecoveryPage::Manager() const
{
    return m_pOwner->Manager();
}

IDiskMgr* CRecoveryPage::Layout() const
{
    return m_pOwner->Layout();
}

BOOL CRecoveryPage::OnInitDialog()
{
    CWizPage::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    return TRUE;
}

void CRecoveryPage::OnHelp()
{
    OpenHelpText(this, Lang(L"1722"));
}

void CRecoveryPage::Place(int nId, int x, int y, int cx, int cy)
{
    if (HWND h = ::GetDlgItem(m_hWnd, nId))
        ::SetWindowPos(h, nullptr, Scaled(x), Scaled(y), Scaled(cx), Scaled(cy), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CRecoveryPage::SetNote(int nId, const wchar_t* pszKey)
{
    ::SetDlgItemTextW(m_hWnd, nId, pszKey ? Lang(pszKey).c_str() : L"");
}

void CRecoveryPage::DrawListFrame(CDC& dc, CWnd& list)
{
    // The list paints its inside (and its header, which a fill here would cover).
    DrawWizListFrame(dc, *this, list, false, true);
}

CDiskPanel* CRecoveryPage::MakePanel()
{
    auto* pPanel = new CDiskPanel;
    pPanel->SetInDialog(1);
    pPanel->SetNoLeftClick();
    pPanel->SetNoRightClick();
    pPanel->Create(this, IDC_RECOVERY_PANEL);
    pPanel->MoveWindow(ScaledRect(19, 202, 679, 282));
    return pPanel;
}

// ---- The disk page ----

BEGIN_MESSAGE_MAP(CReciveryPartDest, CRecoveryPage)
    ON_MESSAGE(uim::kMsgListSelChanged, OnDiskChosen)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CReciveryPartDest::CReciveryPartDest(CRecoveryPartitionDlg* pWizard) : CRecoveryPage(IDD_RECOVERY_DEST, pWizard) {}

CReciveryPartDest::~CReciveryPartDest()
{
    delete m_pPanel;
}

BOOL CReciveryPartDest::OnInitDialog()
{
    CRecoveryPage::OnInitDialog();
    m_strTitle = Lang(L"0553").c_str();
    m_strSubTitle = Lang(L"0554").c_str();
    m_list.Create(this, ScaledRect(20, 12, 678, 182), IDC_RECOVERY_LIST);
    m_pPanel = MakePanel();
    Place(1103, 20, 296, 658, 40);
    FillList();
    return TRUE;
}

void CReciveryPartDest::FillList()
{
    m_list.DeleteAllItems();
    m_list.AddItem({6, uim::kRowSpacer, -1, -1});
    IDiskMgr* pSet = Layout();
    for (IDisk* d = pSet ? pSet->GetFirstDisk() : nullptr; d; d = pSet->GetNextDisk()) {
        const int r = m_list.AddItem({35, uim::kRowNormal, d->GetDiskIndex(), -1});
        m_list.SetItem(r, 0, FormatCheckedKey(L"0239", "d", L"Disk %d", d->GetDiskIndex()));
        m_list.SetItem(r, 1, FormatSize(static_cast<int64_t>(d->GetBytesPerSector()) * d->GetTotalSector()));
        wchar_t szName[2048] = {};
        d->GetProductName(szName, 2048);
        m_list.SetItem(r, 2, szName);
    }
    m_list.RecalcLayout();
    m_list.SelectItem(0);
}

void CReciveryPartDest::OnSetActive()
{
    // Next stays off until a disk that can be searched is chosen.
    m_pWizard->EnableNext(m_pChosen != nullptr && ::GetWindowTextLengthW(::GetDlgItem(m_hWnd, 1103)) == 0);
}

LRESULT CReciveryPartDest::OnDiskChosen(WPARAM, LPARAM lParam)
{
    const int nDisk = static_cast<int>(lParam);
    IDiskMgr* pSet = Layout();
    IDisk* pDisk = pSet ? pSet->GetDisk(nDisk) : nullptr;
    if (!pDisk)
        return 0;
    int nPrimaries = 0;
    IPartMgr* pParts = pDisk->GetPartMgr();
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
        if (p->GetSystemId() != 0 && p->IsPrimary())
            ++nPrimaries;
    FillRecoveryDiskPanel(m_pPanel, pDisk, false, nullptr);
    m_pChosen = pDisk;
    const wchar_t* pszNote = uim::RecoveryDiskNote(pDisk->IsGpt() != 0, nPrimaries, pDisk->GetBytesPerSector(),
                                                   pDisk->GetTotalSector());
    SetNote(1103, pszNote);
    if (m_bActive)
        m_pWizard->EnableNext(pszNote == nullptr);
    return 0;
}

int CReciveryPartDest::OnWizardNext()
{
    Data()->pDisk = m_pChosen;
    if (!m_pChosen)
        return -1;
    if (m_pChosen->IsOffline()) {
        ::MessageBoxW(m_hWnd, Lang(L"0552").c_str(), Lang(L"1609").c_str(), MB_OK);
        return -1;
    }
    if (!m_pChosen->IsDynamic())
        return IDD_RECOVERY_METHOD;
    bool bHolds = false, bAnyHolds = false;
    IPartMgr* pParts = m_pChosen->GetPartMgr();
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
        bHolds |= p->IsSystem() || p->IsBoot();
    int nDynamic = 0;
    IManager* pMgr = Manager();
    IDiskMgr* pFirst = pMgr ? pMgr->GetFirst() : nullptr;
    for (IDisk* d = pFirst ? pFirst->GetFirstDisk() : nullptr; d; d = pFirst->GetNextDisk()) {
        nDynamic += d->IsDynamic() ? 1 : 0;
        IPartMgr* pm = d->GetPartMgr();
        for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart())
            bAnyHolds |= p->IsSystem() || p->IsBoot();
    }
    if (uim::DynamicDiskRefused(bHolds, bAnyHolds, nDynamic)) {
        ::MessageBoxW(m_hWnd, Lang(L"0739").c_str(), Lang(L"1609").c_str(), MB_OK);
        return -1;
    }
    return IDD_RECOVERY_METHOD;
}

void CReciveryPartDest::OnPaint()
{
    CPaintDC dc(this);
    DrawListFrame(dc, m_list);
}

// ---- The method page ----

BEGIN_MESSAGE_MAP(CRecoveryPartMethod, CRecoveryPage)
    ON_WM_PAINT()
    ON_BN_CLICKED(1095, OnChoice)
    ON_BN_CLICKED(1096, OnChoice)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CRecoveryPartMethod::CRecoveryPartMethod(CRecoveryPartitionDlg* pWizard) : CRecoveryPage(IDD_RECOVERY_METHOD, pWizard)
{
    m_brChosen.CreateSolidBrush(kWizPanelChosen);
    m_brOther.CreateSolidBrush(kWizPanelOther);
}

BOOL CRecoveryPartMethod::OnInitDialog()
{
    CRecoveryPage::OnInitDialog();
    m_strTitle = Lang(L"0570").c_str();
    m_strSubTitle = Lang(L"0571").c_str();
    // The panels are painted by the page; the group frames stay out of the way.
    ::ShowWindow(::GetDlgItem(m_hWnd, 1093), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, 1094), SW_HIDE);
    Place(1095, 66, 64, 560, 20);
    Place(1097, 86, 88, 548, 40);
    Place(1096, 66, 164, 560, 20);
    Place(1098, 86, 188, 548, 40);
    SetNote(1095, L"0572");
    SetNote(1096, L"0574");
    SetNote(1097, L"0573");
    SetNote(1098, L"0575");
    ::CheckRadioButton(m_hWnd, 1095, 1096, 1095);
    return TRUE;
}

void CRecoveryPartMethod::OnSetActive()
{
    m_pWizard->SetNextText(Lang(L"0481").c_str());
    m_pWizard->EnableNext(true);
}

void CRecoveryPartMethod::OnChoice()
{
    Invalidate();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CRecoveryPartMethod::OnPaint()
{
    CPaintDC dc(this);
    const bool bQuick = ::IsDlgButtonChecked(m_hWnd, 1095) == BST_CHECKED;
    dc.FillSolidRect(ScaledRect(50, 54, 650, 134), bQuick ? kWizPanelChosen : kWizPanelOther);
    dc.FillSolidRect(ScaledRect(50, 154, 650, 234), bQuick ? kWizPanelOther : kWizPanelChosen);
}

HBRUSH CRecoveryPartMethod::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    const int nId = pWnd ? ::GetDlgCtrlID(pWnd->m_hWnd) : 0;
    const bool bQuick = ::IsDlgButtonChecked(m_hWnd, 1095) == BST_CHECKED;
    if (nId == 1095 || nId == 1097 || nId == 1096 || nId == 1098) {
        pDC->SetBkMode(TRANSPARENT);
        const bool bChosen = (nId == 1095 || nId == 1097) == bQuick;
        return static_cast<HBRUSH>((bChosen ? m_brChosen : m_brOther).m_hObject);
    }
    return CRecoveryPage::OnCtlColor(pDC, pWnd, nCtlColor);
}

int CRecoveryPartMethod::OnWizardNext()
{
    const bool bQuick = ::IsDlgButtonChecked(m_hWnd, 1095) == BST_CHECKED;
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 8, bQuick ? "fast-search" : "full-search");
    Data()->nSearchMode = bQuick ? 0 : 1;
    return 0;
}

// ---- The wizard ----

BEGIN_MESSAGE_MAP(CRecoveryPartitionDlg, CWizDialog)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CRecoveryPartitionDlg::CRecoveryPartitionDlg(CWnd* pParent)
    : CWizDialog(IDD_RECOVERY_WIZARD, pParent), m_pageDest(this), m_pageMethod(this), m_pageFinish(this),
      m_pageSelect(this)
{
    AddPage(&m_pageDest, IDD_RECOVERY_DEST);
    AddPage(&m_pageMethod, IDD_RECOVERY_METHOD);
    AddPage(&m_pageSelect, IDD_RECOVERY_SELECT);
    AddPage(&m_pageFinish, IDD_RECOVERY_FINISH);
}

CRecoveryPartitionDlg::~CRecoveryPartitionDlg()
{
    // A search held after leaving its page backwards still refers to it.
    m_pageSelect.StopSearch();
}

IManager* CRecoveryPartitionDlg::Manager() const
{
    return m_pManager ? m_pManager : GetManager();
}

BOOL CRecoveryPartitionDlg::OnInitDialog()
{
    // Before the first page is made: every page works on this copy.
    IManager* pMgr = Manager();
    IDiskMgr* pLast = pMgr ? pMgr->GetLast() : nullptr;
    m_pLayout.reset(pLast ? pLast->Clone() : nullptr);
    CWizDialog::OnInitDialog();
    SetupStandardFrame(this);
    SetWindowText(Lang(L"0438").c_str());
    m_pWizardData = &m_data;
    return TRUE;
}

void CRecoveryPartitionDlg::OnCaptionButtonClick(int nId)
{
    if (nId == IDC_WIZ_CAPTION_HELP)
        OnHelpCmd();
}

void CRecoveryPartitionDlg::OnDestroy()
{
    m_pageSelect.StopSearch();
    CWizDialog::OnDestroy();
}
