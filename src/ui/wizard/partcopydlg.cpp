/*
 * Runs a wizard that copies one partition or migrates a Windows partition to another disk, and
 * ends by queueing a single copy operation. The pages pass their choices along in one PartCopyData
 * owned by the wizard: method, source, destination, then size and place. They gather facts from
 * the manager's disk sets and leave the decisions to rule functions in uim, which answer with
 * verdicts or text keys. The adjusting page works on a clone of the current disk set, so nothing
 * it moves touches the real set. A plain copy is queued from that page; a migration stores its
 * request there and queues it from one further page.
 */
#include <algorithm>
#include <cstring>

#include <commctrl.h>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "services/accessor.h"
#include "services/bootstate.h"
#include "services/envtest.h"
#include "services/gadata.h"
#include "ui/diskmap/diskpanel.h"
#include "ui/wizard/copywizards.h"
#include "uimodel/optfront.h"
#include "uimodel/pendingrecord.h"

namespace {

// What the style checks of a migration read of the Windows that moves
// (pWindows: the partition it is on, null for the running one).
uim::StyleMigrationFacts ReadStyleFacts(IPart* pSrc, bool bDestGpt, bool bWinPE, IPart* pWindows)
{
    uim::StyleMigrationFacts f;
    f.bSrcGpt = pSrc && pSrc->GetDisk() && pSrc->GetDisk()->IsGpt();
    f.bDestGpt = bDestGpt;
    f.bWinPE = bWinPE;
    // The tests read files and the registry: only where a style changes.
    if (f.bSrcGpt || f.bDestGpt) {
        f.bWindows64 = IsPart64BitWindows(pWindows) != FALSE;
        f.bWin2kOrXP = IsWin2kOrXP(pWindows) != FALSE;
        f.bBootFiles = CheckWinBootFiles(pSrc, bDestGpt) != FALSE;
    }
    // When source and destination are both MBR, the three facts read from files and the registry
    // keep the defaults of the struct.
    return f;
}

// Finds a partition by disk and partition index, and returns null when the set, the disk, its
// partition manager or the index is missing. GetNextPart takes no position, so the manager holds
// the place of the walk: do not call this inside a loop over the same disk's partitions.
IPart* FindIn(IDiskMgr* pSet, int nDisk, int nPart)
{
    IDisk* d = pSet ? pSet->GetDisk(nDisk) : nullptr;
    IPartMgr* pm = d ? d->GetPartMgr() : nullptr;
    for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart())
        if (p->GetIndex() == nPart)
            return p;
    return nullptr;
}

// Gives a letter fit for display. Lower case is folded to upper, so 'd' becomes 'D', and a null
// partition or a letter of 0 becomes '*', the sign this wizard uses for "no letter".
wchar_t LetterOf(IPart* p)
{
    const wchar_t ch = p ? p->GetDirveLetter() : L'*';
    return ch >= L'a' && ch <= L'z' ? wchar_t(ch - L'a' + L'A') : (ch ? ch : L'*');
}

} // namespace

// ---- The pages' common ground ----

CCopyPage::CCopyPage(UINT nId, CCopyWizard* pWizard) : CWizPage(nId, pWizard), m_pOwner(pWizard) {}

// The derived pages call this before they place controls or load texts, because the vertical DPI
// of the window is read here.
BOOL CCopyPage::OnInitDialog()
{
    CWizPage::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    return TRUE;
}

// Goes through the wizard and not to the global manager, so that a manager set on the wizard
// reaches its pages.
IManager* CCopyPage::Manager() const
{
    return m_pOwner->Manager();
}

IOperation* CCopyPage::Operation() const
{
    return m_pOwner->Operation();
}

// The current state is the manager's last disk set; the migration's destination list also consults
// the first one. Callers must expect null when there is no manager.
IDiskMgr* CCopyPage::Current() const
{
    IManager* pMgr = Manager();
    return pMgr ? pMgr->GetLast() : nullptr;
}

