#include "ui/opdlg/wipedlg.h"

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/ops/operation.h"
#include "engine/winsvc/sys.h"
#include "services/accessor.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/sizebarmodel.h"

IMPLEMENT_DYNAMIC(CWipePlanDlg, COpDialog)
IMPLEMENT_DYNAMIC(CWipeDlgBase, CWipePlanDlg)
IMPLEMENT_DYNAMIC(CNewWipePartitionDlg, CWipeDlgBase)
IMPLEMENT_DYNAMIC(CNewWipeDiskDlg, CWipeDlgBase)

BEGIN_MESSAGE_MAP(CWipeDlgBase, CWipePlanDlg)
    ON_BN_CLICKED(IDOK, OnBnClickedOkWipe)
    ON_BN_CLICKED(IDC_WIPE_ZEROS, OnMethodClicked)
    ON_BN_CLICKED(IDC_WIPE_RANDOM, OnMethodClicked)
    ON_BN_CLICKED(IDC_WIPE_DOD, OnMethodClicked)
    ON_BN_CLICKED(IDC_WIPE_GUTMANN, OnMethodClicked)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CNewWipePartitionDlg, CWipeDlgBase)
    ON_BN_CLICKED(IDC_WIPE_DELETE_ONLY, OnOptionClicked)
    ON_BN_CLICKED(IDC_WIPE_THEN_DELETE, OnOptionClicked)
END_MESSAGE_MAP()

namespace {

constexpr int kWipeMethodIds[] = {IDC_WIPE_ZEROS, IDC_WIPE_RANDOM, IDC_WIPE_DOD, IDC_WIPE_GUTMANN};
constexpr COLORREF kWipeLineColor = RGB(0xE6, 0xEB, 0xF2);

OpDialogLook WipeLook(UINT nTemplate, int cy, const wchar_t* pszCaption, const wchar_t* pszHeader,
                      const wchar_t* pszWeb)
{
    OpDialogLook look;
    look.nTemplate = nTemplate;
    look.cx = 500;
    look.cy = cy;
    look.pszCaptionKey = pszCaption;
    look.pszHeaderKey = pszHeader;
    look.nHeaderIcon = 188;
    look.pszWebKey = pszWeb;
    return look;
}

// Where the controls sit, at 96 DPI (client pixels); y is moved down by the
// delete dialog's two option radios.
constexpr OpDlgSpot kWipeSpots[] = {
    {IDC_WIPE_TARGET, 24, 74, 450, 16},
    {IDC_WIPE_METHOD_TEXT, 24, 104, 450, 16},
    {IDC_WIPE_ZEROS, 40, 126, 240, 18},
    {IDC_WIPE_RANDOM, 40, 148, 240, 18},
    {IDC_WIPE_DOD, 40, 170, 240, 18},
    {IDC_WIPE_GUTMANN, 40, 192, 240, 18},
    {IDC_WIPE_PASS_TEXT, 290, 171, 70, 16},
    {IDC_WIPE_PASSES, 364, 168, 60, 200},
};

} // namespace

