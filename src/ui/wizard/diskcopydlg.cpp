// The disk copy wizard: method, source disk, destination disk, the layout
// of the copy (quick copy only) and the summary that queues it. Every plan
// is made in a private copy of the current layout; pSrcDisk and pDesDisk
// always name disks of the current layout, pLayoutDisk the planned disk
// in the copy of the page that planned it last.
#include <algorithm>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/exec/mgrhelp.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/ops/optclone.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "services/accessor.h"
#include "services/envtest.h"
#include "ui/diskmap/diskpanel.h"
#include "ui/wizard/copywizards.h"
#include "ui/wizard/recoverydlg.h"
#include "uimodel/diskmapmodel.h"
#include "uimodel/optfront.h"

namespace {

IDisk* DiskOf(IDiskMgr* pSet, int nDisk)
{
    return pSet && nDisk >= 0 ? pSet->GetDisk(nDisk) : nullptr;
}

std::vector<IPart*> PartsOf(IDisk* pDisk)
{
    std::vector<IPart*> v;
    IPartMgr* pm = pDisk ? pDisk->GetPartMgr() : nullptr;
    for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart())
        v.push_back(p);
    return v;
}

std::vector<uim::CopyPartFacts> FactsOf(IDisk* pDisk)
{
    std::vector<uim::CopyPartFacts> v;
    for (IPart* p : PartsOf(pDisk))
        v.push_back(uim::ReadCopyPart(p));
    return v;
}

std::vector<uim::PairPart> PairsOf(IDisk* pDisk)
{
    std::vector<uim::PairPart> v;
    for (IPart* p : PartsOf(pDisk))
        v.push_back(uim::ReadPairPart(p));
    return v;
}

bool HoldsSystemOrBoot(IDisk* pDisk)
{
    for (IPart* p : PartsOf(pDisk))
        if (p->IsSystem() || p->IsBoot())
            return true;
    return false;
}

bool HoldsSystem(IDisk* pDisk)
{
    for (IPart* p : PartsOf(pDisk))
        if (p->IsSystem())
            return true;
    return false;
}

bool HoldsRealPart(IDisk* pDisk)
{
    for (IPart* p : PartsOf(pDisk))
        if (p->GetSystemId() != 0)
            return true;
    return false;
}

// One entry, and that one unallocated: nothing to copy but sectors.
bool IsEmptyDisk(IDisk* pDisk)
{
    const std::vector<IPart*> v = PartsOf(pDisk);
    return v.size() == 1 && v[0]->GetSystemId() == 0;
}

// The disks whose queued copies take a system disk's partitions: they are
// overwritten by a system and cannot be the destination of another copy.
std::vector<int> QueuedSystemCopyTargets(IOperation* pOp)
{
    std::vector<int> v;
    for (int i = 0; pOp && i < pOp->GetCount(); ++i) {
        const OperationRecord* r = pOp->GetRecord(i);
        if (!r || uim::OptFrontOf(r->Type).eDiskList != uim::DiskList_DiskCopyDest || !r->Snapshot)
            continue;
        if (HoldsSystemOrBoot(r->Snapshot->GetDisk(r->DiskIndex)))
            v.push_back(r->DestDiskIndex);
    }
    return v;
}

} // namespace

void AssignPlannedLetters(IDisk* pPlanned, IDiskMgr* pSet)
{
    if (!pSet)
        return;
    for (IPart* p : PartsOf(pPlanned)) {
        if (p->GetSystemId() == 0 || !FsTakesLetter(p->GetFileSystem()) || p->IsHidden())
            continue;
        const wchar_t ch = pSet->GetFreeLetter();
        if (ch >= L'C' && ch <= L'Z') {
            pSet->SetLetterFree(ch, 0);
            p->SetDriveLetter(ch);
        } else {
            p->SetDriveLetter(L'*');
        }
    }
}

void ReleasePlannedLetters(IDisk* pPlanned, IDiskMgr* pSet)
{
    if (!pSet)
        return;
    for (IPart* p : PartsOf(pPlanned)) {
        const wchar_t ch = p->GetDirveLetter();
        if (p->GetSystemId() != 0 && ch >= L'A' && ch <= L'Z')
            pSet->SetLetterFree(ch, 1);
    }
}

// ---- The pages' common ground ----