std::wstring CCopyPage::Lang(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

// The box belongs to the wizard frame, so the whole wizard is blocked while it is open. The result
// is the button id of MessageBoxW: compare it with IDYES after MB_YESNO.
int CCopyPage::Ask(const std::wstring& strText, UINT nButtons) const
{
    return ::MessageBoxW(m_pOwner->m_hWnd, strText.c_str(), Lang(L"1609").c_str(), nButtons);
}

// Takes unscaled coordinates and scales them here, so callers must not scale them first. An id
// that the dialog does not have is skipped.
void CCopyPage::Place(int nId, int x, int y, int cx, int cy)
{
    if (HWND h = ::GetDlgItem(m_hWnd, nId))
        ::SetWindowPos(h, nullptr, Scaled(x), Scaled(y), Scaled(cx), Scaled(cy), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CCopyPage::SetLine(int nId, const std::wstring& str)
{
    ::SetDlgItemTextW(m_hWnd, nId, str.c_str());
}

void CCopyPage::DrawFrameAround(CDC& dc, CWnd& wnd)
{
    DrawWizListFrame(dc, *this, wnd, false);
}

void CCopyPage::PaintMethodPanels(CDC& dc, bool bQuick)
{
    // These two rectangles frame the controls that PlaceMethodTexts sets out: the quick pair
    // starts at y 64 inside 54 to 134, the sector pair at y 164 inside 154 to 234. Move both
    // together.
    const CRect rcQuick = ScaledRect(50, 54, 650, 134), rcSectors = ScaledRect(50, 154, 650, 234);
    dc.FillSolidRect(&rcQuick, bQuick ? kWizPanelChosen : kWizPanelOther);
    dc.FillSolidRect(&rcSectors, bQuick ? kWizPanelOther : kWizPanelChosen);
    const struct {
        UINT nId;
        int y;
    } pictures[] = {{bQuick ? IDB_COPY_QUICK_ON : IDB_COPY_QUICK_OFF, 70},
                    {bQuick ? IDB_COPY_SECTORS_OFF : IDB_COPY_SECTORS_ON, 170}};
    // A picture that fails to load is left out and the other one is still drawn.
    for (const auto& pic : pictures) {
        CBitmap bmp;
        if (!bmp.LoadBitmap(pic.nId))
            continue;
        // The real size of the bitmap is needed twice: unscaled as the source of the stretch and
        // scaled as its destination.
        BITMAP bm{};
        ::GetObjectW(bmp, sizeof bm, &bm);
        HDC hMem = ::CreateCompatibleDC(dc);
        // The old bitmap has to be selected back before the memory DC goes and before bmp is
        // destroyed, since GDI does not delete a bitmap that is still selected into a DC.
        HGDIOBJ hOld = ::SelectObject(hMem, bmp);
        ::SetStretchBltMode(dc, HALFTONE);
        ::StretchBlt(dc, Scaled(125), Scaled(pic.y), Scaled(bm.bmWidth), Scaled(bm.bmHeight), hMem, 0, 0, bm.bmWidth,
                     bm.bmHeight, SRCCOPY);
        ::SelectObject(hMem, hOld);
        ::DeleteDC(hMem);
    }
}

// 1095 and 1097 are the radio button and the text of the quick copy, 1096 and 1098 those of the
// sector copy. Their places must stay inside the panels that PaintMethodPanels fills.
void CCopyPage::PlaceMethodTexts()
{
    Place(1095, 190, 64, 440, 20);
    Place(1097, 210, 88, 430, 40);
    Place(1096, 190, 164, 440, 20);
    Place(1098, 210, 188, 430, 40);
}

// Builds a display-only disk panel: both mouse buttons are switched off before the window is
// created. The caller receives the raw pointer of a heap object.
CDiskPanel* CCopyPage::MakePanel()
{
    auto* pPanel = new CDiskPanel;
    pPanel->SetInDialog(1);
    pPanel->SetNoLeftClick();
    pPanel->SetNoRightClick();
    pPanel->Create(this, IDC_COPY_PANEL);
    pPanel->MoveWindow(ScaledRect(19, 202, 679, 282));
    return pPanel;
}

// A manager set on the wizard wins over the global one; Operation follows the same rule for the
// queue.
IManager* CCopyWizard::Manager() const
{
    return m_pManager ? m_pManager : GetManager();
}

IOperation* CCopyWizard::Operation() const
{
    return m_pOperation ? m_pOperation : GetOperation();
}

// The caption's help button is answered by the page that is showing, so the help text can differ
// by page. Other caption buttons are ignored here.
void CCopyWizard::OnCaptionButtonClick(int nId)
{
    if (nId == IDC_WIZ_CAPTION_HELP)
        if (CWizPage* p = GetActivePage())
            p->OnHelp();
}

// Fills the tracking record completely before the sending thread starts; a field set after that
// call could miss the event.
void SendCopyWizardEvent(const char* pszFeature, std::initializer_list<const char*> labels)
{
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 3, "wizards");
    pGa->SetField(GA_EXCUTE, 7, pszFeature);
    // The labels are appended one by one, so the field is emptied first. Otherwise they would
    // follow whatever the field held before.
    pGa->SetField(GA_EXCUTE, 8, "");
    for (const char* psz : labels)
        pGa->AppendField(GA_EXCUTE, 8, psz);
    StartGASendThread();
}

// ---- The partition list of the source and destination pages ----

void FillCopyPartList(CExListCtrl& list, IDiskMgr* pSet, const std::vector<int>& vecLeftOut)
{
    // Rebuilds the list from nothing. A listed disk gives a spacer, a header row and a second
    // spacer, followed by one row for each partition or free region. A null set leaves the list
    // empty.
    list.DeleteAllItems();
    for (IDisk* d = pSet ? pSet->GetFirstDisk() : nullptr; d; d = pSet->GetNextDisk()) {
        const int nDisk = d->GetDiskIndex();
        // Disks named in vecLeftOut vanish completely, header included; the migration uses this
        // for disks that cannot be its destination.
        if (std::find(vecLeftOut.begin(), vecLeftOut.end(), nDisk) != vecLeftOut.end())
            continue;
        uim::ListRow sep;
        sep.nHeight = 10;
        sep.nState = uim::kRowSpacer;
        // A part index of -1 marks a row that stands for the disk itself. The selection handlers
        // rely on it: the source page rejects such a row, and the destination page asks the rules
        // about the whole disk.
        sep.key = {nDisk, -1};
        list.AddItem(sep);
        uim::ListRow head;
        head.nHeight = 26;
        head.key = {nDisk, -1};
        const int r = list.AddItem(head);
        LIST_CELL_TEXT c0;
        c0.nInset = 16;
        c0.strText = FormatCheckedKey(L"0239", "d", L"Disk %d", nDisk);
        list.SetItem(r, 0, c0);
        sep.nHeight = 12;
        list.AddItem(sep);
        // Dynamic disks, offline disks and those with the extra flag keep their header, but none
        // of their partitions can be chosen.
        if (d->IsDynamic() || d->IsOffline() || d->GetExtraFlag())
            continue;
        // A disk that reports a sector size of 0 is counted with 512 bytes, so that sizes do not
        // all come out as zero.
        const int64_t bps = d->GetBytesPerSector() ? d->GetBytesPerSector() : 512;
        IPartMgr* pm = d->GetPartMgr();
        for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart()) {
            uim::ListRow row;
            row.nHeight = 22;
            row.key = {nDisk, p->GetIndex()};
            const int i = list.AddItem(row);
            LIST_CELL_TEXT name;
            name.nInset = 20;
            // System id 0 marks free space throughout the wizard. Such a row gets a star for a
            // name, and no used size or type.
            if (p->GetSystemId() == 0)
                name.strText = L"*";
            else
                name.strText = std::wstring(1, LetterOf(p)) + L":  " + (p->GetLabel() ? p->GetLabel() : L"");
            list.SetItem(i, 0, name);
            LIST_CELL_TEXT fs;
            fs.bFsCell = true;
            fs.nFsCode = p->GetFileSystem();
            fs.bBitLocker = p->IsBitLocker() != 0;
            list.SetItem(i, 1, fs);
            LIST_CELL_TEXT size;
            // The size column counts the sectors of the partition entry, while the free column is
            // worked out from the file system's total. The two can differ for the same partition.
            size.strText = FormatSize(bps * p->GetEntryTotalSector());
            list.SetItem(i, 2, size);
            if (p->GetSystemId() != 0) {
                LIST_CELL_TEXT used;
                used.strText = FormatSize(bps * p->GetUsedSector());
                list.SetItem(i, 3, used);
            }
            LIST_CELL_TEXT free;
            // Clamped at 0, because more used than total sectors would otherwise show as a
            // negative size.
            free.strText = FormatSize(bps * std::max<int64_t>(0, p->GetTotalSector() - p->GetUsedSector()));
            list.SetItem(i, 4, free);
            LIST_CELL_TEXT type;
            if (d->IsGpt()) {
                static const wchar_t* const kKinds[] = {L"1667", L"1663", L"1664", L"1665", L"1667", L"1667", L"1666"};
                // A missing GPT entry counts as kind 0, and a kind outside the table gets the same
                // text as kind 0. Kind 3 shows text 1665, for example, while kind 7 falls back to
                // 1667.
                const int nKind = p->GetGptEntry() ? p->GetGptEntry()->nKind : 0;
                type.strText = GetObjectLang()->GetString(nKind >= 0 && nKind < 7 ? kKinds[nKind] : L"1667");
            } else {
                type.strText = GetObjectLang()->GetString(p->IsPrimary() ? L"0470" : L"0471");
            }
            if (p->GetSystemId() != 0)
                list.SetItem(i, 5, type);
        }
    }
    // The layout is worked out once, after the last row, and not for each row added.
    list.RecalcLayout();
    list.Invalidate();
}

// ---- Partition copy pages ----

CPartCopyPage::CPartCopyPage(UINT nId, CPartCopyDlg* pWizard) : CCopyPage(nId, pWizard), m_pDlg(pWizard) {}

// Points into the wizard itself, so all pages read and write the same data and the pointer is good
// for as long as the wizard lives.
PartCopyData* CPartCopyPage::Data() const
{
    return &m_pDlg->m_data;
}

// Reads the wizard's flag. The method page keeps a flag of its own, and BuildMigration sets both;
// they have to agree.
bool CPartCopyPage::Migration() const
{
    return m_pDlg->m_bMigration != 0;
}

void CPartCopyPage::OnHelp()
{
    OpenHelpText(this, Lang(Migration() ? L"1719" : L"1721"));
}

// 264: the method

BEGIN_MESSAGE_MAP(CPartCopyMethod, CPartCopyPage)
    ON_BN_CLICKED(1095, OnQuick)
    ON_BN_CLICKED(1096, OnSectors)
    ON_WM_CTLCOLOR()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CPartCopyMethod::CPartCopyMethod(CPartCopyDlg* pWizard) : CPartCopyPage(IDD_PARTCOPY_METHOD, pWizard) {}

BOOL CPartCopyMethod::OnInitDialog()
{
    CPartCopyPage::OnInitDialog();
    // Both brushes are members because OnCtlColor hands them to Windows, which uses them after the
    // call has returned.
    m_brChosen.CreateSolidBrush(kWizPanelChosen);
    m_brOther.CreateSolidBrush(kWizPanelOther);
    // A migration offers no choice of method: the radio buttons and their texts are hidden, one
    // explanation takes their place, and the quick copy is fixed.
    if (m_bMigration) {
        m_pWizard->SetWindowText(Lang(L"0045").c_str());
        m_strTitle = Lang(L"0045").c_str();
        m_strSubTitle = Lang(L"0537").c_str();
        SetLine(1099, Lang(L"0538"));
        for (int n : {1092, 1095, 1096, 1097, 1098})
            ::ShowWindow(::GetDlgItem(m_hWnd, n), SW_HIDE);
        m_bQuickCopy = 1;
        return TRUE;
    }
    m_pWizard->SetWindowText(Lang(L"0437").c_str());
    ::ShowWindow(::GetDlgItem(m_hWnd, 1099), SW_HIDE);
    PlaceMethodTexts();
    m_strTitle = Lang(L"0539").c_str();
    m_strSubTitle = Lang(L"0540").c_str();
    SetLine(1092, Lang(L"0541"));
    SetLine(1097, Lang(L"0542"));
    SetLine(1098, Lang(L"0543"));
    SetLine(1095, Lang(L"0544"));
    SetLine(1096, Lang(L"0509"));
    ::CheckRadioButton(m_hWnd, 1095, 1096, 1095);
    // With a source known beforehand, its file system settles which methods are open. If the used
    // data cannot be told apart, the quick choice is greyed out and the sector copy is selected,
    // so the radio button and m_bQuickCopy agree.
    if (m_pSrcPart) {
        if (uim::CopyKeepsUsedData(m_pSrcPart->GetFileSystem())) {
            m_bQuickCopy = 1;
        } else {
            ::CheckRadioButton(m_hWnd, 1095, 1096, 1096);
            ::EnableWindow(::GetDlgItem(m_hWnd, 1095), FALSE);
            ::EnableWindow(::GetDlgItem(m_hWnd, 1097), FALSE);
            m_bQuickCopy = 0;
        }
        // The general question and window title set above are replaced by ones that name the
        // letter of the partition.
        const wchar_t ch = LetterOf(m_pSrcPart);
        SetLine(1092, FormatCheckedKey(L"0545", "c", L"How do you want to copy partition %c:?", ch));
        m_pWizard->SetWindowText(FormatCheckedKey(L"0546", "c", L"Copy Partition %c:", ch).c_str());
    }
    return TRUE;
}

// The choice shows in the panels drawn by OnPaint and in the brushes from OnCtlColor, so the
// window is redrawn together with its child controls.
void CPartCopyMethod::OnQuick()
{
    m_bQuickCopy = 1;
    Invalidate();
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
}

void CPartCopyMethod::OnSectors()
{
    m_bQuickCopy = 0;
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
}

// Gives the four method controls the colour of the panel they lie on. With the quick copy chosen,
// 1095 and 1097 get the chosen brush; for 1096 bFirst is false, differs from the choice, and the
// other brush is returned. A migration leaves all controls to the base class.
HBRUSH CPartCopyMethod::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    const int nId = pWnd ? pWnd->GetDlgCtrlID() : 0;
    pDC->SetBkMode(TRANSPARENT);
    if (!m_bMigration && (nId == 1095 || nId == 1097 || nId == 1096 || nId == 1098)) {
        const bool bFirst = nId == 1095 || nId == 1097;
        return (bFirst == (m_bQuickCopy != 0)) ? m_brChosen : m_brOther;
    }
    return CPartCopyPage::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CPartCopyMethod::OnPaint()
{
    // The paint DC is created even when a migration draws nothing: creating it validates the
    // window, and without that WM_PAINT would keep coming.
    CPaintDC dc(this);
    if (m_bMigration)
        return;
    PaintMethodPanels(dc, m_bQuickCopy != 0);
}

// Hands the method to the shared data. A result of 0 lets the wizard go on, -1 keeps it on the
// page; the other pages answer the same way.
int CPartCopyMethod::OnWizardNext()
{
    PartCopyData* d = Data();
    d->bQuickCopy = m_bQuickCopy;
    // A preselected source wins. Without one, a source picked earlier on the source page survives
    // going back to this page and forward again.
    d->pSrcPart = m_pSrcPart ? m_pSrcPart : d->pSrcPart;
    // The destination page reads this to find its way back, since a preselected source means there
    // is no source page.
    d->bSrcPreselected = m_pSrcPart ? 1 : 0;
    d->bOptimizeSsd = 0;
    d->bMigrateOS = m_bMigration;
    if (!m_bMigration)
        return 0;
    IDisk* pDisk = m_pSrcPart ? m_pSrcPart->GetDisk() : nullptr;
    // The rule gets a missing source as a fact of its own, and a missing disk counts as one with
    // 512-byte sectors. It answers with the key of the refusal text, or with an empty string when
    // the migration may go on.
    const std::wstring strKey = uim::MigrationMethodRefusal(m_pSrcPart != nullptr, uim::ReadCopyPart(m_pSrcPart),
                                                            pDisk ? pDisk->GetBytesPerSector() : 512);
    if (strKey.empty())
        return 0;
    Ask(Lang(strKey.c_str()), MB_OK);
    return -1;
}

// 266: the source

BEGIN_MESSAGE_MAP(CPartCopySrc, CPartCopyPage)
    ON_MESSAGE(uim::kMsgListSelChanged, OnSelChanged)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CPartCopySrc::CPartCopySrc(CPartCopyDlg* pWizard) : CPartCopyPage(IDD_PARTCOPY_SRC, pWizard) {}

BOOL CPartCopySrc::OnInitDialog()
{
    CPartCopyPage::OnInitDialog();
    m_strTitle = Lang(L"0548").c_str();
    m_strSubTitle = Lang(L"0549").c_str();
    SetLine(IDC_COPY_INFO, Lang(L"0550"));
    // Next stays off until OnSelChanged has accepted a row.
    m_pWizard->EnableNext(false);
    CRect rc;
    GetClientRect(&rc);
    m_list.SetDialogMode(true);
    m_list.SetCompact(true);
    m_list.SetManager(Manager());
    m_list.Create(this, IDC_COPY_LIST);
    // The list fills the client area except for a margin of 22 at the top and sides and 87 at the
    // bottom, where the information line is placed.
    m_list.MoveWindow(Scaled(22), Scaled(22), rc.Width() - Scaled(44), rc.Height() - Scaled(22 + 87));
    Place(IDC_COPY_INFO, 22, 355 - 75, 656, 40);
    FillCopyPartList(m_list, Current(), {});
    m_list.SelectItem(0);
    return TRUE;
}

// Runs the check of the selected row again each time the page is shown, so that Next fits the
// selection after coming back. The key may live on the stack because the handler is called
// directly and is done with it on return. With nothing selected it stays at -1 and is rejected.
void CPartCopySrc::OnSetActive()
{
    m_list.SetFocus();
    int nDisk = -1, nPart = -1;
    m_list.GetSelectedItem(&nDisk, &nPart);
    uim::DiskPartKey key{nDisk, nPart};
    OnSelChanged(0, reinterpret_cast<LPARAM>(&key));
}

LRESULT CPartCopySrc::OnSelChanged(WPARAM, LPARAM lParam)
{
    const auto* pKey = reinterpret_cast<const uim::DiskPartKey*>(lParam);
    IPart* p = pKey && pKey->nPart >= 0 ? FindIn(Current(), pKey->nDisk, pKey->nPart) : nullptr;
    // Disk rows, spacers and free space cannot be copied: the hint comes back and Next is switched
    // off.
    if (!p || p->GetSystemId() == 0) {
        SetLine(IDC_COPY_INFO, Lang(L"0550"));
        m_pWizard->EnableNext(false);
        return 0;
    }
    Data()->pSrcPart = p;
    const uim::CopyDiskFacts d = uim::ReadCopyDisk(p->GetDisk());
    // Any one of these three marks on the disk rules out all its partitions as sources, whatever
    // the partition itself looks like.
    if (d.bHasMergeTarget || d.bConverted || d.bHasCopyTarget) {
        SetLine(IDC_COPY_INFO, Lang(L"0101"));
        m_pWizard->EnableNext(false);
        return 0;
    }
    SetLine(IDC_COPY_INFO, FormatCheckedKey(L"0551", "c", L"Partition %c: is copied.", LetterOf(p)));
    m_pWizard->EnableNext(true);
    return 0;
}

int CPartCopySrc::OnWizardNext()
{
    PartCopyData* d = Data();
    if (!d->pSrcPart)
        return -1;
    // A quick copy that this file system does not allow is not refused. The user is told, the
    // method changes to the sector copy, and the wizard goes on.
    if (d->bQuickCopy && !uim::CopyKeepsUsedData(d->pSrcPart->GetFileSystem())) {
        Ask(Lang(L"0547"), MB_OK);
        d->bQuickCopy = 0;
    }
    return 0;
}

void CPartCopySrc::OnPaint()
{
    CPaintDC dc(this);
    DrawFrameAround(dc, m_list);
}

// 265: the destination

BEGIN_MESSAGE_MAP(CPartCopyDest, CPartCopyPage)
    ON_MESSAGE(uim::kMsgListSelChanged, OnSelChanged)
    ON_BN_CLICKED(IDC_COPY_ALIGN, OnAlign)
    ON_BN_CLICKED(IDC_COPY_WHOLE, OnWhole)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CPartCopyDest::CPartCopyDest(CPartCopyDlg* pWizard) : CPartCopyPage(IDD_PARTCOPY_DEST, pWizard) {}

// BuildCopy leaves the source page out when the source is given, so going back must then lead
// straight to the method page.
int CPartCopyDest::GetPrevPageId()
{
    return Data()->bSrcPreselected ? IDD_PARTCOPY_METHOD : IDD_PARTCOPY_SRC;
}

BOOL CPartCopyDest::OnInitDialog()
{
    CPartCopyPage::OnInitDialog();
    SetLine(IDC_COPY_ALIGN, Lang(L"0523"));
    // The whole-disk box has no caption until a row is chosen: it shows with it.
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_COPY_WHOLE), SW_HIDE);
    IPart* pSrc = Data()->pSrcPart;
    // The alignment box is hidden for a source disk with 4096-byte sectors, and for a migration,
    // where OnWizardNext turns the option on by itself.
    if (Migration() || (pSrc && pSrc->GetDisk() && pSrc->GetDisk()->GetBytesPerSector() == 4096))
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_COPY_ALIGN), SW_HIDE);
    m_strTitle = Lang(Migration() ? L"0525" : L"0527").c_str();
    m_strSubTitle = Lang(Migration() ? L"0526" : L"0528").c_str();
    m_pWizard->EnableNext(false);
    CRect rc;
    GetClientRect(&rc);
    m_list.SetDialogMode(true);
    m_list.SetCompact(true);
    m_list.SetManager(Manager());
    m_list.Create(this, IDC_COPY_LIST);
    m_list.MoveWindow(Scaled(22), Scaled(22), rc.Width() - Scaled(44), rc.Height() - Scaled(22 + 87));
    Place(IDC_COPY_INFO, 22, 355 - 80, 656, 28);
    Place(IDC_COPY_ALIGN, 22, 355 - 50, 400, 16);
    Place(IDC_COPY_WHOLE, 22, 355 - 30, 500, 16);
    // The migration lists neither the system's disk nor the disk of the
    // system partition as read.
    std::vector<int> vecLeftOut;
    if (Migration()) {
        if (pSrc && pSrc->GetDisk())
            vecLeftOut.push_back(pSrc->GetDisk()->GetDiskIndex());
        IManager* pMgr = Manager();
        // The first disk set is searched here, while the list below is filled from the last one.
        IDiskMgr* pFirst = pMgr ? pMgr->GetFirst() : nullptr;
        // Stays at -1 when no partition is marked as system, and then no disk is left out on its
        // account. If several are marked, the last one found counts.
        int nSystemDisk = -1;
        for (IDisk* d = pFirst ? pFirst->GetFirstDisk() : nullptr; d; d = pFirst->GetNextDisk()) {
            IPartMgr* pm = d->GetPartMgr();
            for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart())
                if (p->IsSystem())
                    nSystemDisk = d->GetDiskIndex();
        }
        // This may be the disk already added for the source; a number listed twice does no harm,
        // as the list is just searched for a match.
        if (nSystemDisk >= 0)
            vecLeftOut.push_back(nSystemDisk);
    }
    FillCopyPartList(m_list, Current(), vecLeftOut);
    // A migration starts without a chosen row, so the user has to point out the disk that will be
    // written to.
    if (!Migration())
        m_list.SelectItem(0);
    return TRUE;
}

