#include "ui/winpe/winpedlgs.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/winpemedia.h"

namespace {

constexpr UINT_PTR kTimerCountdown = 998;
constexpr COLORREF kPeBand = static_cast<COLORREF>(0xF2A152);
constexpr COLORREF kPeSeparator = static_cast<COLORREF>(0xF2EBE6);

int PeDriversDpiOf(HWND h)
{
    HDC hdc = ::GetDC(h);
    const int n = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(h, hdc);
    return n;
}

void PeAddColumn(HWND hList, int i, const std::wstring& strText, int cx)
{
    LVCOLUMNW col = {};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.fmt = LVCFMT_LEFT;
    col.cx = cx;
    col.pszText = const_cast<wchar_t*>(strText.c_str());
    ::SendMessageW(hList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col));
}

int PeAddListRow(HWND hList, const std::vector<std::wstring>& vecCells)
{
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(::SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<wchar_t*>(vecCells[0].c_str());
    const int i = static_cast<int>(::SendMessageW(hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    for (size_t c = 1; c < vecCells.size() && i >= 0; ++c) {
        LVITEMW sub = {};
        sub.iSubItem = static_cast<int>(c);
        sub.pszText = const_cast<wchar_t*>(vecCells[c].c_str());
        ::SendMessageW(hList, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
    }
    return i;
}

std::wstring PeCellText(HWND hList, int i, int nColumn)
{
    wchar_t sz[1024] = {};
    LVITEMW item = {};
    item.iSubItem = nColumn;
    item.pszText = sz;
    item.cchTextMax = 1024;
    ::SendMessageW(hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    return sz;
}

void PeSkinButton(CButtonXP* pButton, EUI::CUIButton* pSkin, int nId, CWnd* pDlg, bool bPrimary, int nDpi)
{
    pButton->SubclassDlgItem(nId, pDlg);
    if (bPrimary)
        pSkin->SetPrimaryLook();
    else
        pSkin->SetSecondaryLook();
    pSkin->SetFontDpi(nDpi);
    pSkin->Attach(pButton->m_hWnd, pDlg->m_hWnd);
}

}  // namespace

// ---- the driver files kept before a build ----

BEGIN_MESSAGE_MAP(CListSelDriverDlg, CDialog)
    ON_BN_CLICKED(IDC_WINPE_DRIVER_ADD, OnAdd)
    ON_BN_CLICKED(IDC_WINPE_DRIVER_DELETE, OnDelete)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CListSelDriverDlg::CListSelDriverDlg(std::vector<std::wstring>* pDriverPaths, CWnd* pParent)
    : CDialog(IDD_WINPE_DRIVERS, pParent), m_pDriverPaths(pDriverPaths)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

BOOL CListSelDriverDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_nDpi = PeDriversDpiOf(m_hWnd);
    auto S = [this](int n) { return ::MulDiv(n, m_nDpi, 96); };
    SetWindowPos(nullptr, 0, 0, S(670), S(420), SWP_NOMOVE | SWP_NOZORDER);
    SetupDialogSkin(m_hWnd, WinPEText(L"1640").c_str(), false);
    ::SendMessageW(m_hWnd, WM_SIZE, SIZE_RESTORED, 0);
    CenterWindow();
    SetWindowText(WinPEText(L"1640").c_str());
    CRect rc;
    GetClientRect(&rc);
    const int y = rc.bottom - S(40), cx = S(76), cy = S(24);
    PeSkinButton(&m_btnOK, &m_skinOK, IDOK, this, true, m_nDpi);
    PeSkinButton(&m_btnAdd, &m_skinAdd, IDC_WINPE_DRIVER_ADD, this, false, m_nDpi);
    PeSkinButton(&m_btnDelete, &m_skinDelete, IDC_WINPE_DRIVER_DELETE, this, false, m_nDpi);
    ::SetWindowPos(m_btnOK.m_hWnd, nullptr, rc.right - S(97), y, cx, cy, SWP_NOZORDER);
    ::SetWindowPos(m_btnAdd.m_hWnd, nullptr, S(21), y, cx, cy, SWP_NOZORDER);
    ::SetWindowPos(m_btnDelete.m_hWnd, nullptr, S(117), y, cx, cy, SWP_NOZORDER);
    // The list fills the room between the band and the separator.
    HWND hList = ::GetDlgItem(m_hWnd, IDC_WINPE_DRIVER_LIST);
    ::SetWindowPos(hList, nullptr, S(21), S(61) + S(12), rc.right - S(42), rc.bottom - S(54) - S(12) - S(61) - S(12),
                   SWP_NOZORDER);
    ::SendMessageW(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    PeAddColumn(hList, 0, WinPEText(L"1217"), S(100));
    PeAddColumn(hList, 1, WinPEText(L"1218"), S(400));
    for (const uim::PeDriverRow& r : uim::PeDriverRows(*m_pDriverPaths))
        AppendRow(r.strTitle, r.strPath);
    const struct {
        int nId;
        const wchar_t* pszKey;
    } texts[] = {{IDC_WINPE_DRIVER_DELETE, L"1211"}, {IDC_WINPE_DRIVER_NOTE, L"1219"},
                 {IDC_WINPE_DRIVER_ADD, L"0803"},    {IDOK, L"0122"}};
    for (const auto& t : texts)
        ::SetDlgItemTextW(m_hWnd, t.nId, WinPEText(t.pszKey).c_str());
    // The note is painted in the band; its static only carries the text.
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_WINPE_DRIVER_NOTE), SW_HIDE);
    return TRUE;
}

void CListSelDriverDlg::AppendRow(const std::wstring& strTitle, const std::wstring& strPath)
{
    PeAddListRow(::GetDlgItem(m_hWnd, IDC_WINPE_DRIVER_LIST), {strTitle, strPath});
}

std::vector<std::wstring> CListSelDriverDlg::Paths() const
{
    HWND hList = ::GetDlgItem(m_hWnd, IDC_WINPE_DRIVER_LIST);
    std::vector<std::wstring> v;
    const int n = static_cast<int>(::SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        v.push_back(PeCellText(hList, i, 1));
    return v;
}

void CListSelDriverDlg::OnAdd()
{
    wchar_t szFile[MAX_PATH] = {};
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = L"(*.inf)\0*.inf\0";
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
    if (!::GetOpenFileNameW(&ofn))
        return;
    std::vector<uim::PeDriverRow> rows = uim::PeDriverRows(Paths());
    if (uim::PeAddDriver(&rows, szFile))
        AppendRow(rows.back().strTitle, rows.back().strPath);
}

void CListSelDriverDlg::OnDelete()
{
    HWND hList = ::GetDlgItem(m_hWnd, IDC_WINPE_DRIVER_LIST);
    const int n = static_cast<int>(::SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0));
    std::vector<bool> vecSelected;
    for (int i = 0; i < n; ++i)
        vecSelected.push_back(::SendMessageW(hList, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED) != 0);
    const int i = uim::PeFirstSelected(vecSelected);
    if (i >= 0)
        ::SendMessageW(hList, LVM_DELETEITEM, static_cast<WPARAM>(i), 0);
}

void CListSelDriverDlg::OnOK()
{
    *m_pDriverPaths = Paths();
    m_strLabel = uim::PeDriverLabel(m_pDriverPaths->size());
    CDialog::OnOK();
}

void CListSelDriverDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    auto S = [this](int n) { return ::MulDiv(n, m_nDpi, 96); };
    dc.FillSolidRect(0, 0, rc.Width(), rc.Height(), RGB(255, 255, 255));
    dc.FillSolidRect(0, rc.bottom - S(54), rc.Width(), 1, kPeSeparator);
    dc.FillSolidRect(0, 0, rc.Width(), S(61), kPeBand);
    RECT rcText = {S(24), 0, rc.right - S(20), S(61)};
    dc.SetBkMode(TRANSPARENT);
    DrawLangText(&dc, &rcText, RGB(255, 255, 255), CString(WinPEText(L"1219").c_str()), LangTextHeightAt(m_nDpi),
                 FALSE, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

HBRUSH CListSelDriverDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hWhite = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hWhite;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// ---- the builder's candidates during a build ----

BEGIN_MESSAGE_MAP(CAddDriverToPeDlg, CDialog)
    ON_WM_TIMER()
    ON_NOTIFY(NM_CLICK, IDC_WINPE_CANDIDATE_LIST, OnListClick)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CAddDriverToPeDlg::CAddDriverToPeDlg(PeDriverCandidateList* pCandidates, CWnd* pParent)
    : CDialog(IDD_WINPE_CANDIDATES, pParent), m_nCountdown(uim::kPeCountdownStart), m_pCandidates(pCandidates)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

BOOL CAddDriverToPeDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_nDpi = PeDriversDpiOf(m_hWnd);
    auto S = [this](int n) { return ::MulDiv(n, m_nDpi, 96); };
    HWND hList = ::GetDlgItem(m_hWnd, IDC_WINPE_CANDIDATE_LIST);
    ::SendMessageW(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES,
                   LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    SetWindowText(WinPEText(L"0931").c_str());
    PeAddColumn(hList, 0, WinPEText(L"1212"), S(100));
    PeAddColumn(hList, 1, WinPEText(L"1213"), S(100));
    PeAddColumn(hList, 2, WinPEText(L"1214"), S(300));
    for (PeDriverCandidate* p = m_pCandidates->pFirst; p < m_pCandidates->pEnd; ++p) {
        char szInfo[261] = {};
        memcpy(szInfo, p->szInfo, sizeof(p->szInfo));
        wchar_t szWide[261] = {};
        ::MultiByteToWideChar(CP_ACP, 0, szInfo, -1, szWide, 261);
        wchar_t szName[261] = {};
        wmemcpy(szName, p->szName, 260);
        const int i = PeAddListRow(hList, {L"", uim::PeCandidateText(szWide), szName});
        ListView_SetCheckState(hList, i, TRUE);
    }
    SetTimer(kTimerCountdown, 1000, nullptr);
    ::SetDlgItemTextW(m_hWnd, IDC_WINPE_CANDIDATE_NOTE, WinPEText(L"1215").c_str());
    m_btnOK.SubclassDlgItem(IDOK, this);
    m_skinOK.SetPrimaryLook();
    m_skinOK.SetFontDpi(m_nDpi);
    m_skinOK.Attach(m_btnOK.m_hWnd, m_hWnd);
    ::SetDlgItemTextW(m_hWnd, IDOK, WinPEText(L"0122").c_str());
    return TRUE;
}

void CAddDriverToPeDlg::OnTimer(UINT_PTR nId)
{
    if (nId != kTimerCountdown)
        return;
    const uim::PeCountdownTick t = uim::PeCountdown(&m_nCountdown);
    wchar_t sz[64] = {};
    std::swprintf(sz, 64, WinPEText(L"1216").c_str(), t.nShown);
    ::SetDlgItemTextW(m_hWnd, IDC_WINPE_COUNTDOWN, sz);
    if (t.bEnd) {
        KillTimer(kTimerCountdown);
        // The plain OK ending: the engine's own decisions stay.
        CDialog::OnOK();
    }
}

void CAddDriverToPeDlg::OnListClick(NMHDR*, LRESULT* pResult)
{
    KillTimer(kTimerCountdown);
    ::SetDlgItemTextW(m_hWnd, IDC_WINPE_COUNTDOWN, L"");
    *pResult = 0;
}

void CAddDriverToPeDlg::OnOK()
{
    KillTimer(kTimerCountdown);
    HWND hList = ::GetDlgItem(m_hWnd, IDC_WINPE_CANDIDATE_LIST);
    int i = 0;
    for (PeDriverCandidate* p = m_pCandidates->pFirst; p < m_pCandidates->pEnd; ++p, ++i)
        p->nDecision = ListView_GetCheckState(hList, i) ? kPeDriverAdd : kPeDriverLeave;
    CDialog::OnOK();
}

HBRUSH CAddDriverToPeDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hWhite = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hWhite;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