CDiskCopyPage::CDiskCopyPage(UINT nId, CDiskCopyDlg* pWizard) : CCopyPage(nId, pWizard), m_pDlg(pWizard) {}

CDiskCopyPage::~CDiskCopyPage()
{
    delete m_pPanel;
}

DiskCopyWizardData* CDiskCopyPage::Data() const
{
    return &m_pDlg->m_data;
}

void CDiskCopyPage::OnHelp()
{
    OpenHelpText(this, Lang(L"1720"));
}

void CDiskCopyPage::MakeListAndPanel()
{
    m_list.Create(this, ScaledRect(20, 12, 678, 182), IDC_COPY_LIST);
    m_pPanel = MakePanel();
}

void CDiskCopyPage::FillDisks()
{
    m_list.DeleteAllItems();
    m_list.AddItem({6, uim::kRowSpacer, -1, -1});
    IDiskMgr* pSet = Current();
    for (IDisk* d = pSet ? pSet->GetFirstDisk() : nullptr; d; d = pSet->GetNextDisk()) {
        const int r = m_list.AddItem({35, uim::kRowNormal, d->GetDiskIndex(), -1});
        m_list.SetItem(r, 0, FormatCheckedKey(L"0239", "d", L"Disk %d", d->GetDiskIndex()));
        m_list.SetItem(r, 1, FormatSize(static_cast<int64_t>(d->GetBytesPerSector()) * d->GetTotalSector()));
        wchar_t szName[2048] = {};
        d->GetProductName(szName, 2048);
        m_list.SetItem(r, 2, szName);
    }
    m_list.RecalcLayout();
    m_list.Invalidate();
    m_list.SelectItem(0);
}

void CDiskCopyPage::ShowDisk(IDisk* pDisk)
{
    FillRecoveryDiskPanel(m_pPanel, pDisk, false, nullptr);
}

// 269: the method

BEGIN_MESSAGE_MAP(CDiskCopyMethod, CDiskCopyPage)
    ON_BN_CLICKED(1095, OnQuick)
    ON_BN_CLICKED(1096, OnSectors)
    ON_WM_CTLCOLOR()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CDiskCopyMethod::CDiskCopyMethod(CDiskCopyDlg* pWizard) : CDiskCopyPage(IDD_DISKCOPY_METHOD, pWizard) {}

BOOL CDiskCopyMethod::OnInitDialog()
{
    CDiskCopyPage::OnInitDialog();
    m_brChosen.CreateSolidBrush(kWizPanelChosen);
    m_brOther.CreateSolidBrush(kWizPanelOther);
    m_strTitle = Lang(L"0503").c_str();
    m_strSubTitle = Lang(L"0504").c_str();
    // The panels are painted by the page; the group frames stay out of the way.
    ::ShowWindow(::GetDlgItem(m_hWnd, 1093), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, 1094), SW_HIDE);
    Place(1101, 50, 22, 600, 22);
    PlaceMethodTexts();
    SetLine(1101, Lang(L"0505"));
    SetLine(1097, Lang(L"0506"));
    SetLine(1098, Lang(L"0507"));
    SetLine(1095, Lang(L"0508"));
    SetLine(1096, Lang(L"0509"));
    ::CheckRadioButton(m_hWnd, 1095, 1096, 1095);
    m_bQuickCopy = 1;
    if (m_pSrcDisk) {
        // Numbered as the disk lists number it.
        SetLine(1101, FormatCheckedKey(L"0510", "d", L"How do you want to copy disk %d?", m_pSrcDisk->GetDiskIndex()));
        if (IsEmptyDisk(m_pSrcDisk)) {
            ::CheckRadioButton(m_hWnd, 1095, 1096, 1096);
            ::EnableWindow(::GetDlgItem(m_hWnd, 1095), FALSE);
            ::EnableWindow(::GetDlgItem(m_hWnd, 1097), FALSE);
            m_bQuickCopy = 0;
        }
    }
    return TRUE;
}

void CDiskCopyMethod::OnQuick()
{
    m_bQuickCopy = 1;
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
}

void CDiskCopyMethod::OnSectors()
{
    m_bQuickCopy = 0;
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
}