void CWipePlanDlg::QueuePlan(const uim::WipeChoice& c)
{
    m_strRefusal.clear();
    const uim::WipePlan plan = uim::PlanWipe(c, uim::ReadWipeFacts(m_pDisk, c, GetObjectSys()->IsWinPE() != 0));
    if (!plan.strRefusal.empty()) {
        // Nothing of this request may be queued.
        m_strRefusal = plan.strRefusal;
        Message(OpDlgText(plan.strRefusal.c_str()), MB_OK | MB_ICONERROR);
        if (!plan.bRetry)
            EndDialog(-1);
        return;
    }
    for (const std::wstring& strKey : plan.vecQuestions)
        if (Message(OpDlgText(strKey.c_str()), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;     // the dialog stays open with every choice as it was
    IOperation* pOperation = Operation();
    if (pOperation && m_pPendingList)
        m_bQueued = uim::RunWipePlan(*pOperation, *m_pPendingList, plan);
    OnOK();
}

CWipeDlgBase::CWipeDlgBase(const OpDialogLook& look, bool bWholeDisk, CWnd* pParent)
    : CWipePlanDlg(look, pParent), m_bWholeDisk(bWholeDisk)
{
}

void CWipeDlgBase::SetTarget(IDisk* pDisk, IPart* pPart, CPendingOpList* pList)
{
    COpDialog::SetTarget(pDisk, pPart, pList);
    m_nStart = pPart ? pPart->GetStartSector() : 0;
    m_bUnallocated = !m_bWholeDisk && pPart && FsIsFree(pPart->GetFileSystem());
    if (m_bUnallocated)
        m_look.pszHeaderKey = L"1387";
    // The wipe dialog is titled by what it wipes: the disk, a partition
    // (which is deleted after the wipe) or free space.
    if (m_look.nTemplate == IDD_WIPE_DISK_DLG && !m_bWholeDisk)
        m_look.pszCaptionKey = m_bUnallocated ? L"0069" : L"0071";
}

int CWipeDlgBase::CheckedMethod() const
{
    for (int i = 0; i < 4; ++i)
        if (::SendDlgItemMessageW(m_hWnd, kWipeMethodIds[i], BM_GETCHECK, 0, 0) == BST_CHECKED)
            return i;
    return 0;
}

std::wstring CWipeDlgBase::TargetText() const
{
    const int nDisk = m_pDisk ? m_pDisk->GetDiskIndex() : 0;
    if (m_bWholeDisk)
        return OpDlgText(L"1386") + L" " + OpDlgText(L"0398") + L" " + std::to_wstring(nDisk);
    const wchar_t ch = m_pPart ? m_pPart->GetDirveLetter() : L'*';
    if (ch && ch != L'*')
        return OpDlgText(L"1382") + L" " + std::wstring(1, ch) + L":";
    // Without a letter: the region's place on its disk, counted from 1.
    int nPlace = 0;
    IPartMgr* pParts = m_pDisk ? m_pDisk->GetPartMgr() : nullptr;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
        ++nPlace;
        if (p->GetStartSector() == m_nStart)
            break;
    }
    return OpDlgText(L"1382") + L" " + OpDlgText(L"1388") + L" (" + OpDlgText(L"0398") + L" " + std::to_wstring(nDisk) +
           L", " + OpDlgText(L"0390") + L" " + std::to_wstring(nPlace) + L")";
}

BOOL CWipeDlgBase::InitControls()
{
    const int dy = ::GetDlgItem(m_hWnd, IDC_WIPE_DELETE_ONLY) ? 48 : 0;
    for (const OpDlgSpot& s : kWipeSpots)
        PlaceSpot({s.nId, s.x, s.nId == IDC_WIPE_TARGET ? s.y : s.y + dy, s.cx, s.cy});
    SetDlgItemText(IDC_WIPE_METHOD_TEXT, OpDlgText(L"1395").c_str());
    SetDlgItemText(IDC_WIPE_PASS_TEXT, OpDlgText(L"1393").c_str());
    const wchar_t* pszMethods[] = {L"1390", L"1396", L"1397", L"1398"};
    for (int i = 0; i < 4; ++i)
        SetDlgItemText(kWipeMethodIds[i], OpDlgText(pszMethods[i]).c_str());
    SetDlgItemText(IDC_WIPE_TARGET, TargetText().c_str());
    HWND hPasses = ::GetDlgItem(m_hWnd, IDC_WIPE_PASSES);
    for (int n = 1; n <= 7; ++n)
        ::SendMessageW(hPasses, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(n).c_str()));
    ::SendMessageW(hPasses, CB_SETCURSEL, 0, 0);
    ::CheckRadioButton(m_hWnd, IDC_WIPE_ZEROS, IDC_WIPE_GUTMANN, IDC_WIPE_ZEROS);
    OnMethodClicked();
    InitOwnControls();
    return TRUE;
}