// The source or the method may have changed since the page was last seen. Next is therefore
// switched off first, and comes back on if the remembered row still passes the rules.
void CPartCopyDest::OnSetActive()
{
    m_pWizard->SetNextText(Lang(L"0481").c_str());
    m_pWizard->EnableNext(false);
    m_list.SetFocus();
    if (!Migration())
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_COPY_WHOLE), SW_HIDE);
    if (m_nDisk >= 0)
        Evaluate(m_nDisk, m_nPart);
}

LRESULT CPartCopyDest::OnSelChanged(WPARAM, LPARAM lParam)
{
    const auto* pKey = reinterpret_cast<const uim::DiskPartKey*>(lParam);
    if (pKey)
        Evaluate(pKey->nDisk, pKey->nPart);
    return 0;
}

// Judges one row of the list: it collects the facts on source, destination and ticked boxes, asks
// EvaluateCopyDest, and puts the verdict on the page. The verdict is kept in m_verdict for
// OnWizardNext. Without a source or without any disk nothing is judged.
void CPartCopyDest::Evaluate(int nDisk, int nPart)
{
    PartCopyData* data = Data();
    IPart* pSrc = data->pSrcPart;
    if (!pSrc)
        return;
    // A tick given for one disk must not carry over to another, so changing the disk clears it.
    // This has to happen before the box is read into the query below.
    if (nDisk != m_nDisk)
        ::CheckDlgButton(m_hWnd, IDC_COPY_WHOLE, BST_UNCHECKED);
    m_nDisk = nDisk;
    m_nPart = nPart;
    IDiskMgr* pSet = Current();
    // A disk index that is no longer in the set falls back to the first disk. The partition is
    // then looked up on that disk too.
    IDisk* pDisk = pSet ? pSet->GetDisk(nDisk) : nullptr;
    if (!pDisk && pSet)
        pDisk = pSet->GetFirstDisk();
    if (!pDisk)
        return;
    uim::CopyDestQuery q;
    q.src = uim::ReadCopyPart(pSrc);
    q.srcDisk = uim::ReadCopyDisk(pSrc->GetDisk());
    q.disk = uim::ReadCopyDisk(pDisk);
    q.bDiskRow = nPart < 0;
    // Stays null for a disk row; bDiskRow tells the rules that this is meant.
    IPart* pEntry = nPart >= 0 ? FindIn(pSet, pDisk->GetDiskIndex(), nPart) : nullptr;
    q.entry = uim::ReadCopyPart(pEntry);
    q.bQuickCopy = data->bQuickCopy != 0;
    q.bMigrate = Migration();
    q.bAlign = ::IsDlgButtonChecked(m_hWnd, IDC_COPY_ALIGN) == BST_CHECKED;
    q.bWholeDiskTicked = ::IsDlgButtonChecked(m_hWnd, IDC_COPY_WHOLE) == BST_CHECKED;
    // Queued disk copies of a system disk overwrite their destination.
    if (IOperation* pOp = Operation())
        for (int i = 0; i < pOp->GetCount(); ++i)
            if (const OperationRecord* r = pOp->GetRecord(i))
                q.bSystemCopyTarget |= uim::OptFrontOf(r->Type).eDiskList == uim::DiskList_DiskCopyDest &&
                                       r->DestDiskIndex == pDisk->GetDiskIndex() &&
                                       r->DiskIndex == q.srcDisk.nDisk && (pSrc->IsSystem() || pSrc->IsBoot());
    // The whole set is searched, not just the chosen disk, because the rules want to know whether
    // the system's disk is converted and whether the system and boot partitions are two different
    // ones.
    IPart* pSys = nullptr;
    IPart* pBoot = nullptr;
    for (IDisk* d = pSet->GetFirstDisk(); d; d = pSet->GetNextDisk()) {
        IPartMgr* pm = d->GetPartMgr();
        for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart()) {
            if (p->IsSystem())
                pSys = p;
            if (p->IsBoot())
                pBoot = p;
        }
    }
    q.bSystemDiskConverted = pSys && pSys->GetDisk() && pSys->GetDisk()->IsConverted();
    q.bSystemApartFromBoot = pSys && pBoot && pSys != pBoot;
    m_verdict = uim::EvaluateCopyDest(q);
    m_bWholeDisk = m_verdict.bWholeDisk ? 1 : 0;
    // The destination changes just when the verdict asks for it; otherwise the data keeps the
    // earlier one. For a disk row pEntry is null, and that is what gets stored.
    if (m_verdict.bSetDestPart)
        data->pDestPart = pEntry;
    SetLine(IDC_COPY_INFO, m_verdict.strText);
    // The caption names the disk, so it is written again each time the box is shown. A box that is
    // ticked is not hidden even if the verdict asks for it, so the user can still take the tick
    // back.
    if (m_verdict.bShowWholeDiskBox) {
        SetLine(IDC_COPY_WHOLE, FormatCheckedKey(L"1088", "d", L"Use the whole disk %d", pDisk->GetDiskIndex()));
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_COPY_WHOLE), SW_SHOW);
    } else if (m_verdict.bHideWholeDiskBox && !q.bWholeDiskTicked) {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_COPY_WHOLE), SW_HIDE);
    }
    // A row can be judged while another page is showing, and the Next button is shared by all
    // pages, so it is touched only when this page is active.
    if (m_bActive)
        m_pWizard->EnableNext(m_verdict.bNext);
}