HBRUSH CDiskCopyMethod::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    const int nId = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (nId == 1095 || nId == 1097 || nId == 1096 || nId == 1098) {
        pDC->SetBkMode(TRANSPARENT);
        const bool bFirst = nId == 1095 || nId == 1097;
        return (bFirst == (m_bQuickCopy != 0)) ? m_brChosen : m_brOther;
    }
    return CDiskCopyPage::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CDiskCopyMethod::OnPaint()
{
    CPaintDC dc(this);
    PaintMethodPanels(dc, m_bQuickCopy != 0);
}

int CDiskCopyMethod::OnWizardNext()
{
    DiskCopyWizardData* d = Data();
    d->bQuickCopy = m_bQuickCopy;
    if (m_pSrcDisk) {
        d->pSrcDisk = m_pSrcDisk;
        d->bSrcPreset = 1;
    } else {
        d->bSrcPreset = 0;
    }
    d->bKeepSize = 0;
    d->bOptimizeSsd = 0;
    return 0;
}

// 271: the source disk

BEGIN_MESSAGE_MAP(CDiskCopySrc, CDiskCopyPage)
    ON_MESSAGE(uim::kMsgListSelChanged, OnSelChanged)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CDiskCopySrc::CDiskCopySrc(CDiskCopyDlg* pWizard) : CDiskCopyPage(IDD_DISKCOPY_SRC, pWizard) {}

CDiskCopySrc::~CDiskCopySrc() = default;

BOOL CDiskCopySrc::OnInitDialog()
{
    CDiskCopyPage::OnInitDialog();
    m_strTitle = Lang(L"0513").c_str();
    m_strSubTitle = Lang(L"0514").c_str();
    Place(IDC_COPY_STATUS, 20, 294, 658, 40);
    SetLine(IDC_COPY_STATUS, Lang(L"0515"));
    m_pWizard->EnableNext(false);
    MakeListAndPanel();
    FillDisks();
    return TRUE;
}

void CDiskCopySrc::OnSetActive()
{
    m_list.SetFocus();
    // Back from a later page enables Next: the selection decides again.
    int nDisk = -1;
    m_list.GetSelectedDisk(&nDisk);
    if (nDisk >= 0)
        OnSelChanged(0, static_cast<LPARAM>(nDisk));
    else
        m_pWizard->EnableNext(false);
}

void CDiskCopySrc::OnHelp()
{
    OpenHelpTopic(this, "copydiskwizard.html");
}

LRESULT CDiskCopySrc::OnSelChanged(WPARAM, LPARAM lParam)
{
    IDisk* pDisk = DiskOf(Current(), static_cast<int>(static_cast<int32_t>(lParam)));
    if (!pDisk)
        return 0;
    ShowDisk(pDisk);
    const uim::CopyVerdict v = uim::EvaluateDiskCopySource(uim::ReadCopyDisk(pDisk));
    SetLine(IDC_COPY_STATUS, v.strText);
    m_pWizard->EnableNext(v.bNext);
    // A refused disk is no source, also for a Next that Back enabled again.
    Data()->pSrcDisk = v.bNext ? pDisk : nullptr;
    return 0;
}

int CDiskCopySrc::OnWizardNext()
{
    DiskCopyWizardData* d = Data();
    if (!d->pSrcDisk)
        return -1;
    if (IsEmptyDisk(d->pSrcDisk) && d->bQuickCopy) {
        Ask(Lang(L"0512"), MB_OK);
        d->bQuickCopy = 0;
    }
    return 0;
}

void CDiskCopySrc::OnPaint()
{
    CPaintDC dc(this);
    DrawFrameAround(dc, m_list);
}

// 270: the destination disk

BEGIN_MESSAGE_MAP(CDiskCopyDest, CDiskCopyPage)
    ON_MESSAGE(uim::kMsgListSelChanged, OnSelChanged)
    ON_BN_CLICKED(IDC_COPY_ALIGN, OnAlign)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CDiskCopyDest::CDiskCopyDest(CDiskCopyDlg* pWizard) : CDiskCopyPage(IDD_DISKCOPY_DEST, pWizard) {}

CDiskCopyDest::~CDiskCopyDest() = default;