void CWipeDlgBase::OnMethodClicked()
{
    // The pass list belongs to the DoD method only.
    const bool bDoD = ::SendDlgItemMessageW(m_hWnd, IDC_WIPE_DOD, BM_GETCHECK, 0, 0) == BST_CHECKED;
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WIPE_PASS_TEXT), bDoD ? SW_SHOW : SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WIPE_PASSES), bDoD ? SW_SHOW : SW_HIDE);
}

void CWipeDlgBase::OnBnClickedOkWipe()
{
    uim::WipeChoice c;
    c.nDisk = m_pDisk ? m_pDisk->GetDiskIndex() : 0;
    c.nStart = m_bWholeDisk ? 0 : m_nStart;
    c.bWholeDisk = m_bWholeDisk;
    c.bUnallocated = m_bUnallocated;
    c.nMethodRadio = CheckedMethod();
    c.nPassItem = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_WIPE_PASSES, CB_GETCURSEL, 0, 0));
    FillChoice(c);
    QueuePlan(c);
}

void CWipeDlgBase::PaintBody(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    const int y = rc.Height() - OpDlgScaled(54, m_nDpi);
    const RECT rcLine = {0, y, rc.Width(), y + 1};
    EUI::CUIPaint().DrawRect(pDC->m_hDC, &rcLine, kWipeLineColor, 1);
}

// ---- delete, optionally after a wipe ----

CNewWipePartitionDlg::CNewWipePartitionDlg(bool bWholeDisk, CWnd* pParent)
    : CWipeDlgBase(WipeLook(IDD_WIPE_PART_DLG, 360, bWholeDisk ? L"0067" : L"0049", bWholeDisk ? L"1389" : L"1381",
                            bWholeDisk ? L"1728" : L"1734"),
                   bWholeDisk, pParent)
{
}

void CNewWipePartitionDlg::InitOwnControls()
{
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_WIPE_DELETE_ONLY), nullptr, OpDlgScaled(24, m_nDpi),
                   OpDlgScaled(100, m_nDpi), OpDlgScaled(450, m_nDpi), OpDlgScaled(18, m_nDpi), SWP_NOZORDER);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_WIPE_THEN_DELETE), nullptr, OpDlgScaled(24, m_nDpi),
                   OpDlgScaled(122, m_nDpi), OpDlgScaled(450, m_nDpi), OpDlgScaled(18, m_nDpi), SWP_NOZORDER);
    SetDlgItemText(IDC_WIPE_DELETE_ONLY, OpDlgText(m_bWholeDisk ? L"0148" : L"1383").c_str());
    SetDlgItemText(IDC_WIPE_THEN_DELETE, OpDlgText(m_bWholeDisk ? L"0149" : L"1384").c_str());
    ::CheckRadioButton(m_hWnd, IDC_WIPE_DELETE_ONLY, IDC_WIPE_THEN_DELETE, IDC_WIPE_DELETE_ONLY);
    OnOptionClicked();
}

void CNewWipePartitionDlg::OnOptionClicked()
{
    const bool bWipe = ::SendDlgItemMessageW(m_hWnd, IDC_WIPE_THEN_DELETE, BM_GETCHECK, 0, 0) == BST_CHECKED;
    for (int nId : kWipeMethodIds)
        ::EnableWindow(::GetDlgItem(m_hWnd, nId), bWipe);
}

void CNewWipePartitionDlg::FillChoice(uim::WipeChoice& c) const
{
    c.dialog = uim::WipeDialog::Delete;
    c.bUnallocated = false;
    c.bWipe = ::SendDlgItemMessageW(m_hWnd, IDC_WIPE_THEN_DELETE, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// ---- wipe ----

CNewWipeDiskDlg::CNewWipeDiskDlg(bool bWholeDisk, CWnd* pParent)
    : CWipeDlgBase(WipeLook(IDD_WIPE_DISK_DLG, 340, L"0070", bWholeDisk ? L"1389" : L"1381",
                            bWholeDisk ? L"1726" : L"1737"),
                   bWholeDisk, pParent)
{
}

void CNewWipeDiskDlg::FillChoice(uim::WipeChoice& c) const
{
    c.dialog = uim::WipeDialog::Wipe;
    c.nWipePartFlag = 1;
}
