/*
 * Lets the user pick a disk from a list and then a partition from a map of that disk, and writes
 * the partition's drive letter into the window that opened the dialog. Messages from the two child
 * controls drive it: choosing a disk refills the map, and choosing a partition stores a disk and
 * partition index. OnOK looks the pair up in the current layout and checks the partition before it
 * accepts. The choice is -1 for both indexes while nothing is picked.
 */
#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "ui/diskmap/diskpanel.h"
#include "ui/disklist/mylistctrl.h"
#include "ui/skin/drawhelp.h"
#include "ui/wizard/recoverydlg.h"
#include "ui/wtg/wtgdlgs.h"
#include "uimodel/diskmapmodel.h"
#include "uimodel/listmodel.h"

namespace {

// Control whose lower edge sets the height of the white band in OnPaint.
constexpr int kSelectHeaderFrame = 1004;

// Returns the partition at a zero-based position in the manager's own order, or null if the disk
// is missing or the index lies past the end. GetNextPart takes no position, so the manager keeps
// the place and the walk must not be mixed with another one on the same disk.
IPart* PartAt(IDisk* pDisk, int nIndex)
{
    IPartMgr* pParts = pDisk ? pDisk->GetPartMgr() : nullptr;
    int i = 0;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart(), ++i) {
        if (i == nIndex)
            return p;
    }
    return nullptr;
}

}  // namespace

IMPLEMENT_DYNAMIC(CWtgSelectDeviceDlg, CDialog)

BEGIN_MESSAGE_MAP(CWtgSelectDeviceDlg, CDialog)
    ON_MESSAGE(uim::kMsgListSelChanged, OnDiskSelected)
    ON_MESSAGE(uim::kMsgMapPartSelected, OnPartSelected)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CWtgSelectDeviceDlg::CWtgSelectDeviceDlg(CWnd* pParent)
    : CDialog(IDD_WTG_SELECT_DEVICE, pParent), m_hTarget(pParent ? pParent->m_hWnd : nullptr)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

CWtgSelectDeviceDlg::~CWtgSelectDeviceDlg()
{
    // OnInitDialog creates both controls with new, and this object owns them.
    delete m_pPanel;
    delete m_pList;
}

// A manager set on the dialog takes precedence over the global one. Callers fetch the layout anew
// for each action and treat null as having no disks.
IDiskMgr* CWtgSelectDeviceDlg::Layout() const
{
    IManager* pMgr = m_pManager ? m_pManager : GetManager();
    return pMgr ? pMgr->GetLast() : nullptr;
}

BOOL CWtgSelectDeviceDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetWindowText(WtgText(L"0800").c_str());
    ::SetDlgItemTextW(m_hWnd, IDOK, WtgText(L"0827").c_str());
    ::SetDlgItemTextW(m_hWnd, IDCANCEL, WtgText(L"0805").c_str());
    // Negative means no choice, which OnOK refuses.
    m_nDisk = m_nPart = -1;

    CRect rc;
    GetClientRect(&rc);
    m_pPanel = new CDiskPanel;
    m_pPanel->SetInDialog(1);
    m_pPanel->Create(this, IDC_WTG_DISK_PANEL);
    // In unscaled units the map reaches from 49 to 149 and the list starts at 152, which leaves a
    // gap of 3; the list stops 62 above the lower edge to leave room for the buttons.
    m_pPanel->MoveWindow(CRect(rc.left + Scaled(4), rc.top + Scaled(49), rc.right - Scaled(4), rc.top + Scaled(149)));
    m_pList = new CMyListCtrl;
    m_pList->Create(this, CRect(rc.left + Scaled(8), rc.top + Scaled(152), rc.right - Scaled(8), rc.bottom - Scaled(62)),
                    IDC_WTG_DISK_LIST);
    // Lets the Tab key reach the list.
    m_pList->ModifyStyle(0, WS_TABSTOP);
    // With no disk there is nothing to choose, so the user is told and the dialog ends before it
    // is used.
    if (FillDiskList() == 0) {
        ::MessageBoxW(m_hWnd, WtgText(L"0830").c_str(), WtgText(L"0809").c_str(), MB_OK);
        EndDialog(IDCANCEL);
    }
    return TRUE;
}

int CWtgSelectDeviceDlg::FillDiskList()
{
    m_pList->DeleteAllItems();
    // The spacer belongs to no disk, hence -1, and is not counted, so the return value is the
    // number of disks and 0 means none.
    m_pList->AddItem({10, uim::kRowSpacer, -1, -1});
    int nDisks = 0;
    IDiskMgr* pSet = Layout();
    for (IDisk* d = pSet ? pSet->GetFirstDisk() : nullptr; d; d = pSet->GetNextDisk()) {
        const int r = m_pList->AddItem({35, uim::kRowNormal, d->GetDiskIndex(), -1});
        m_pList->SetItem(r, 0, FormatCheckedKey(L"0239", "d", L"Disk %d", d->GetDiskIndex()));
        // Both factors are widened before the multiplication: 512 bytes times 976773168 sectors is
        // 500107862016, far beyond 32 bits.
        m_pList->SetItem(r, 1, uim::WtgDiskSizeText(static_cast<uint64_t>(d->GetBytesPerSector()) *
                                                    static_cast<uint64_t>(d->GetTotalSector())));
        wchar_t szName[2048] = {};
        d->GetProductName(szName, 2048);
        m_pList->SetItem(r, 2, szName);
        ++nDisks;
    }
    m_pList->RecalcLayout();
    m_pList->Invalidate();
    m_pList->SelectItem(0);
    return nDisks;
}