// The box is one of the inputs of the rules, so the same row is judged again with its new state.
void CPartCopyDest::OnAlign()
{
    if (m_nDisk >= 0)
        Evaluate(m_nDisk, m_nPart);
}

// m_bWholeDisk follows the verdict and not the box itself, which is why a click leads back through
// Evaluate.
void CPartCopyDest::OnWhole()
{
    if (m_nDisk >= 0)
        Evaluate(m_nDisk, m_nPart);
}

int CPartCopyDest::OnWizardNext()
{
    PartCopyData* d = Data();
    if (!m_verdict.bNext)
        return -1;
    d->bOptimizeSsd = ::IsDlgButtonChecked(m_hWnd, IDC_COPY_ALIGN) == BST_CHECKED ? 1 : 0;
    // Reset on each pass, so that a whole-disk choice from an earlier pass does not survive going
    // back and picking a partition.
    d->nDestDisk = -1;
    IPart* pSrc = d->pSrcPart;
    IDiskMgr* pSet = Current();
    IDisk* pDisk = pSet ? pSet->GetDisk(m_nDisk) : nullptr;
    if (!pSrc || !pDisk)
        return -1;
    // Copying the system or boot partition to another disk brings up the offer to migrate. On Yes
    // the wizard closes with m_bSwitchToMigration set for its caller to read, and -1 keeps the
    // page from moving on while the dialog ends. Any other answer continues as a plain copy.
    if (!Migration() && (pSrc->IsSystem() || pSrc->IsBoot()) && pDisk != pSrc->GetDisk()) {
        if (Ask(Lang(L"1085"), MB_YESNO) == IDYES) {
            m_pWizard->m_bSwitchToMigration = 1;
            m_pWizard->EndDialog(0);
            return -1;
        }
    }
    // A Linux system whose first partition lies behind the copy may not start.
    const int64_t nStart = d->pDestPart && !m_bWholeDisk ? d->pDestPart->GetStartSector() : 0;
    // The question needs both a partition with id 0x82 and an ext partition on the disk, and only
    // the first ext partition is compared. With the copy at sector 2048, an ext partition at
    // 411648 lies behind it and the user is asked; one that starts at 2048 is not behind it and
    // passes silently.
    IPartMgr* pm = pDisk->GetPartMgr();
    bool bSwap = false;
    IPart* pFirstExt = nullptr;
    for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart()) {
        bSwap |= p->GetSystemId() == 0x82;
        if (!pFirstExt && FsIsExt(p->GetFileSystem()))
            pFirstExt = p;
    }
    if (bSwap && pFirstExt && pFirstExt->GetStartSector() > nStart && Ask(Lang(L"1066"), MB_YESNO) != IDYES)
        return -1;
    if (!Migration())
        return 0;
    // Overrides the value read from the alignment box above, which a migration hides.
    d->bOptimizeSsd = 1;
    // From here on, an nDestDisk of 0 or more means that the whole disk is used: the next page
    // then lays out an emptied disk, and the last one asks for the destination to be cleared.
    if (m_bWholeDisk)
        d->nDestDisk = pDisk->GetDiskIndex();
    // Between partition styles the migrated Windows must start on the other
    // firmware: inside WinPE the source's Windows is asked, else the running one.
    const bool bWinPE = GetObjectSys()->IsWinPE() != 0;
    const std::wstring strKey =
        uim::StyleMigrationRefusal(ReadStyleFacts(pSrc, pDisk->IsGpt() != 0, bWinPE, bWinPE ? pSrc : nullptr));
    if (!strKey.empty()) {
        GetObjectLog()->Write("%s: The migration to disk %d is refused (%ls).", ZX_LOC, pDisk->GetDiskIndex(),
                              strKey.c_str());
        Ask(Lang(strKey.c_str()), MB_OK);
        return -1;
    }
    return 0;
}

