#include "ui/wizard/backuppartdlg.h"

#include <commdlg.h>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "services/accessor.h"
#include "uimodel/recovery.h"

namespace {

constexpr COLORREF kBackupListFrame = RGB(0xA0, 0xA0, 0xA0);
// String-table entries of this wizard.
enum : UINT {
    kResPrimary = 337, kResLogical = 338, kResNextText = 343, kResDiskRow = 455, kResRunText = 539,
    kResTitleMethod = 556, kResSubMethod = 557, kResHintEmpty = 558, kResExplainBackup = 559,
    kResExplainRestore = 560, kResOptBackup = 561, kResOptRestore = 562, kResCaptionMethod = 563,
    kResCaptionSrc = 564, kResTitleImage = 565, kResSubSrc = 566, kResNoSource = 567, kResSourceChosen = 568,
    kResSubImage = 569, kResHintReady = 570, kResOnSource = 571, kResNoFolder = 572, kResCaptionRestore = 573,
    kResTitleRestore = 574, kResSubRestoreSrc = 575, kResNoImageWriter = 576, kResSubRestoreDest = 5031,
};

} // namespace

CBackupPage::CBackupPage(UINT nId, CBackupPartDlg* pWizard) : CWizPage(nId, pWizard), m_pOwner(pWizard) {}

BackupPartData* CBackupPage::Data() const
{
    return &m_pOwner->m_data;
}

std::wstring CBackupPage::Res(UINT nId)
{
    const wchar_t* p = nullptr;
    const int n = ::LoadStringW(AfxGetResourceHandle(), nId, reinterpret_cast<wchar_t*>(&p), 0);
    return n > 0 && p ? std::wstring(p, static_cast<size_t>(n)) : std::wstring();
}

// ---- 6012: backup or restore ----

BEGIN_MESSAGE_MAP(CBackupPartMethodDlg, CBackupPage)
    ON_BN_CLICKED(IDC_BACKUP_RADIO_BACKUP, OnBackup)
    ON_BN_CLICKED(IDC_BACKUP_RADIO_RESTORE, OnRestore)
END_MESSAGE_MAP()

CBackupPartMethodDlg::CBackupPartMethodDlg(CBackupPartDlg* pWizard) : CBackupPage(IDD_BACKUP_METHOD, pWizard) {}

BOOL CBackupPartMethodDlg::OnInitDialog()
{
    CBackupPage::OnInitDialog();
    m_strTitle = Res(kResTitleMethod).c_str();
    m_strSubTitle = Res(kResSubMethod).c_str();
    SetDlgItemText(1207, Res(kResExplainBackup).c_str());
    SetDlgItemText(1208, Res(kResExplainRestore).c_str());
    SetDlgItemText(IDC_BACKUP_RADIO_BACKUP, Res(kResOptBackup).c_str());
    SetDlgItemText(IDC_BACKUP_RADIO_RESTORE, Res(kResOptRestore).c_str());
    ::CheckRadioButton(m_hWnd, IDC_BACKUP_RADIO_BACKUP, IDC_BACKUP_RADIO_RESTORE,
                       m_bBackup ? IDC_BACKUP_RADIO_BACKUP : IDC_BACKUP_RADIO_RESTORE);
    return TRUE;
}

void CBackupPartMethodDlg::OnSetActive()
{
    m_pWizard->SetWindowText(Res(kResCaptionMethod).c_str());
    m_pWizard->SetNextText(GetObjectLang()->GetString(L"0481").c_str());
}

int CBackupPartMethodDlg::OnWizardNext()
{
    Data()->bBackup = m_bBackup;
    return 0;
}

// ---- The partition lists ----

BEGIN_MESSAGE_MAP(CBackupListPage, CBackupPage)
    ON_MESSAGE(uim::kMsgListSelChanged, OnSelChanged)
    ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CBackupListPage::OnInitDialog()
{
    CBackupPage::OnInitDialog();
    CRect rc;
    GetClientRect(&rc);
    m_list.SetDialogMode(true);
    // No usage ring on a page: the columns take the width.
    m_list.SetCompact(true);
    m_list.SetManager(m_pOwner->Manager());
    m_list.Create(this, IDC_BACKUP_LIST);
    m_list.MoveWindow(rc.left + 8, rc.top + 8, rc.Width() - 16, rc.Height() - 8 - 45);
    return TRUE;
}