BOOL CDiskCopyDest::OnInitDialog()
{
    CDiskCopyPage::OnInitDialog();
    m_strTitle = Lang(L"0489").c_str();
    m_strSubTitle = Lang(L"0490").c_str();
    Place(IDC_COPY_ALIGN, 20, 290, 658, 18);
    Place(IDC_COPY_STATUS, 20, 312, 658, 36);
    SetLine(IDC_COPY_ALIGN, Lang(L"0487"));
    SetLine(IDC_COPY_STATUS, Lang(L"0491"));
    m_pWizard->EnableNext(false);
    MakeListAndPanel();
    FillDisks();
    return TRUE;
}

void CDiskCopyDest::OnSetActive()
{
    DiskCopyWizardData* d = Data();
    if (!d->bQuickCopy)
        ::CheckDlgButton(m_hWnd, IDC_COPY_ALIGN, BST_UNCHECKED);
    m_pWizard->SetNextText(Lang(L"0481").c_str());
    m_list.SetFocus();
    const bool bShow = d->bQuickCopy && !(d->pSrcDisk && d->pSrcDisk->GetBytesPerSector() == 4096);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_COPY_ALIGN), bShow ? SW_SHOW : SW_HIDE);
    // The method or the source may have changed since the disk was judged.
    if (m_nLastDisk >= 0)
        Evaluate(m_nLastDisk);
    else
        m_pWizard->EnableNext(false);
}

LRESULT CDiskCopyDest::OnSelChanged(WPARAM, LPARAM lParam)
{
    Evaluate(static_cast<int>(static_cast<int32_t>(lParam)));
    return 0;
}

void CDiskCopyDest::Evaluate(int nDisk)
{
    DiskCopyWizardData* d = Data();
    m_nLastDisk = nDisk;
    IDisk* pDisk = DiskOf(Current(), nDisk);
    if (!pDisk)
        return;
    ShowDisk(pDisk);
    d->bDesSmaller = 0;
    d->pDesDisk = nullptr;
    IDisk* pSrc = d->pSrcDisk;
    if (!pSrc) {
        m_pWizard->EnableNext(false);
        return;
    }
    uim::DiskDestQuery q;
    q.src = uim::ReadCopyDisk(pSrc);
    q.srcParts = FactsOf(pSrc);
    q.disk = uim::ReadCopyDisk(pDisk);
    q.bIsSource = pDisk->GetDiskIndex() == pSrc->GetDiskIndex();
    const std::vector<int> vecTargets = QueuedSystemCopyTargets(Operation());
    q.bQueuedSystemTarget = std::find(vecTargets.begin(), vecTargets.end(), nDisk) != vecTargets.end();
    q.bHoldsSystemOrBoot = HoldsSystemOrBoot(pDisk);
    q.bQuickCopy = d->bQuickCopy != 0;
    q.bAlign = ::IsDlgButtonChecked(m_hWnd, IDC_COPY_ALIGN) == BST_CHECKED;
    const uim::DiskDestVerdict v = uim::EvaluateDiskCopyDest(q);
    SetLine(IDC_COPY_STATUS, v.strText);
    m_pWizard->EnableNext(v.bNext);
    if (v.bNext) {
        d->pDesDisk = pDisk;
        d->bDesSmaller = v.bDesSmaller ? 1 : 0;
    }
}

void CDiskCopyDest::OnAlign()
{
    if (m_nLastDisk >= 0)
        Evaluate(m_nLastDisk);
}

int CDiskCopyDest::OnWizardNext()
{
    DiskCopyWizardData* d = Data();
    if (!d->pDesDisk || !d->pSrcDisk)
        return -1;
    if (HoldsRealPart(d->pDesDisk) && Ask(Lang(L"0488"), MB_YESNO) != IDYES)
        return -1;
    if (::IsDlgButtonChecked(m_hWnd, IDC_COPY_ALIGN) == BST_CHECKED)
        d->bOptimizeSsd = 1;
    IDisk* pWillBe = d->pDesDisk;
    if (!d->bQuickCopy) {
        d->bOptimizeSsd = 0;
        IDiskMgr* pCur = Current();
        m_pLayout.reset(pCur ? pCur->Clone() : nullptr);
        IDisk* pPlanned = DiskOf(m_pLayout.get(), d->pDesDisk->GetDiskIndex());
        if (!pPlanned || !pPlanned->GetPartMgr())
            return -1;
        ReleasePlannedLetters(pPlanned, m_pLayout.get());
        if (!ClonePartLayout(pPlanned->GetPartMgr(), d->pSrcDisk->GetPartMgr(), CopyFit_Keep, 1)) {
            Ask(Lang(L"1230"), MB_OK);
            return -1;
        }
        AssignPlannedLetters(pPlanned, m_pLayout.get());
        d->pLayoutDisk = pPlanned;
        pWillBe = pPlanned;
    }
    if ((d->pSrcDisk->IsGpt() != 0) != (pWillBe->IsGpt() != 0))
        WarnAboutStyles(d->pSrcDisk);
    return 0;
}