// Shows the partitions of the disk whose index comes in lParam. An unknown disk changes nothing.
// The stored choice is dropped only if the disk differs from the one shown, so selecting the same
// row again keeps it.
LRESULT CWtgSelectDeviceDlg::OnDiskSelected(WPARAM, LPARAM lParam)
{
    IDiskMgr* pSet = Layout();
    IDisk* pDisk = pSet ? pSet->GetDisk(static_cast<int>(lParam)) : nullptr;
    if (!pDisk)
        return 0;
    // Another disk's partition is no longer the choice.
    if (m_pShown != pDisk)
        m_nDisk = m_nPart = -1;
    FillRecoveryDiskPanel(m_pPanel, pDisk, false, nullptr);
    m_pShown = pDisk;
    return 0;
}

LRESULT CWtgSelectDeviceDlg::OnPartSelected(WPARAM, LPARAM lParam)
{
    // One packed value carries both indexes, so they are replaced together and stay a matching
    // pair.
    m_nDisk = uim::UnpackDisk(static_cast<int64_t>(lParam));
    m_nPart = uim::UnpackPart(static_cast<int64_t>(lParam));
    return 0;
}

void CWtgSelectDeviceDlg::OnOK()
{
    if (m_nDisk < 0 || m_nPart < 0) {
        ::MessageBoxW(m_hWnd, WtgText(L"0828").c_str(), WtgText(L"0809").c_str(), MB_OK);
        return;
    }
    IDiskMgr* pSet = Layout();
    IDisk* pDisk = pSet ? pSet->GetDisk(m_nDisk) : nullptr;
    IPart* pPart = PartAt(pDisk, m_nPart);
    const PartInfo* pInfo = pPart ? pPart->GetPartInfo() : nullptr;
    // Also covers a missing disk or partition, for instance after the layout has changed; past
    // this point pDisk is known not to be null.
    if (!pInfo)
        return;
    uim::WtgPartFacts facts;
    facts.chLetter = pInfo->chLetter;
    facts.nTotalSector = pInfo->nTotalSector;
    facts.bPrimary = pInfo->bPrimary != 0;
    // The check answers with the key of the message to show, and an empty key means the partition
    // is accepted. After a refusal the dialog stays open for another choice.
    const std::wstring strKey = uim::CheckWtgSelectedPart(&facts, pDisk->GetBytesPerSector());
    if (!strKey.empty()) {
        ::MessageBoxW(m_hWnd, WtgText(strKey.c_str()).c_str(), WtgText(L"0809").c_str(), MB_OK);
        return;
    }
    // Letter 'E' becomes "E:". A zero or '*' gives an empty string, which is then also what the
    // opener's field receives.
    m_strDrive = facts.chLetter && facts.chLetter != L'*' ? std::wstring(1, facts.chLetter) + L":" : std::wstring();
    if (m_hTarget)
        ::SetDlgItemTextW(m_hTarget, IDC_WTG_DRIVE_TEXT, m_strDrive.c_str());
    EndDialog(IDOK);
}

HBRUSH CWtgSelectDeviceDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hWhite = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hWhite;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CWtgSelectDeviceDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    // Used if the frame control is missing; otherwise the band ends 2 pixels above the frame's
    // lower edge.
    int cyHeader = Scaled(46);
    if (HWND hFrame = ::GetDlgItem(m_hWnd, kSelectHeaderFrame)) {
        RECT rcFrame;
        ::GetWindowRect(hFrame, &rcFrame);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rcFrame), 2);
        cyHeader = rcFrame.bottom - 2;
    }
    dc.FillSolidRect(0, 0, rc.Width(), cyHeader, RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    // The band is split in half: at a height of 46 the title is centred in 0 to 23 and the second
    // line starts at 23.
    RECT rcTitle = {Scaled(12), 0, rc.right - Scaled(12), cyHeader / 2};
    DrawLangText(&dc, &rcTitle, RGB(0, 0, 0), CString(WtgText(L"0843").c_str()), LangTextHeightAt(m_nDpi), TRUE,
                 DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    RECT rcSub = {Scaled(26), cyHeader / 2, rc.right - Scaled(12), cyHeader};
    DrawLangText(&dc, &rcSub, RGB(0, 0, 0), CString(WtgText(L"0828").c_str()), LangTextHeightAt(m_nDpi), FALSE,
                 DT_SINGLELINE | DT_NOPREFIX);
}