IPart* CBackupListPage::FindPart(int nDisk, int nPart) const
{
    IManager* pMgr = m_pOwner->Manager();
    IDiskMgr* pSet = pMgr ? pMgr->GetFirst() : nullptr;
    IDisk* pDisk = pSet ? pSet->GetDisk(nDisk) : nullptr;
    if (!pDisk && pSet)
        pDisk = pSet->GetFirstDisk();
    IPartMgr* pParts = pDisk ? pDisk->GetPartMgr() : nullptr;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
        if (p->GetIndex() == nPart)
            return p;
    return nullptr;
}

void CBackupListPage::FillList()
{
    m_list.DeleteAllItems();
    IManager* pMgr = m_pOwner->Manager();
    IDiskMgr* pSet = pMgr ? pMgr->GetFirst() : nullptr;
    for (IDisk* d = pSet ? pSet->GetFirstDisk() : nullptr; d; d = pSet->GetNextDisk()) {
        const int nDisk = d->GetDiskIndex();
        uim::ListRow spacer;
        spacer.nHeight = 12;
        spacer.nState = uim::kRowSpacer;
        spacer.key = {nDisk, -1};
        m_list.AddItem(spacer);
        uim::ListRow head;
        head.nHeight = 20;
        head.key = {nDisk, -1};
        const int r = m_list.AddItem(head);
        LIST_CELL_TEXT c0;
        c0.strText = FormatLangText(Res(kResDiskRow), nDisk);
        m_list.SetItem(r, 0, c0);
        m_list.AddItem(spacer);
        if (d->IsDynamic() || d->GetExtraFlag() || d->IsOffline())
            continue;
        const int64_t bps = d->GetBytesPerSector() ? d->GetBytesPerSector() : 512;
        IPartMgr* pParts = d->GetPartMgr();
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
            uim::ListRow row;
            row.nHeight = 22;
            row.key = {nDisk, p->GetIndex()};
            const int i = m_list.AddItem(row);
            LIST_CELL_TEXT c;
            c.nInset = 20;
            if (p->GetFileSystem() == FSys_UnAlloc) {
                c.strText = L"*";
            } else {
                const wchar_t ch = p->GetDirveLetter();
                c.strText = std::wstring(1, ch ? ch : L'*') + L":  " + (p->GetLabel() ? p->GetLabel() : L"");
            }
            m_list.SetItem(i, 0, c);
            LIST_CELL_TEXT fs;
            fs.bFsCell = true;
            fs.nFsCode = p->GetFileSystem();
            fs.bBitLocker = p->IsBitLocker() != 0;
            m_list.SetItem(i, 1, fs);
            LIST_CELL_TEXT size;
            size.strText = FormatSize(bps * p->GetEntryTotalSector());
            m_list.SetItem(i, 2, size);
            // The list's own columns: used, unused, type.
            LIST_CELL_TEXT used;
            used.strText = FormatSize(bps * p->GetUsedSector());
            m_list.SetItem(i, 3, used);
            LIST_CELL_TEXT free;
            free.strText = FormatSize(bps * std::max<int64_t>(0, p->GetTotalSector() - p->GetUsedSector()));
            m_list.SetItem(i, 4, free);
            LIST_CELL_TEXT type;
            type.strText = Res(p->IsPrimary() ? kResPrimary : kResLogical);
            m_list.SetItem(i, 5, type);
        }
    }
    m_list.RecalcLayout();
    m_list.Invalidate();
    m_list.SelectItem(0);
}

LRESULT CBackupListPage::OnSelChanged(WPARAM, LPARAM lParam)
{
    const uim::DiskPartKey* pKey = reinterpret_cast<const uim::DiskPartKey*>(lParam);
    if (pKey)
        OnChosen(pKey->nDisk, pKey->nPart);
    return 0;
}

void CBackupListPage::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    CRect frame(rc.left + 7, rc.top + 7, rc.right - 7, rc.bottom - 40);
    CPen pen(PS_SOLID, 1, kBackupListFrame);
    HGDIOBJ hOldPen = ::SelectObject(dc, pen);
    HGDIOBJ hOldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, frame.left, frame.top, frame.right, frame.bottom);
    ::SelectObject(dc, hOldPen);
    ::SelectObject(dc, hOldBrush);
}

// ---- 6013: the partition to back up ----