void CDiskCopyDest::WarnAboutStyles(IDisk* pSrc)
{
    // A Windows whose store starts more than one system: the copy on the
    // other partition style starts one of them.
    IPart* pFirstSystem = nullptr;
    for (IPart* p : PartsOf(pSrc))
        if (!pFirstSystem && p->IsSystem())
            pFirstSystem = p;
    if (!pFirstSystem)
        return;
    std::vector<SystemBootPair> vecPairs;
    CMgrHelp::DumpSystemBoot(&vecPairs, Manager());
    const auto nBoots = std::count_if(vecPairs.begin(), vecPairs.end(), [pFirstSystem](const SystemBootPair& pr) {
        return pr.pSystem && pr.pSystem->GetDisk() == pFirstSystem->GetDisk() &&
               pr.pSystem->GetStartSector() == pFirstSystem->GetStartSector();
    });
    if (nBoots >= 2)
        Ask(Lang(L"1232"), MB_OK);
}

void CDiskCopyDest::OnPaint()
{
    CPaintDC dc(this);
    DrawFrameAround(dc, m_list);
}

// 272: the layout of the copy

BEGIN_MESSAGE_MAP(CDiskCopyAdjust, CDiskCopyPage)
    ON_BN_CLICKED(1105, OnKeepSizes)
    ON_BN_CLICKED(1106, OnFitDisk)
    ON_BN_CLICKED(1107, OnEditParts)
    ON_MESSAGE(uim::kMsgMapPartSelected, OnBlockChosen)
    ON_MESSAGE(uim::kMsgResizeBarEndDrag, OnBarEnd)
END_MESSAGE_MAP()

CDiskCopyAdjust::CDiskCopyAdjust(CDiskCopyDlg* pWizard) : CDiskCopyPage(IDD_DISKCOPY_ADJUST, pWizard) {}

CDiskCopyAdjust::~CDiskCopyAdjust() = default;

BOOL CDiskCopyAdjust::OnInitDialog()
{
    CDiskCopyPage::OnInitDialog();
    m_strTitle = Lang(L"0484").c_str();
    m_strSubTitle = Lang(L"0485").c_str();
    m_groupOptions.SubclassDlgItem(1104, this);
    m_groupLayout.SubclassDlgItem(1108, this);
    Place(1104, 19, 2, 660, 50);
    Place(1105, 34, 22, 190, 20);
    Place(1106, 228, 22, 215, 20);
    Place(1107, 446, 22, 228, 20);
    Place(1108, 19, 54, 660, 236);
    Place(IDC_COPY_STATUS, 20, 298, 658, 36);
    SetLine(1104, Lang(L"0480"));
    SetLine(1108, Lang(L"0476"));
    SetLine(1105, Lang(L"0477"));
    SetLine(1106, Lang(L"0478"));
    SetLine(1107, Lang(L"0479"));
    SetLine(IDC_COPY_STATUS, Lang(L"0486"));
    m_bar.SetOwner(this);
    m_bar.Create(L"", WS_CHILD, ScaledRect(32, 70, 667, 150), this, IDC_COPY_BAR);
    m_pPanel = MakePanel();
    return TRUE;
}