void CPartCopyDest::OnPaint()
{
    CPaintDC dc(this);
    DrawFrameAround(dc, m_list);
}

// 267: the size and place of the copy

BEGIN_MESSAGE_MAP(CPartCopyAdjust, CPartCopyPage)
    ON_MESSAGE(uim::kMsgResizeBarChanging, OnBarChanging)
    ON_MESSAGE(uim::kMsgResizeBarEndDrag, OnBarEnd)
    ON_CBN_SELCHANGE(IDC_COPY_TYPE, OnTypeChanged)
    ON_CBN_SELCHANGE(IDC_COPY_LETTER, OnLetterChanged)
    ON_CONTROL(EN_KILLFOCUS, IDC_COPY_BEFORE, OnFreeBeforeTyped)
    ON_CONTROL(EN_KILLFOCUS, IDC_COPY_SIZE, OnSizeTyped)
    ON_CONTROL(EN_KILLFOCUS, IDC_COPY_AFTER, OnFreeAfterTyped)
    ON_NOTIFY(UDN_DELTAPOS, IDC_COPY_BEFORE_SPIN, OnSpinFreeBefore)
    ON_NOTIFY(UDN_DELTAPOS, IDC_COPY_SIZE_SPIN, OnSpinSize)
    ON_NOTIFY(UDN_DELTAPOS, IDC_COPY_AFTER_SPIN, OnSpinFreeAfter)
END_MESSAGE_MAP()

CPartCopyAdjust::CPartCopyAdjust(CPartCopyDlg* pWizard) : CPartCopyPage(IDD_PARTCOPY_ADJUST, pWizard) {}

// The clone and the field model are released by their smart pointers. m_pTarget and m_pDestDisk
// point into the clone and must not be deleted separately.
CPartCopyAdjust::~CPartCopyAdjust() = default;

BOOL CPartCopyAdjust::OnInitDialog()
{
    CPartCopyPage::OnInitDialog();
    m_strTitle = Lang(L"0059").c_str();
    m_strSubTitle = Lang(L"0520").c_str();
    SetLine(1170, Lang(Data()->bMigrateOS ? L"0521" : L"0522"));
    SetLine(1171, Lang(L"0176"));
    SetLine(1172, Lang(L"0175"));
    SetLine(1173, Lang(L"0179"));
    SetLine(1174, Lang(L"0180"));
    SetLine(1175, Lang(L"0181"));
    m_bar.SetOwner(this);
    m_bar.Create(L"", WS_CHILD | WS_VISIBLE, ScaledRect(26, 70, 672, 150), this, IDC_COPY_BAR);
    return TRUE;
}

void CPartCopyAdjust::OnSetActive()
{
    // Prepare places a fresh copy, so the traces of earlier changes are dropped. While both stay
    // 0, OnWizardNext reports the copy as untouched.
    m_nChangeMask = 0;
    m_nDragChanges = 0;
    // In a migration another page follows; in a plain copy this button already queues the
    // operation, so it bears the text that the migration shows on its last page.
    m_pWizard->SetNextText(Lang(Data()->bMigrateOS ? L"0481" : L"0498").c_str());
    Prepare();
}

// Sets up the page from the shared data: clones the current disk set, finds the free region, adds
// the new partition there and connects the bar and the fields to it. Each early return leaves
// m_pTarget null and Next off or the wizard ended, and the handlers test m_pTarget before they
// change anything.
void CPartCopyAdjust::Prepare()
{
    PartCopyData* d = Data();
    IPart* pSrc = d->pSrcPart;
    // The target and the bar point into the old clone, so both are let go before the clone is
    // destroyed.
    m_pTarget = nullptr;
    m_bar.SetPart(nullptr);
    m_pLayout.reset();
    IDiskMgr* pCur = Current();
    // Partition index 0 is where the free region of an emptied whole disk is looked for. A chosen
    // region brings its own index and disk instead.
    int nDisk = d->nDestDisk, nRegion = 0;
    if (d->nDestDisk < 0 && d->pDestPart) {
        nRegion = d->pDestPart->GetIndex();
        nDisk = d->pDestPart->GetDisk()->GetDiskIndex();
    }
    // All resizing happens in this clone. The set shown elsewhere stays as it is until the
    // operation is queued.
    m_pLayout.reset(pCur ? pCur->Clone() : nullptr);
    m_pDestDisk = m_pLayout ? m_pLayout->GetDisk(nDisk) : nullptr;
    IPartMgr* pm = m_pDestDisk ? m_pDestDisk->GetPartMgr() : nullptr;
    if (!pSrc || !pm) {
        m_pWizard->EnableNext(false);
        return;
    }
    if (d->nDestDisk >= 0) {
        // The letters have to be given back while the partitions still exist to be asked for them.
        // FillLetters can then offer the letters of the partitions that this copy replaces.
        for (IPart* p = pm->GetFirstPart(); p; p = pm->GetNextPart())
            if (p->GetSystemId() != 0 && p->GetDirveLetter() >= L'A' && p->GetDirveLetter() <= L'Z')
                m_pLayout->SetLetterFree(p->GetDirveLetter(), 1);
        pm->DeleteAllParts();
        // With the partitions gone the free space must be rebuilt, or the lookup of the region
        // below would find nothing to place the copy in.
        pm->RefreshUnallocated(0);
    }
    IPart* pRegion = FindIn(m_pLayout.get(), nDisk, nRegion);
    // The copy goes into free space only, so a region that is missing or has a system id stops
    // here.
    if (!pRegion || pRegion->GetSystemId() != 0) {
        m_pWizard->EnableNext(false);
        return;
    }
    // Remembered before AddPart changes the layout; OnWizardNext checks the final request against
    // these bounds. The end is exclusive: a region at 2048 with 1000 sectors ends at 3048.
    m_llRegionStart = pRegion->GetStartSector();
    m_llRegionEnd = pRegion->GetStartSector() + pRegion->GetTotalSector();
    const uim::CopyDiskFacts disk = uim::ReadCopyDisk(m_pDestDisk);
    const int64_t C = disk.Cylinder(), T = disk.nSectorsPerTrack;
    // The type list: the rules decide, or end the wizard.
    const uim::CopyTypeList t = uim::FillCopyTypeList(
        {disk.nPrimaries, disk.nLogicals, disk.bGpt, d->bMigrateOS != 0, pRegion->GetStartSector(),
         pRegion->GetTotalSector(), C});
    // A key here means that this disk can take no further partition of either kind: the user is
    // told and the wizard ends with -1, where other failures on this page just switch Next off.
    if (!t.strEndKey.empty()) {
        ::MessageBoxW(m_pWizard->m_hWnd, Lang(t.strEndKey.c_str()).c_str(), Lang(L"1609").c_str(),
                      MB_OK | MB_ICONERROR);
        m_pWizard->EndDialog(-1);
        return;
    }
    bool bPrimary = t.bPrimary;
    // A primary source becomes primary where a slot is free.
    if (pSrc->IsPrimary() && !bPrimary && t.bEnabled && disk.nPrimaries < 3)
        bPrimary = true;
    // The order of the entries matters: index 0 is logical and index 1 is primary, and
    // OnTypeChanged reads the index back that way.
    HWND hType = ::GetDlgItem(m_hWnd, IDC_COPY_TYPE);
    ::SendMessageW(hType, CB_RESETCONTENT, 0, 0);
    ::SendMessageW(hType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Lang(L"0187").c_str()));
    ::SendMessageW(hType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Lang(L"0188").c_str()));
    ::SendMessageW(hType, CB_SETCURSEL, bPrimary ? 1 : 0, 0);
    ::EnableWindow(hType, t.bEnabled);

    uim::CopyPlaceQuery pq;
    pq.nFs = pSrc->GetFileSystem();
    pq.nSrcTotal = pSrc->GetTotalSector();
    // When the copy must start at the first track, the start moves and the total shrinks by the
    // same distance, so the region's end stays put. With T at 63 and a region from 0 with 1000000
    // sectors, this gives a start of 63 and a total of 999937, ending at 1000000 again.
    pq.nRegionStart = t.bStartAtTrack ? T : pRegion->GetStartSector();
    pq.nRegionTotal = pRegion->GetTotalSector() - (t.bStartAtTrack ? T - pRegion->GetStartSector() : 0);
    pq.bPrimary = bPrimary;
    pq.nCylinder = C;
    pq.nTrack = T;
    pq.bGpt = disk.bGpt;
    pq.nBytesPerSector = disk.nBytesPerSector;
    const uim::CopyPlace place = uim::PlaceCopy(pq);
    // Needs the clone and the destination disk to be set, and must run before the selected letter
    // is read below.
    FillLetters();
    wchar_t chLetter = L'*';
    if (!FsIsExt(pq.nFs)) {
        wchar_t sz[64] = {};
        HWND hLetter = ::GetDlgItem(m_hWnd, IDC_COPY_LETTER);
        const int nSel = static_cast<int>(::SendMessageW(hLetter, CB_GETCURSEL, 0, 0));
        ::SendMessageW(hLetter, CB_GETLBTEXT, nSel, reinterpret_cast<LPARAM>(sz));
        // An entry such as "D:" has its colon in second place and yields D. The entry for no
        // letter does not, and yields '*'.
        chLetter = sz[1] == L':' ? sz[0] : L'*';
    }
    NewPartParam param{};
    param.nStartSector = place.nStart;
    param.nSectors = place.nSize;
    param.chLetter = chLetter;
    param.bPrimary = bPrimary ? 1 : 0;
    // wcsncpy writes no terminator when the label fills all 63 places, so the struct has to be
    // zeroed beforehand.
    std::wcsncpy(param.szLabel, pSrc->GetLabel() ? pSrc->GetLabel() : L"", 63);
    param.nFileSystem = pSrc->GetFileSystem();
    param.nClusterSectors = pSrc->GetClusterSectors();
    param.nClusterSectors32 = pSrc->GetClusterSectors32();
    param.nSystemId = pSrc->GetSystemId();
    IPart* pNew = nullptr;
    if (!pm->AddPart(&param, &pNew) || !pNew) {
        // Nothing points into a copy that is not there: Next stays off
        // until the page is entered again.
        Ask(Lang(L"0519"), MB_OK);
        m_pWizard->EnableNext(false);
        return;
    }
    // The parameters for AddPart do not carry the BitLocker mark or the used sectors, so both are
    // put on the new partition afterwards.
    if (pSrc->IsBitLocker())
        pNew->SetBitLocker(1);
    pNew->SetUsedSector(pSrc->GetUsedSector());
    m_pTarget = pNew;
    m_llSourceSectors = pSrc->GetTotalSector();
    // A sector copy keeps the size of its source whatever the file system, so resizing needs the
    // quick copy and a file system that allows it.
    const bool bResizable = d->bQuickCopy && uim::CopyResizable(pSrc->GetFileSystem());
    m_bar.SetFixedEdges(!bResizable);
    // For a FAT file system that CopyResizable turns down, the bar may work with another file
    // system code; OnBarChanging takes over the code that the bar reports.
    m_bar.SetFatRetype(FsIsFat(pSrc->GetFileSystem()) && !uim::CopyResizable(pSrc->GetFileSystem()));
    // The bar has to know the partition before ShowValues runs, because the limits of the fields
    // are read from the bar.
    m_bar.SetPart(m_pTarget);
    m_bar.UpdateFromPart();
    ShowValues();
    m_pWizard->EnableNext(true);
}