BOOL CBackupPartSrcDlg::OnInitDialog()
{
    CBackupListPage::OnInitDialog();
    m_strTitle = Res(kResTitleImage).c_str();
    m_strSubTitle = Res(kResSubSrc).c_str();
    SetDlgItemText(IDC_BACKUP_STATUS, Res(kResNoSource).c_str());
    m_pWizard->EnableNext(false);
    FillList();
    return TRUE;
}

void CBackupPartSrcDlg::OnSetActive()
{
    m_list.SetFocus();
    m_pWizard->SetWindowText(Res(kResCaptionSrc).c_str());
    m_pWizard->SetNextText(Res(kResNextText).c_str());
    m_pWizard->EnableNext(Data()->pSrcPart != nullptr);
}

void CBackupPartSrcDlg::OnChosen(int nDisk, int nPart)
{
    IPart* p = nPart >= 0 ? FindPart(nDisk, nPart) : nullptr;
    if (!p || p->GetSystemId() == 0) {
        Data()->pSrcPart = nullptr;
        SetDlgItemText(IDC_BACKUP_STATUS, Res(kResNoSource).c_str());
        m_pWizard->EnableNext(false);
        return;
    }
    Data()->pSrcPart = p;
    const wchar_t ch = p->GetDirveLetter();
    SetDlgItemText(IDC_BACKUP_STATUS, FormatLangText(Res(kResSourceChosen), ch ? ch : L'*').c_str());
    m_pWizard->EnableNext(true);
}

// ---- The image path (6014, 6015) ----

BEGIN_MESSAGE_MAP(CBackupPathPage, CBackupPage)
    ON_EN_CHANGE(IDC_BACKUP_PATH, OnPathChanged)
    ON_BN_CLICKED(IDC_BACKUP_BROWSE, OnBrowse)
END_MESSAGE_MAP()

BOOL CBackupPathPage::OnInitDialog()
{
    CBackupPage::OnInitDialog();
    m_btnBrowse.SubclassDlgItem(IDC_BACKUP_BROWSE, this);
    SetDlgItemText(IDC_BACKUP_PATH, L"D:\\TestBackup\\1.paf");
    return TRUE;
}

void CBackupPathPage::OnPathChanged()
{
    const bool bText = ::GetWindowTextLengthW(::GetDlgItem(m_hWnd, IDC_BACKUP_PATH)) > 0;
    if (m_bActive)
        m_pWizard->EnableNext(bText);
    if (m_bSave)
        SetDlgItemText(IDC_BACKUP_HINT, Res(bText ? kResHintReady : kResHintEmpty).c_str());
}

void CBackupPathPage::OnBrowse()
{
    wchar_t szFile[260] = {};
    ::GetDlgItemTextW(m_hWnd, IDC_BACKUP_PATH, szFile, 260);
    std::wstring strDir = uim::ImageFolder(szFile);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = L"*.paf\0*.paf\0*.*\0*.*\0";
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = strDir.empty() ? nullptr : strDir.c_str();
    ofn.Flags = m_bSave ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
    const BOOL bOk = m_bSave ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
    if (bOk)
        SetDlgItemText(IDC_BACKUP_PATH, uim::WithPafExtension(szFile).c_str());
}

BOOL CBackupPartDestDlg::OnInitDialog()
{
    CBackupPathPage::OnInitDialog();
    m_strTitle = Res(kResTitleImage).c_str();
    m_strSubTitle = Res(kResSubImage).c_str();
    ::CheckRadioButton(m_hWnd, 1211, 1213, 1211);
    SetDlgItemText(IDC_BACKUP_HINT, Res(kResHintEmpty).c_str());
    return TRUE;
}

void CBackupPartDestDlg::OnSetActive()
{
    m_pWizard->SetNextText(Res(kResRunText).c_str());
    m_pWizard->EnableNext(::GetWindowTextLengthW(::GetDlgItem(m_hWnd, IDC_BACKUP_PATH)) > 0);
}