void CDiskCopyAdjust::OnSetActive()
{
    DiskCopyWizardData* d = Data();
    m_pWizard->SetNextText(Lang(L"0481").c_str());
    LeaveEditMode();
    m_pSelected = nullptr;
    m_pPlanned = nullptr;
    // The plan goes with the copy it was made in; Next names the new one.
    if (d->pLayoutDisk && d->bQuickCopy)
        d->pLayoutDisk = nullptr;
    IDiskMgr* pCur = Current();
    m_pLayout.reset(pCur ? pCur->Clone() : nullptr);
    m_pPlanned = d->pDesDisk ? DiskOf(m_pLayout.get(), d->pDesDisk->GetDiskIndex()) : nullptr;
    for (int n : {1105, 1106, 1107}) {
        ::CheckDlgButton(m_hWnd, n, BST_UNCHECKED);
        ::EnableWindow(::GetDlgItem(m_hWnd, n), TRUE);
    }
    bool bFitted = false;
    if (m_pPlanned && d->pSrcDisk) {
        if (d->bDesSmaller) {
            ::EnableWindow(::GetDlgItem(m_hWnd, 1105), FALSE);
            ::CheckDlgButton(m_hWnd, 1106, BST_CHECKED);
            d->bKeepSize = 0;
            bFitted = Fit(CopyFit_Shrink);
        } else {
            ::CheckDlgButton(m_hWnd, 1105, BST_CHECKED);
            d->bKeepSize = 1;
            bFitted = Fit(CopyFit_Keep);
        }
    }
    if (!bFitted) {
        // Back to the destination first: the message is about its disk.
        m_pWizard->PostMessage(WM_COMMAND, IDC_WIZ_BACK, 0);
        Ask(Lang(L"1230"), MB_OK);
        return;
    }
    AfterFit();
    m_pWizard->EnableNext(true);
}

bool CDiskCopyAdjust::Fit(int nFitType)
{
    DiskCopyWizardData* d = Data();
    if (!m_pPlanned || !d->pSrcDisk)
        return false;
    ReleasePlannedLetters(m_pPlanned, m_pLayout.get());
    return FitPartLayout(m_pPlanned->GetPartMgr(), d->pSrcDisk->GetPartMgr(), nFitType, 0) != 0;
}

void CDiskCopyAdjust::AfterFit()
{
    // The copies start no system of their own until the copy gives them
    // their marks; the marks they are to have stay.
    for (IPart* p : PartsOf(m_pPlanned)) {
        p->SetSystem(0);
        p->SetBoot(0);
    }
    AssignPlannedLetters(m_pPlanned, m_pLayout.get());
    ShowDisk(m_pPlanned);
}

void CDiskCopyAdjust::LeaveEditMode()
{
    m_bEditing = false;
    m_pSelected = nullptr;
    if (m_pPanel) {
        m_pPanel->SetKeepBlocksClickable(false);
        m_pPanel->DisableBlockClicks();
    }
    if (m_bar.m_hWnd)
        m_bar.ShowWindow(SW_HIDE);
}

void CDiskCopyAdjust::OnKeepSizes()
{
    LeaveEditMode();
    Data()->bKeepSize = 1;
    Fit(CopyFit_Keep);
    AfterFit();
}

void CDiskCopyAdjust::OnFitDisk()
{
    LeaveEditMode();
    DiskCopyWizardData* d = Data();
    d->bKeepSize = 0;
    const int nType = d->bDesSmaller ? CopyFit_Shrink : CopyFit_Spread;
    if (!Fit(nType) && nType == CopyFit_Spread)
        Ask(Lang(L"1228"), MB_OK);
    AfterFit();
}

void CDiskCopyAdjust::OnEditParts()
{
    if (!m_pPlanned)
        return;
    m_bEditing = true;
    if (m_pPanel) {
        m_pPanel->SetKeepBlocksClickable(true);
        m_pPanel->EnableBlockClicks();
    }
    if (!m_pSelected)
        for (IPart* p : PartsOf(m_pPlanned))
            if (p->GetSystemId() != 0) {
                m_pSelected = p;
                break;
            }
    Data()->bKeepSize = 0;
    BindBar();
    m_bar.ShowWindow(SW_SHOW);
}

void CDiskCopyAdjust::BindBar()
{
    if (!m_pSelected)
        return;
    const int32_t nFs = m_pSelected->GetFileSystem();
    // Only what its engine resizes is resized; the others move.
    m_bar.SetFixedEdges(!uim::CopyResizable(nFs));
    m_bar.SetFatRetype(FsIsFat(nFs) && !uim::CopyResizable(nFs));
    m_bar.SetPart(m_pSelected);
    m_bar.ClearDragKind();
    m_bar.Invalidate();
}

