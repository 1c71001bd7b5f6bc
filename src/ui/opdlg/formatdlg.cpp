#include "ui/opdlg/formatdlg.h"

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "exfat/exfat.h"
#include "uimodel/oprunner.h"

IMPLEMENT_DYNAMIC(CFormatDlg, COpDialog)

BEGIN_MESSAGE_MAP(CFormatDlg, COpDialog)
    ON_CBN_SELCHANGE(IDC_FORMAT_FS, OnCbnSelchangeFileSystem)
    ON_CBN_SELCHANGE(IDC_FORMAT_CLUSTER, OnCbnSelchangeClusterSize)
END_MESSAGE_MAP()

namespace {

constexpr OpDialogLook kFormatLook{.nTemplate = IDD_FORMAT_DLG, .cx = 500, .cy = 280, .pszCaptionKey = L"0048",
                                   .pszHeaderKey = L"0215", .nHeaderIcon = 188, .pszHelpPage = "format.html",
                                   .pszWebKey = L"1735", .bCloneTarget = true};

} // namespace

CFormatDlg::CFormatDlg(CWnd* pParent) : COpDialog(kFormatLook, pParent) {}

void CFormatDlg::DoDataExchange(CDataExchange* pDX)
{
    COpDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FORMAT_LABEL, m_editLabel);
}

BOOL CFormatDlg::InitControls()
{
    SetDlgItemText(IDC_FORMAT_FS_TEXT, OpDlgText(L"0174").c_str());
    SetDlgItemText(IDC_FORMAT_CLUSTER_TEXT, OpDlgText(L"0177").c_str());
    SetDlgItemText(IDC_FORMAT_LABEL_TEXT, OpDlgText(L"0214").c_str());
    FitEdit(IDC_FORMAT_LABEL);
    if (!m_pPart || !m_pDisk)
        return TRUE;

    HWND hLabel = ::GetDlgItem(m_hWnd, IDC_FORMAT_LABEL);
    const wchar_t* pszLabel = m_pPart->GetLabel();
    ::SetWindowTextW(hLabel, pszLabel ? pszLabel : L"");

    const int64_t S = m_pPart->GetTotalSector();
    const uint32_t B = m_pDisk->GetBytesPerSector();
    IExFat* pExFat = GetExFatObject();
    const uint64_t nExFatMin = pExFat ? pExFat->ExFatGetMinVolumeSectors(B) : UINT64_MAX;
    m_offers = uim::OfferFileSystems(S, B, nExFatMin);
    HWND hFs = ::GetDlgItem(m_hWnd, IDC_FORMAT_FS);
    for (const uim::FsOffer& o : m_offers) {
        const LRESULT n = ::SendMessageW(hFs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(o.strName.c_str()));
        if (n >= 0)
            ::SendMessageW(hFs, CB_SETITEMDATA, n, o.nCode);
    }
    const int nSel = uim::PreselectFileSystem(m_offers, m_pPart->GetFileSystem());
    if (nSel >= 0)
        ::SendMessageW(hFs, CB_SETCURSEL, nSel, 0);
    OnCbnSelchangeFileSystem();

    ::SetFocus(hLabel);
    ::SendMessageW(hLabel, EM_SETSEL, 0, ::GetWindowTextLengthW(hLabel));
    ::SendMessageW(hLabel, EM_SCROLLCARET, 0, 0);
    return FALSE;
}