void CPartCopyAdjust::FillLetters()
{
    HWND hLetter = ::GetDlgItem(m_hWnd, IDC_COPY_LETTER);
    ::SendMessageW(hLetter, CB_RESETCONTENT, 0, 0);
    IPart* pSrc = Data()->pSrcPart;
    // A removable disk whose layout holds more than one partition gets no letters to choose from,
    // just the entry for none, and the box is disabled.
    const bool bRemovableMany = m_pDestDisk && m_pDestDisk->IsRemovable() && m_pDestDisk->GetPartMgr() &&
                                m_pDestDisk->GetPartMgr()->GetPartCount() > 1;
    // One bit for each letter, counted from A: D is tested with bit 3. A and B are not offered
    // even when they are free.
    const uint32_t nUsed = m_pLayout ? m_pLayout->GetUsedLetters() : 0;
    if (!bRemovableMany)
        for (wchar_t ch = L'C'; ch <= L'Z'; ++ch)
            if (!(nUsed & (1u << (ch - L'A')))) {
                const wchar_t sz[3] = {ch, L':', 0};
                ::SendMessageW(hLetter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sz));
            }
    ::SendMessageW(hLetter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Lang(L"0129").c_str()));
    // The entry for no letter was added last, so count - 1 selects it. Otherwise index 0 takes the
    // first free letter, or the same last entry when no letter is left.
    const int nCount = static_cast<int>(::SendMessageW(hLetter, CB_GETCOUNT, 0, 0));
    const bool bNone = pSrc && !FsTakesLetter(pSrc->GetFileSystem());
    ::SendMessageW(hLetter, CB_SETCURSEL, bNone ? nCount - 1 : 0, 0);
    ::EnableWindow(hLetter, !bNone && !bRemovableMany);
}

// Measures the free space around the copy and builds a new field model with the limits the bar
// allows at this moment. The free regions must be up to date, so callers refresh them after moving
// the copy.
void CPartCopyAdjust::ShowValues()
{
    if (!m_pTarget || !m_pDestDisk)
        return;
    const int64_t bps = m_pDestDisk->GetBytesPerSector() ? m_pDestDisk->GetBytesPerSector() : 512;
    const int64_t C = uim::ReadCopyDisk(m_pDestDisk).Cylinder();
    // The free space around the copy, as the bar reports it.
    int64_t nBefore = 0, nAfter = 0;
    IPartMgr* pm = m_pDestDisk->GetPartMgr();
    for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart()) {
        if (p->GetSystemId() != 0)
            continue;
        // A free region counts as lying in front when its end is within 64 sectors of the copy's
        // start, which allows for gaps left by alignment. For a copy at 2048, ends from 1984 to
        // 2112 qualify.
        if (p->GetStartSector() + p->GetTotalSector() <= m_pTarget->GetStartSector() + 64 &&
            p->GetStartSector() + p->GetTotalSector() >= m_pTarget->GetStartSector() - 64)
            nBefore = p->GetTotalSector();
        // Behind the copy the window runs from one sector before its end to 64 after it. A copy at
        // 2048 with 1000 entry sectors ends at 3048, so starts from 3047 to 3112 qualify.
        if (p->GetStartSector() >= m_pTarget->GetStartSector() + m_pTarget->GetEntryTotalSector() - 1 &&
            p->GetStartSector() <= m_pTarget->GetStartSector() + m_pTarget->GetEntryTotalSector() + 64)
            nAfter = p->GetTotalSector();
    }
    // Less than one cylinder of free space is shown as none: with 16065 sectors in a cylinder, a
    // gap of 2048 sectors becomes 0.
    m_llFreeBefore = nBefore < C ? 0 : nBefore;
    m_llFreeAfter = nAfter < C ? 0 : nAfter;
    const uim::CopyDiskFacts disk = uim::ReadCopyDisk(m_pDestDisk);
    m_pFields = std::make_unique<uim::CCopyFields>(static_cast<uint32_t>(bps), C, disk.nSectorsPerTrack,
                                                   m_bar.GetMinStart(), m_bar.GetMaxEnd());
    FieldsFromCopy();
}

// Carries the state of the copy into the field model and its texts; CopyFromFields goes the other
// way.
void CPartCopyAdjust::FieldsFromCopy()
{
    if (!m_pFields || !m_pTarget)
        return;
    uim::CopyExtent ext;
    ext.nStart = m_pTarget->GetStartSector();
    ext.nFsSectors = m_pTarget->GetTotalSector();
    ext.nEntrySectors = m_pTarget->GetEntryTotalSector();
    ext.nUsed = m_pTarget->GetUsedSector();
    ext.nFs = m_pTarget->GetFileSystem();
    ext.bPrimary = m_pTarget->IsPrimary() != 0;
    // Must match the rule by which Prepare fixes the edges of the bar, or the fields would allow a
    // resize that the bar forbids.
    ext.bResizable = Data()->bQuickCopy && uim::CopyResizable(ext.nFs);
    m_pFields->Take(ext, m_llFreeBefore, m_llFreeAfter);
    // While the flag is set the typed-text handlers do nothing, so writing the texts cannot be
    // taken for input and start a round of updates.
    m_bInFields = true;
    SetDlgItemText(IDC_COPY_BEFORE, m_pFields->FreeBeforeText().c_str());
    SetDlgItemText(IDC_COPY_SIZE, m_pFields->SizeText().c_str());
    SetDlgItemText(IDC_COPY_AFTER, m_pFields->FreeAfterText().c_str());
    m_bInFields = false;
}

// Carries an accepted change of the fields to the copy in the clone, and from there to the bar and
// back into the texts.
void CPartCopyAdjust::CopyFromFields()
{
    if (!m_pFields || !m_pTarget || !m_pDestDisk)
        return;
    const uim::CopyExtent& ext = m_pFields->Extent();
    // The bits add up over all changes made on the page, so one later change does not hide an
    // earlier one from the untouched test.
    m_nChangeMask |= m_pFields->ChangeMask();
    m_pTarget->SetStartSector(ext.nStart);
    m_pTarget->SetTotalSector(ext.nFsSectors);
    m_pTarget->SetEntryTotalSector(ext.nEntrySectors);
    // The copy has moved or changed its size, so the free regions around it must be worked out
    // again before the bar shows them.
    if (IPartMgr* pm = m_pDestDisk->GetPartMgr())
        pm->RefreshUnallocated(0);
    m_llFreeBefore = m_pFields->FreeBefore();
    m_llFreeAfter = m_pFields->FreeAfter();
    // The bar shows the copy where the fields put it.
    m_bar.SetPart(m_pTarget);
    m_bInFields = true;
    // All three texts are written again, since a change in one can shift the others and the
    // model's own text replaces what was typed.
    SetDlgItemText(IDC_COPY_BEFORE, m_pFields->FreeBeforeText().c_str());
    SetDlgItemText(IDC_COPY_SIZE, m_pFields->SizeText().c_str());
    SetDlgItemText(IDC_COPY_AFTER, m_pFields->FreeAfterText().c_str());
    m_bInFields = false;
}