LRESULT CDiskCopyAdjust::OnBlockChosen(WPARAM, LPARAM lParam)
{
    if (!m_bEditing)
        return 0;
    const int nPart = uim::UnpackPart(static_cast<int64_t>(lParam));
    // The blocks are numbered by their place in the disk's list.
    const std::vector<IPart*> v = PartsOf(m_pPlanned);
    if (nPart < 0 || nPart >= static_cast<int>(v.size()) || v[size_t(nPart)]->GetSystemId() == 0)
        return 0;
    m_pSelected = v[size_t(nPart)];
    BindBar();
    return 0;
}

LRESULT CDiskCopyAdjust::OnBarEnd(WPARAM, LPARAM lParam)
{
    const auto* pInfo = reinterpret_cast<const ResizeBarInfo*>(lParam);
    if (!pInfo || !m_pSelected || !m_pPlanned)
        return 0;
    const int nKind = m_bar.GetDragKind();
    uim::DragEndQuery q;
    q.nOldStart = m_pSelected->GetStartSector();
    q.nOldTotal = m_pSelected->GetTotalSector();
    q.nStart = pInfo->nStart;
    q.nTotal = pInfo->nFsSectors;
    q.nEntry = pInfo->nEntrySectors;
    q.nFreeBefore = pInfo->nFreeBefore;
    q.nFreeAfter = pInfo->nFreeAfter;
    q.nMinStart = m_bar.GetMinStart();
    q.bMoved = nKind != 0;
    q.bLeftMoved = (nKind & 1) != 0;
    q.bRightMoved = (nKind & 2) != 0;
    const uim::CopyDiskFacts disk = uim::ReadCopyDisk(m_pPlanned);
    q.nTrack = disk.nSectorsPerTrack;
    q.nCylinder = disk.Cylinder();
    q.nDiskTotal = disk.nTotal;
    q.nBytesPerSector = disk.nBytesPerSector;
    const uim::DragEndResult r = uim::DiskCopyDragEnd(q);
    m_bar.ClearDragKind();
    if (!r.bChanged)
        return 0;
    m_pSelected->SetStartSector(r.nStart);
    m_pSelected->SetTotalSector(r.nTotal);
    m_pSelected->SetEntryTotalSector(r.nEntry);
    m_pPlanned->GetPartMgr()->RefreshUnallocated(0);
    ShowDisk(m_pPlanned);
    if (m_pPanel) {
        m_pPanel->SetKeepBlocksClickable(true);
        m_pPanel->EnableBlockClicks();
    }
    BindBar();
    return 0;
}

int CDiskCopyAdjust::OnWizardNext()
{
    DiskCopyWizardData* d = Data();
    if (!m_pPlanned || !d->pSrcDisk)
        return -1;
    d->pLayoutDisk = m_pPlanned;
    if (!d->bKeepSize) {
        const std::vector<uim::CopyPartFacts> plan = FactsOf(m_pPlanned);
        const int i = uim::FirstBelowFitMinimum(plan);
        if (i >= 0) {
            Ask(FormatCheckedKey(L"0483", "c", L"Partition %c: is too small for its file system.", plan[size_t(i)].chLetter),
                MB_OK);
            return -1;
        }
    }
    if ((d->pSrcDisk->IsGpt() != 0) == (m_pPlanned->IsGpt() != 0))
        return 0;
    // A 32-bit Windows starts from one partition style only.
    const bool bSystem = HoldsSystem(d->pSrcDisk);
    bool bAsk = false;
    if (GetObjectSys()->IsWinPE()) {
        IPart* pBoot = nullptr;
        for (IPart* p : PartsOf(d->pSrcDisk))
            if (p->IsBoot())
                pBoot = p;
        bAsk = pBoot && bSystem && !IsPart64BitWindows(pBoot);
    } else {
        bAsk = bSystem && !IsOs64Bit();
    }
    if (bAsk && Ask(Lang(L"1231"), MB_OKCANCEL) != IDOK)
        return -1;
    return 0;
}

// 273: the summary, which queues

CDiskCopyFinish::CDiskCopyFinish(CDiskCopyDlg* pWizard) : CDiskCopyPage(IDD_DISKCOPY_FINISH, pWizard) {}

BOOL CDiskCopyFinish::OnInitDialog()
{
    CDiskCopyPage::OnInitDialog();
    Place(1109, 20, 24, 658, 80);
    Place(1305, 20, 300, 658, 36);
    SetLine(1305, Lang(L"1235"));
    return TRUE;
}