int CBackupPartDestDlg::OnWizardNext()
{
    wchar_t sz[260] = {};
    ::GetDlgItemTextW(m_hWnd, IDC_BACKUP_PATH, sz, 260);
    std::wstring strPath = sz;
    const std::wstring strFolder = uim::ImageFolder(strPath);
    const std::wstring strCaption = GetObjectLang()->GetString(L"1609");
    auto refuse = [&](UINT nRes) {
        m_nLastRefusal = nRes;
        ::MessageBoxW(m_hWnd, Res(nRes).c_str(), strCaption.c_str(), MB_OK);
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_BACKUP_PATH));
        return -1;
    };
    // No image is written, so its folder is never made: a refused backup
    // leaves nothing behind on the user's disk.
    if (strFolder.empty())
        return refuse(kResNoFolder);
    if (uim::WithPafExtension(strPath) != strPath) {
        strPath = uim::WithPafExtension(strPath);
        SetDlgItemText(IDC_BACKUP_PATH, strPath.c_str());
    }
    IPart* pSrc = Data()->pSrcPart;
    if (pSrc && uim::ImageOnSource(strPath, pSrc->GetDirveLetter()))
        return refuse(kResOnSource);
    wcsncpy(Data()->szImagePath, strPath.c_str(), 259);
    Data()->nImageOption = ::IsDlgButtonChecked(m_hWnd, 1212) ? 1 : ::IsDlgButtonChecked(m_hWnd, 1213) ? 2 : 0;
    // No image can be written: say so, queue and run nothing, claim nothing.
    return refuse(kResNoImageWriter);
}

BOOL CRestorePartSrcDlg::OnInitDialog()
{
    CBackupPathPage::OnInitDialog();
    m_strTitle = Res(kResTitleRestore).c_str();
    m_strSubTitle = Res(kResSubRestoreSrc).c_str();
    SetDlgItemText(IDC_BACKUP_HINT, L"");
    return TRUE;
}

void CRestorePartSrcDlg::OnSetActive()
{
    m_pWizard->SetNextText(Res(kResNextText).c_str());
    m_pWizard->SetWindowText(Res(kResCaptionRestore).c_str());
    m_pWizard->EnableNext(::GetWindowTextLengthW(::GetDlgItem(m_hWnd, IDC_BACKUP_PATH)) > 0);
}

// ---- 6016: the partition to restore to ----

BOOL CRestorePartDestDlg::OnInitDialog()
{
    CBackupListPage::OnInitDialog();
    m_strTitle = Res(kResTitleRestore).c_str();
    m_strSubTitle = Res(kResSubRestoreDest).c_str();
    FillList();
    return TRUE;
}

void CRestorePartDestDlg::OnSetActive()
{
    m_pWizard->SetNextText(Res(kResRunText).c_str());
    m_list.SetFocus();
    // The restore road has no action of its own.
    m_pWizard->EnableNext(false);
}

void CRestorePartDestDlg::OnChosen(int nDisk, int nPart)
{
    m_nSelDisk = nDisk;
    m_nSelPart = nPart;
}

// ---- The wizard ----

CBackupPartDlg::CBackupPartDlg(CWnd* pParent)
    : CWizDialog(IDD_BACKUP_WIZARD, pParent), m_pageMethod(this), m_pageSrc(this), m_pageDest(this),
      m_pageRestoreSrc(this), m_pageRestoreDest(this)
{
    AddPage(&m_pageMethod, IDD_BACKUP_METHOD);
    AddPage(&m_pageSrc, IDD_BACKUP_SRC);
    AddPage(&m_pageDest, IDD_BACKUP_DEST);
    AddPage(&m_pageRestoreSrc, IDD_RESTORE_SRC);
    AddPage(&m_pageRestoreDest, IDD_RESTORE_DEST);
}

IManager* CBackupPartDlg::Manager() const
{
    return m_pManager ? m_pManager : GetManager();
}

BOOL CBackupPartDlg::OnInitDialog()
{
    CWizDialog::OnInitDialog();
    m_btnHelp.SubclassDlgItem(IDC_WIZ_HELP, this);
    m_btnBack.SubclassDlgItem(IDC_WIZ_BACK, this);
    m_btnNext.SubclassDlgItem(IDC_WIZ_NEXT, this);
    m_btnCancel.SubclassDlgItem(IDCANCEL, this);
    SetDlgItemText(IDC_WIZ_BACK, GetObjectLang()->GetString(L"0497").c_str());
    SetDlgItemText(IDC_WIZ_HELP, GetObjectLang()->GetString(L"0121").c_str());
    SetDlgItemText(IDCANCEL, GetObjectLang()->GetString(L"0120").c_str());
    m_pWizardData = &m_data;
    return TRUE;
}