namespace {

// Reads at most 127 characters and cuts off the rest. The buffer starts zeroed, so a missing
// control gives an empty string.
std::wstring TextOf(HWND hDlg, int nId)
{
    wchar_t sz[128] = {};
    ::GetDlgItemTextW(hDlg, nId, sz, 128);
    return sz;
}

} // namespace

// Runs when the edit field loses the focus, not on each key. The size text goes along because the
// model looks at both values; if it answers false, the copy stays as it was.
void CPartCopyAdjust::OnFreeBeforeTyped()
{
    if (m_pFields && !m_bInFields &&
        m_pFields->FreeBeforeTyped(TextOf(m_hWnd, IDC_COPY_BEFORE), TextOf(m_hWnd, IDC_COPY_SIZE)))
        CopyFromFields();
}

void CPartCopyAdjust::OnSizeTyped()
{
    if (m_pFields && !m_bInFields && m_pFields->SizeTyped(TextOf(m_hWnd, IDC_COPY_SIZE)))
        CopyFromFields();
}

void CPartCopyAdjust::OnFreeAfterTyped()
{
    if (m_pFields && !m_bInFields &&
        m_pFields->FreeAfterTyped(TextOf(m_hWnd, IDC_COPY_AFTER), TextOf(m_hWnd, IDC_COPY_SIZE)))
        CopyFromFields();
}

// The model makes the step from the signed iDelta. Unlike typed text, the result is taken over
// without asking whether anything changed.
void CPartCopyAdjust::OnSpinFreeBefore(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pFields)
        return;
    m_pFields->SpinFreeBefore(reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    CopyFromFields();
}

void CPartCopyAdjust::OnSpinSize(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pFields)
        return;
    m_pFields->SpinSize(reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    CopyFromFields();
}

void CPartCopyAdjust::OnSpinFreeAfter(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_pFields)
        return;
    m_pFields->SpinFreeAfter(reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta);
    CopyFromFields();
}

LRESULT CPartCopyAdjust::OnBarChanging(WPARAM, LPARAM lParam)
{
    const auto* pInfo = reinterpret_cast<const ResizeBarInfo*>(lParam);
    if (!pInfo || !m_pTarget)
        return 0;
    // Compared before the new values are stored. A report that changes neither start nor size does
    // not count as a drag, and the copy can still pass as untouched.
    if (pInfo->nStart != m_pTarget->GetStartSector() || pInfo->nFsSectors != m_pTarget->GetTotalSector())
        ++m_nDragChanges;
    m_pTarget->SetStartSector(pInfo->nStart);
    m_pTarget->SetTotalSector(pInfo->nFsSectors);
    m_pTarget->SetFileSystem(pInfo->nFsCode);
    m_pTarget->SetEntryTotalSector(pInfo->nEntrySectors);
    // ShowValues looks for the free regions next to the copy, so they are brought up to date
    // first.
    if (m_pDestDisk && m_pDestDisk->GetPartMgr())
        m_pDestDisk->GetPartMgr()->RefreshUnallocated(0);
    ShowValues();
    return 0;
}

LRESULT CPartCopyAdjust::OnBarEnd(WPARAM, LPARAM)
{
    if (m_pDestDisk && m_pDestDisk->GetPartMgr())
        m_pDestDisk->GetPartMgr()->RefreshUnallocated(0);
    return 0;
}

// Changes the copy between primary and logical and shifts its start to fit: a logical partition
// gives up one track in front of it, and a primary one takes that track back. All values are
// worked out first, so a copy too small for the shift is left unchanged.
void CPartCopyAdjust::ApplyType(bool bPrimary)
{
    if (!m_pTarget || !m_pDestDisk)
        return;
    const uim::CopyDiskFacts disk = uim::ReadCopyDisk(m_pDestDisk);
    const int64_t C = disk.Cylinder(), T = disk.nSectorsPerTrack;
    const bool bWas = m_pTarget->IsPrimary() != 0;
    // The entry may be larger than the file system. This difference is added back at the end, so
    // the change of type does not alter it.
    const int64_t D = m_pTarget->GetEntryTotalSector() - m_pTarget->GetTotalSector();
    int64_t s = m_pTarget->GetStartSector(), n = m_pTarget->GetTotalSector();
    // Near the start of the disk a logical copy has to go behind the first cylinder and one track.
    // With C at 16065 and T at 63, a start of 63 and 1000000 sectors become a start of 16128 and
    // 983872 sectors.
    if (!bPrimary && bWas && s <= C) {
        s = C + T;
        n = n - T - C;
    } else if (bPrimary && !bWas) {
        s -= T;
        n += T;
        // The way back from that place: 16128 less the track gives 16065, which is C, so the copy
        // moves on to the first track at 63 and gains C - T, or 16002 sectors, at the front.
        if (s == C) {
            s = T;
            n += C - T;
        }
    } else if (!bPrimary && bWas) {
        // Further into the disk a single track is enough: the start moves up by T, the size drops
        // by T, and the end stays where it was.
        s += T;
        n -= T;
    }
    if (n <= 0)
        return;
    m_pTarget->SetStartSector(s);
    m_pTarget->SetTotalSector(n);
    m_pTarget->SetEntryTotalSector(n + D);
    m_pTarget->SetPrimary(bPrimary ? 1 : 0);
    // Any value but 0 here marks the copy as touched for OnWizardNext.
    m_nChangeMask |= 3;
    m_bar.UpdateFromPart();
    ShowValues();
}

void CPartCopyAdjust::OnTypeChanged()
{
    // Index 1 is the primary entry, in the order in which Prepare fills the box.
    ApplyType(::SendDlgItemMessageW(m_hWnd, IDC_COPY_TYPE, CB_GETCURSEL, 0, 0) == 1);
}

void CPartCopyAdjust::OnLetterChanged()
{
    if (!m_pTarget)
        return;
    wchar_t sz[64] = {};
    HWND hLetter = ::GetDlgItem(m_hWnd, IDC_COPY_LETTER);
    ::SendMessageW(hLetter, CB_GETLBTEXT, ::SendMessageW(hLetter, CB_GETCURSEL, 0, 0), reinterpret_cast<LPARAM>(sz));
    // Read in the same way as in Prepare. A new letter leaves the change mask alone, so the copy
    // still counts as untouched in size and place.
    m_pTarget->SetDriveLetter(sz[1] == L':' ? sz[0] : L'*');
    m_bar.UpdateFromPart();
}

// Builds the copy request from the adjusted partition and checks it against the free region. A
// migration then stores the request for its last page; a plain copy queues it here and closes the
// wizard.
int CPartCopyAdjust::OnWizardNext()
{
    PartCopyData* d = Data();
    if (!m_pTarget || !d->pSrcPart || !m_pDestDisk)
        return -1;
    uim::CopyFinishQuery q;
    q.src = uim::ReadCopyPart(d->pSrcPart);
    q.nSrcDisk = d->pSrcPart->GetDisk()->GetDiskIndex();
    q.copy = uim::ReadCopyPart(m_pTarget);
    q.nDestDisk = m_pDestDisk->GetDiskIndex();
    q.bQuickCopy = d->bQuickCopy != 0;
    q.bOptimizeSsd = d->bOptimizeSsd != 0;
    q.bMigrate = d->bMigrateOS != 0;
    q.bUntouched = m_nDragChanges == 0 && m_nChangeMask == 0;
    // The start rule of a logical copy reads the copy's own disk.
    q.bRealBefore = false;
    IPartMgr* pm = m_pDestDisk->GetPartMgr();
    // Free space and the copy itself do not count: the question is whether a real partition starts
    // in front of the copy.
    for (IPart* p = pm ? pm->GetFirstPart() : nullptr; p; p = pm->GetNextPart())
        if (p != m_pTarget && p->GetSystemId() != 0 && p->GetStartSector() < m_pTarget->GetStartSector())
            q.bRealBefore = true;
    q.nCylinder = uim::ReadCopyDisk(m_pDestDisk).Cylinder();
    DiskCopyPartItem req = uim::MakeCopyRequest(q);
    // A copy past the end of the free space it was placed in is refused
    // here, before the queue.
    if (!uim::CopyFitsRegion(req, m_pTarget->GetEntryTotalSector(), m_llRegionStart, m_llRegionEnd)) {
        GetObjectLog()->Write("%s: The copy at %lld, %lld sectors, leaves its free space (%lld to %lld).", ZX_LOC,
                              static_cast<long long>(req.nDestStartSector),
                              static_cast<long long>(m_pTarget->GetEntryTotalSector()),
                              static_cast<long long>(m_llRegionStart), static_cast<long long>(m_llRegionEnd));
        Ask(Lang(L"0519"), MB_OK);
        return -1;
    }
    if (d->bMigrateOS) {
        // Nothing is queued yet in a migration. CMigrateFinishDlg completes this request and gives
        // it to the queue.
        d->wDestLetter = req.chLetter;
        d->request = req;
        return 0;
    }
    IOperation* pOp = Operation();
    if (!pOp || !pOp->CopyPartition(&req)) {
        // Refused: said so, and the wizard stays.
        const wchar_t* pszWhy = pOp ? pOp->GetLastText() : nullptr;
        // The general refusal comes first, and the reason from the queue is added when there is
        // one.
        std::wstring strText = Lang(L"1236");
        if (pszWhy && *pszWhy)
            strText += L"\n\n" + std::wstring(pszWhy);
        GetObjectLog()->Write("%s: The copy of the partition at %lld was refused.", ZX_LOC,
                              static_cast<long long>(req.nSrcStartSector));
        Ask(strText, MB_OK);
        return -1;
    }
    // Recorded after the queue has accepted the copy, so a refused one leaves no entry in the
    // pending list.
    if (m_pPendingList)
        m_pPendingList->Push(uim::MakePartCopyRecord(req));
    // Only a copy that was queued is told; the copy of the selected
    // partition tells nothing.
    if (!m_bNoAnalytics)
        SendCopyWizardEvent("partcp", {req.bSectorBySector ? "sbscp" : "quickcp", req.b4KAlign ? "optssd1" : "optssd0"});
    m_pWizard->EndDialog(0);
    return 0;
}