void CDiskCopyFinish::OnSetActive()
{
    DiskCopyWizardData* d = Data();
    m_pWizard->SetNextText(Lang(L"0498").c_str());
    m_pWizard->EnableNext(true);
    if (HoldsSystemOrBoot(d->pSrcDisk)) {
        SetLine(1109, Lang(L"0502"));
        m_strTitle = Lang(L"0499").c_str();
        m_strSubTitle = Lang(L"0500").c_str();
    } else {
        m_strTitle = Lang(L"0436").c_str();
        m_strSubTitle = Lang(L"0794").c_str();
        const bool bGptBySectors = d->pSrcDisk && d->pSrcDisk->IsGpt() && !d->bQuickCopy;
        SetLine(1109, bGptBySectors ? Lang(L"0793") : std::wstring());
    }
    // The header was painted with the page before it knew its title.
    m_pWizard->Invalidate();
}

int CDiskCopyFinish::OnWizardNext()
{
    DiskCopyWizardData* d = Data();
    if (!d->pSrcDisk || !d->pLayoutDisk)
        return -1;
    uim::DiskCopyHead head;
    head.nSrcDisk = d->pSrcDisk->GetDiskIndex();
    head.nDestDisk = d->pLayoutDisk->GetDiskIndex();
    head.bSectorBySector = !d->bQuickCopy;
    head.bKeepSize = d->bKeepSize != 0;
    head.bOptimizeSsd = d->bOptimizeSsd != 0;
    const std::unique_ptr<DiskCopyRequest> pReq = uim::BuildDiskCopyRequest(
        head, PairsOf(d->pSrcDisk), d->pSrcDisk->IsGpt() != 0, PairsOf(d->pLayoutDisk), d->pLayoutDisk->IsGpt() != 0);
    IOperation* pOp = Operation();
    PendingOpRecord rec{};
    if (!pReq || !uim::MakeDiskCopyRecord(*pReq, &rec) || !pOp || !pOp->CopyDisk(pReq.get())) {
        // Refused: said so, and the wizard stays with its plan.
        const wchar_t* pszWhy = pReq && pOp ? pOp->GetLastText() : nullptr;
        std::wstring strText = Lang(L"1236");
        if (pszWhy && *pszWhy)
            strText += L"\n\n" + std::wstring(pszWhy);
        GetObjectLog()->Write("%s: CopyDisk failed.", ZX_LOC);
        Ask(strText, MB_OK);
        return -1;
    }
    if (m_pPendingList)
        m_pPendingList->Push(rec);
    // Only a copy that was queued is told.
    if (!m_bNoAnalytics)
        SendCopyWizardEvent("diskcp", {d->bQuickCopy ? "quickcp" : "sbscp", d->bOptimizeSsd ? "optssd1" : "optssd0"});
    m_pWizard->EndDialog(0);
    return 0;
}

// ---- The wizard ----

CDiskCopyDlg::CDiskCopyDlg(CWnd* pParent)
    : CCopyWizard(IDD_DISKCOPY_WIZARD, pParent), m_pageMethod(this), m_pageSrc(this), m_pageDest(this),
      m_pageAdjust(this), m_pageFinish(this)
{
}

void CDiskCopyDlg::Build(IDisk* pSrc, CPendingOpList* pList)
{
    m_pageMethod.SetSourceDisk(pSrc);
    AddPage(&m_pageMethod, IDD_DISKCOPY_METHOD);
    if (!pSrc)
        AddPage(&m_pageSrc, IDD_DISKCOPY_SRC);
    AddPage(&m_pageDest, IDD_DISKCOPY_DEST);
    AddPage(&m_pageAdjust, IDD_DISKCOPY_ADJUST);
    AddPage(&m_pageFinish, IDD_DISKCOPY_FINISH);
    m_pageFinish.m_pPendingList = pList;
    m_pageFinish.m_bNoAnalytics = pSrc ? 1 : 0;
}

BOOL CDiskCopyDlg::OnInitDialog()
{
    CWizDialog::OnInitDialog();
    SetupStandardFrame(this);
    SetWindowText(GetObjectLang()->GetString(L"0436").c_str());
    m_pWizardData = &m_data;
    return TRUE;
}