void CFormatDlg::OnCbnSelchangeFileSystem()
{
    const int nCode = SelectedData(IDC_FORMAT_FS);
    if (nCode < 0 || !m_pPart || !m_pDisk)
        return;
    HWND hCluster = ::GetDlgItem(m_hWnd, IDC_FORMAT_CLUSTER);
    ::SendMessageW(hCluster, CB_RESETCONTENT, 0, 0);
    m_clusters = uim::ClusterChoices(nCode, m_pPart->GetTotalSector(), m_pDisk->GetBytesPerSector());
    for (const uim::ClusterItem& it : m_clusters.items) {
        const LRESULT n = ::SendMessageW(hCluster, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(it.strLabel.c_str()));
        if (n >= 0)
            ::SendMessageW(hCluster, CB_SETITEMDATA, n, it.nSectors);
    }
    const std::wstring strDefault =
        FormatCheckedKey(L"0217", "s", L"%s (default)", m_clusters.strDefaultLabel.c_str());
    const LRESULT nDefault = ::SendMessageW(hCluster, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strDefault.c_str()));
    if (nDefault >= 0) {
        ::SendMessageW(hCluster, CB_SETITEMDATA, nDefault, m_clusters.nDefault);
        ::SendMessageW(hCluster, CB_SETCURSEL, nDefault, 0);
    }
    if (m_clusters.bWide)
        m_pPart->SetClusterSectors32(m_clusters.nDefault);
    else
        m_pPart->SetClusterSectors(static_cast<uint16_t>(m_clusters.nDefault));
    m_pPart->SetFileSystem(m_clusters.nFileSystem);

    HWND hLabel = ::GetDlgItem(m_hWnd, IDC_FORMAT_LABEL);
    ::SendMessageW(hLabel, EM_SETLIMITTEXT, m_clusters.nLabelLimit, 0);
    if (m_clusters.nLabelLimit == 11 && !uim::FatKeepsLabel(GetWindowTextOf(hLabel)))
        ::SetWindowTextW(hLabel, L"");
}

void CFormatDlg::OnCbnSelchangeClusterSize()
{
    const int nData = SelectedData(IDC_FORMAT_CLUSTER);
    if (nData < 0 || !m_pPart)
        return;
    if (m_clusters.bWide)
        m_pPart->SetClusterSectors32(static_cast<uint32_t>(nData));
    else
        m_pPart->SetClusterSectors(static_cast<uint16_t>(nData));
}

bool CFormatDlg::CheckInput()
{
    if (!m_pPart)
        return true;
    const std::wstring strLabel = GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_FORMAT_LABEL));
    if (static_cast<int>(GetWindowTextWidth(m_editLabel.m_hWnd)) > uim::LabelWidthLimit(m_pPart->GetFileSystem())) {
        Message(OpDlgText(L"0185"));
        return false;
    }
    // A FAT label cannot hold the characters the FAT engine refuses.
    const int nFs = m_pPart->GetFileSystem();
    if (FsIsFat(nFs) && !uim::IsValidLabelText(strLabel)) {
        Message(OpDlgText(L"0185"));
        return false;
    }
    return true;
}

int CFormatDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pPart || !m_pDisk)
        return 0;
    const std::wstring strLabel = GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_FORMAT_LABEL));
    FormatRequest req{};
    req.nDiskIndex = m_pDisk->GetDiskIndex();
    req.nStartSector = m_pPart->GetStartSector();
    wcsncpy(req.szLabel, strLabel.c_str(), 63);
    req.nFileSystem = uim::RequestFileSystem(SelectedData(IDC_FORMAT_FS), m_pPart->GetTotalSector());
    const int nCluster = SelectedData(IDC_FORMAT_CLUSTER);
    const uint32_t nSectors = nCluster > 0 ? static_cast<uint32_t>(nCluster) : 0;
    req.nClusterSectors = static_cast<uint16_t>(nSectors);
    if (FsUsesCluster32(req.nFileSystem))
        req.nClusterSectors32 = nSectors;
    // The record keeps the request exactly as it is sent, so a redo sends it again.
    const FormatRequest sent = req;
    const int nResult = pOperation->Format(req);
    if (!nResult)
        return 0;
    rec.nType = Opt_Format;
    rec.nDisk = sent.nDiskIndex;
    rec.nStart = sent.nStartSector;
    uim::PutPayload(rec, sent);
    return nResult;
}

void CFormatDlg::PaintBody(CDC* pDC)
{
    DrawEditFrame(pDC, this, IDC_FORMAT_LABEL);
}