// 684: the migration's last page

CMigrateFinishDlg::CMigrateFinishDlg(CPartCopyDlg* pWizard) : CPartCopyPage(IDD_MIGRATE_FINISH, pWizard) {}

BOOL CMigrateFinishDlg::OnInitDialog()
{
    CPartCopyPage::OnInitDialog();
    m_strTitle = Lang(L"0499").c_str();
    m_strSubTitle = Lang(L"0517").c_str();
    SetLine(IDC_COPY_GPT, Lang(L"0501"));
    SetLine(1180, Lang(L"0518"));
    SetLine(1181, Lang(L"1235"));
    return TRUE;
}

void CMigrateFinishDlg::OnSetActive()
{
    m_pWizard->SetNextText(Lang(L"0498").c_str());
    const DiskCopyPartItem& r = Data()->request;
    IDiskMgr* pSet = Current();
    IDisk* pSrc = pSet ? pSet->GetDisk(r.nSrcDiskIndex) : nullptr;
    // With a whole-disk choice the disk comes from the shared data; otherwise it is the one in the
    // stored request.
    IDisk* pDest = pSet ? pSet->GetDisk(Data()->nDestDisk >= 0 ? Data()->nDestDisk : r.nDestDiskIndex) : nullptr;
    bool bShow = false;
    if (pSrc && pDest) {
        const uim::CopyDiskFacts f = uim::ReadCopyDisk(pDest);
        // An empty disk counts as unsigned without being asked for its signature.
        const bool bSigned = f.bEmpty ? false : pDest->HasBootSignature() != 0;
        // Conversion to GPT is offered when a GPT source meets an MBR destination without a boot
        // signature. The box is then shown ticked; in all other cases it is cleared as well as
        // hidden, because OnWizardNext reads its state without looking at its visibility.
        bShow = !bSigned && pSrc->IsGpt() && !pDest->IsGpt();
    }
    ::CheckDlgButton(m_hWnd, IDC_COPY_GPT, bShow ? BST_CHECKED : BST_UNCHECKED);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_COPY_GPT), bShow ? SW_SHOW : SW_HIDE);
}

// Completes the request from the adjusting page, checks the change to GPT if it is wanted, and
// queues the migration. Refusals keep the page open, so the user can clear the box or go back.
int CMigrateFinishDlg::OnWizardNext()
{
    PartCopyData* d = Data();
    // Works on its own copy, so a refused attempt leaves the stored request as the adjusting page
    // made it.
    DiskCopyPartItem req = d->request;
    if (d->nDestDisk >= 0)
        req.nDestDiskIndex = d->nDestDisk;
    // The destination is cleared just for a whole-disk choice; a migration into a free region
    // leaves the other partitions alone.
    req.bClearDest = d->nDestDisk >= 0 ? 1 : 0;
    req.bDestToGpt = ::IsDlgButtonChecked(m_hWnd, IDC_COPY_GPT) == BST_CHECKED ? 1 : 0;
    req.chLetter = d->wDestLetter ? d->wDestLetter : L'*';
    if (req.bDestToGpt && d->pSrcPart) {
        // The destination becomes GPT: the system must start from UEFI. The
        // running Windows' tests do not apply inside WinPE.
        const bool bWinPE = GetObjectSys()->IsWinPE() != 0;
        uim::StyleMigrationFacts f = ReadStyleFacts(d->pSrcPart, true, bWinPE, nullptr);
        if (bWinPE)
            f.bWindows64 = true;
        const std::wstring strKey = uim::StyleMigrationRefusal(f);
        if (!strKey.empty()) {
            GetObjectLog()->Write("%s: Unable to migrate to GPT.", ZX_LOC);
            Ask(Lang(strKey.c_str()), MB_OK);
            return -1;
        }
    }
    IOperation* pOp = Operation();
    // The order is the same as for the plain copy: queue first, then the pending list and the
    // event, and close last.
    if (!pOp || !pOp->CopyPartition(&req)) {
        const wchar_t* pszWhy = pOp ? pOp->GetLastText() : nullptr;
        std::wstring strText = Lang(L"1236");
        if (pszWhy && *pszWhy)
            strText += L"\n\n" + std::wstring(pszWhy);
        GetObjectLog()->Write("%s: The migration to disk %d was refused.", ZX_LOC, req.nDestDiskIndex);
        Ask(strText, MB_OK);
        return -1;
    }
    if (m_pPendingList)
        m_pPendingList->Push(uim::MakePartCopyRecord(req));
    SendCopyWizardEvent("migos", {req.bClearDest ? "delpart1" : "delpart0"});
    m_pWizard->EndDialog(0);
    return 0;
}

// ---- The wizard ----

CPartCopyDlg::CPartCopyDlg(CWnd* pParent)
    : CCopyWizard(IDD_PARTCOPY_WIZARD, pParent), m_pageMethod(this), m_pageSrc(this), m_pageDest(this),
      m_pageAdjust(this), m_pageFinish(this)
{
    // Disk 0 is a real disk, so "no whole disk chosen" has to be a negative number from the start.
    m_data.nDestDisk = -1;
}

// Sets up the pages of a plain copy. The source page is added only when no source is given, and
// GetPrevPageId of the destination page depends on that. The pages are members of the wizard, so
// the pointers given to AddPage last as long as it does.
void CPartCopyDlg::BuildCopy(IPart* pSrc, CPendingOpList* pList)
{
    m_pageMethod.m_pSrcPart = pSrc;
    AddPage(&m_pageMethod, IDD_PARTCOPY_METHOD);
    if (!pSrc)
        AddPage(&m_pageSrc, IDD_PARTCOPY_SRC);
    AddPage(&m_pageDest, IDD_PARTCOPY_DEST);
    AddPage(&m_pageAdjust, IDD_PARTCOPY_ADJUST);
    m_pageAdjust.m_pPendingList = pList;
    // A wizard opened for a given partition reports no event; one where the user picks the source
    // does.
    m_pageAdjust.m_bNoAnalytics = pSrc ? 1 : 0;
}

// Sets up the pages of a migration. There is no source page, so pSrc has to be the partition to
// move; with null, the method page hands the missing source to its refusal rule. The pending list
// goes to the last page because the operation is queued there.
void CPartCopyDlg::BuildMigration(IPart* pSrc, CPendingOpList* pList)
{
    m_bMigration = 1;
    m_pageMethod.m_pSrcPart = pSrc;
    m_pageMethod.m_bMigration = 1;
    AddPage(&m_pageMethod, IDD_PARTCOPY_METHOD);
    AddPage(&m_pageDest, IDD_PARTCOPY_DEST);
    AddPage(&m_pageAdjust, IDD_PARTCOPY_ADJUST);
    AddPage(&m_pageFinish, IDD_MIGRATE_FINISH);
    m_pageFinish.m_pPendingList = pList;
}

BOOL CPartCopyDlg::OnInitDialog()
{
    CWizDialog::OnInitDialog();
    SetupStandardFrame(this);
    m_pWizardData = &m_data;
    // The picture belongs to the migration alone. Its bitmap is a member because the static
    // control shows it by its handle, so it has to live as long as the window does. If it fails to
    // load, the control stays as the dialog defines it.
    if (!m_bMigration) {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WIZ_PICTURE), SW_HIDE);
    } else if (m_bmpMigration.LoadBitmap(IDB_MIGRATE_HEADER)) {
        // The migration's own picture in the header.
        ::SendDlgItemMessageW(m_hWnd, IDC_WIZ_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                              reinterpret_cast<LPARAM>(static_cast<HBITMAP>(m_bmpMigration)));
    }
    return TRUE;
}
