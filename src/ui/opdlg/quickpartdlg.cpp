#include "ui/opdlg/quickpartdlg.h"

#include <cwchar>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "services/accessor.h"
#include "ui/apply/lockdlg.h"
#include "ui/apply/progressdlg.h"
#include "ui/diskmap/diskpanel.h"
#include "ui/diskmap/diskpanelview.h"
#include "ui/opdlg/quickpartcfg.h"
#include "platform/plainfile.h"
#include "platform/profile.h"
#include "uimodel/quickpreset.h"

IMPLEMENT_DYNAMIC(CQuickPartDlg, COpDialog)

BEGIN_MESSAGE_MAP(CQuickPartDlg, COpDialog)
    ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kQuickBack = RGB(0xF0, 0xF0, 0xF0);

constexpr OpDialogLook kQuickLook{.nTemplate = IDD_QUICKPART_DLG, .cx = 613, .cy = 500, .pszCaptionKey = L"1129",
                                  .bCancelIsMinusOne = false, .bColourButtons = true, .nOkId = IDC_QP_OK,
                                  .pszOkKey = L"1128"};

constexpr int kRowTop = 20;
constexpr int kRowStep = 23;
constexpr int kRightX = 380;

// The controls right of the rows, at 96 DPI.
constexpr OpDlgSpot kQuickSpots[] = {
    {IDC_QP_GROUP_ROWS, 8, 4, 362, 286},
    {12210, kRightX, 10, 220, 16},
    {IDC_QP_DISK, kRightX, 28, 220, 200},
    {12230, kRightX, 58, 220, 16},
    {12240, kRightX, 76, 105, 18},
    {12250, kRightX + 110, 76, 105, 18},
    {12260, kRightX, 96, 105, 18},
    {12270, kRightX + 110, 96, 105, 18},
    {IDC_QP_OTHER, kRightX, 118, 100, 18},
    {IDC_QP_OTHER_LIST, kRightX + 110, 116, 60, 200},
    {IDC_QP_GROUP_OPTIONS, kRightX - 6, 142, 232, 152},
    {12330, kRightX + 4, 160, 100, 16},
    {IDC_QP_MBR, kRightX + 110, 160, 50, 18},
    {IDC_QP_GPT, kRightX + 162, 160, 50, 18},
    {IDC_QP_ESP, kRightX + 4, 182, 212, 18},
    {IDC_QP_ALIGN, kRightX + 4, 206, 110, 18},
    {IDC_QP_ALIGN_LIST, kRightX + 116, 204, 100, 200},
    {IDC_QP_REBUILD, kRightX + 4, 230, 212, 18},
    {IDC_QP_QUICKOPEN, kRightX + 4, 252, 212, 18},
    {IDC_QP_ASSIGN, kRightX + 4, 272, 212, 18},
};

std::wstring T(const wchar_t* pszKey)
{
    return OpDlgText(pszKey);
}

// A padlock drawn at the button's size: the shackle closed over the body, or
// lifted and open at its right.
HBITMAP MakePadlock(HDC hdcRef, int cx, int cy, bool bClosed)
{
    HDC hdc = ::CreateCompatibleDC(hdcRef);
    HBITMAP hbm = ::CreateCompatibleBitmap(hdcRef, cx, cy);
    HGDIOBJ hOld = ::SelectObject(hdc, hbm);
    RECT rc = {0, 0, cx, cy};
    HBRUSH hBack = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
    ::FillRect(hdc, &rc, hBack);
    ::DeleteObject(hBack);
    const COLORREF cr = bClosed ? RGB(0x7A, 0x5A, 0x10) : RGB(0x80, 0x80, 0x80);
    const int w = cx * 5 / 8, x0 = (cx - w) / 2, yBody = cy / 2, pen = cx > 16 ? 2 : 1;
    HPEN hPen = ::CreatePen(PS_SOLID, pen, cr);
    HGDIOBJ hOldPen = ::SelectObject(hdc, hPen);
    HGDIOBJ hOldBrush = ::SelectObject(hdc, ::GetStockObject(NULL_BRUSH));
    const int xs = bClosed ? x0 + w / 6 : x0 + w / 2;
    const int ws = w * 2 / 3;
    const int yTop = bClosed ? cy / 6 : cy / 12;
    ::Arc(hdc, xs, yTop, xs + ws, yTop + ws, xs + ws, yTop + ws / 2, xs, yTop + ws / 2);
    ::MoveToEx(hdc, xs, yTop + ws / 2, nullptr);
    ::LineTo(hdc, xs, bClosed ? yBody : yBody - cy / 10);
    ::MoveToEx(hdc, xs + ws - 1, yTop + ws / 2, nullptr);
    ::LineTo(hdc, xs + ws - 1, yBody);
    HBRUSH hBody = ::CreateSolidBrush(cr);
    RECT rcBody = {x0, yBody, x0 + w, cy - cy / 8};
    ::FillRect(hdc, &rcBody, hBody);
    ::DeleteObject(hBody);
    ::SelectObject(hdc, hOldBrush);
    ::SelectObject(hdc, hOldPen);
    ::DeleteObject(hPen);
    ::SelectObject(hdc, hOld);
    ::DeleteDC(hdc);
    return hbm;
}

HBITMAP g_hPadlock[2] = {nullptr, nullptr};
int g_nPadlockDpi = 0;

// A gear at the button's size: eight teeth round a ring.
HBITMAP MakeQuickGear(HDC hdcRef, int cx, int cy)
{
    HDC hdc = ::CreateCompatibleDC(hdcRef);
    HBITMAP hbm = ::CreateCompatibleBitmap(hdcRef, cx, cy);
    HGDIOBJ hOld = ::SelectObject(hdc, hbm);
    RECT rc = {0, 0, cx, cy};
    HBRUSH hBack = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
    ::FillRect(hdc, &rc, hBack);
    const COLORREF cr = RGB(0x50, 0x50, 0x58);
    HBRUSH hGear = ::CreateSolidBrush(cr);
    HPEN hPen = ::CreatePen(PS_SOLID, 1, cr);
    HGDIOBJ hOldPen = ::SelectObject(hdc, hPen);
    HGDIOBJ hOldBrush = ::SelectObject(hdc, hGear);
    const int xc = cx / 2, yc = cy / 2, rOut = (cx < cy ? cx : cy) * 7 / 16, rIn = rOut * 5 / 8,
              t = rOut / 3 > 0 ? rOut / 3 : 1;
    // The teeth: two crosses, upright and turned by 45 degrees.
    for (int k = 0; k < 4; ++k) {
        const int dx[] = {0, 1, 1, 1}, dy[] = {1, 1, 0, -1};
        POINT pts[4];
        const double ux = dx[k] / (k % 2 ? 1.4142 : 1.0), uy = dy[k] / (k % 2 ? 1.4142 : 1.0);
        const double vx = -uy, vy = ux;
        const double ends[2] = {double(rOut), -double(rOut)};
        pts[0] = {LONG(xc + ux * ends[0] + vx * t / 2), LONG(yc + uy * ends[0] + vy * t / 2)};
        pts[1] = {LONG(xc + ux * ends[0] - vx * t / 2), LONG(yc + uy * ends[0] - vy * t / 2)};
        pts[2] = {LONG(xc + ux * ends[1] - vx * t / 2), LONG(yc + uy * ends[1] - vy * t / 2)};
        pts[3] = {LONG(xc + ux * ends[1] + vx * t / 2), LONG(yc + uy * ends[1] + vy * t / 2)};
        ::Polygon(hdc, pts, 4);
    }
    ::Ellipse(hdc, xc - rIn - t / 2, yc - rIn - t / 2, xc + rIn + t / 2 + 1, yc + rIn + t / 2 + 1);
    ::SelectObject(hdc, hBack);
    ::SelectObject(hdc, ::GetStockObject(NULL_PEN));
    const int rHole = rIn / 2 > 1 ? rIn / 2 : 1;
    ::Ellipse(hdc, xc - rHole, yc - rHole, xc + rHole + 1, yc + rHole + 1);
    ::SelectObject(hdc, hOldBrush);
    ::SelectObject(hdc, hOldPen);
    ::DeleteObject(hPen);
    ::DeleteObject(hGear);
    ::DeleteObject(hBack);
    ::SelectObject(hdc, hOld);
    ::DeleteDC(hdc);
    return hbm;
}

// Two chevrons, pointing down (more options below) or up (fewer).
HBITMAP MakeQuickChevrons(HDC hdcRef, int cx, int cy, bool bDown)
{
    HDC hdc = ::CreateCompatibleDC(hdcRef);
    HBITMAP hbm = ::CreateCompatibleBitmap(hdcRef, cx, cy);
    HGDIOBJ hOld = ::SelectObject(hdc, hbm);
    RECT rc = {0, 0, cx, cy};
    HBRUSH hBack = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
    ::FillRect(hdc, &rc, hBack);
    ::DeleteObject(hBack);
    HPEN hPen = ::CreatePen(PS_SOLID, cx > 16 ? 2 : 1, RGB(0x30, 0x50, 0x90));
    HGDIOBJ hOldPen = ::SelectObject(hdc, hPen);
    const int w = cx / 2, h = cy / 5 > 1 ? cy / 5 : 1, x0 = (cx - w) / 2;
    for (int k = 0; k < 2; ++k) {
        const int yTop = cy / 4 + k * (h + cy / 8);
        const int yTip = bDown ? yTop + h : yTop, yEnds = bDown ? yTop : yTop + h;
        ::MoveToEx(hdc, x0, yEnds, nullptr);
        ::LineTo(hdc, x0 + w / 2, yTip);
        ::LineTo(hdc, x0 + w + 1, yEnds - (bDown ? 1 : -1));
    }
    ::SelectObject(hdc, hOldPen);
    ::DeleteObject(hPen);
    ::SelectObject(hdc, hOld);
    ::DeleteDC(hdc);
    return hbm;
}

HBITMAP g_hQuickGear = nullptr;
HBITMAP g_hQuickChevron[2] = {nullptr, nullptr};  // down, up
int g_nQuickGlyphDpi = 0;

// The options the easy mode leaves out.
constexpr int kQuickDetailOnly[] = {12310, 12330, IDC_QP_MBR, IDC_QP_GPT, IDC_QP_REBUILD, IDC_QP_ALIGN,
                                    IDC_QP_ALIGN_LIST, IDC_QP_GROUP_OPTIONS};

} // namespace

uim::QuickDiskFacts QuickFactsOf(IDisk* pDisk)
{
    uim::QuickDiskFacts f;
    if (!pDisk)
        return f;
    f.bDynamic = pDisk->IsDynamic() != 0;
    f.bOffline = pDisk->IsOffline() != 0;
    f.nBytes = static_cast<uint64_t>(pDisk->GetTotalSector()) * pDisk->GetBytesPerSector();
    if (IPartMgr* pPm = pDisk->GetPartMgr())
        for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
            if (p->GetSystemId() == 0)
                continue;
            if (p->IsSystem() || p->IsBoot())
                f.bSystemOrBoot = true;
            const wchar_t ch = p->GetDirveLetter();
            if (ch >= L'A' && ch <= L'Z')
                f.volumes.push_back(std::wstring(1, ch) + L":");
        }
    return f;
}

CQuickPartDlg::CQuickPartDlg(int nDisk, CWnd* pParent) : COpDialog(kQuickLook, pParent), m_nPreselect(nDisk)
{
    m_brBk.DeleteObject();
    m_brBk.CreateSolidBrush(kQuickBack);
}

CQuickPartDlg::~CQuickPartDlg()
{
    if (s_pOpen == this)
        s_pOpen = nullptr;
    delete m_pPanel;
}

IDisk* CQuickPartDlg::SelectedDisk() const
{
    const LRESULT n = ::SendDlgItemMessageW(m_hWnd, IDC_QP_DISK, CB_GETCURSEL, 0, 0);
    if (n < 0 || n >= static_cast<LRESULT>(m_disks.size()))
        return nullptr;
    return m_disks[static_cast<size_t>(n)].pDisk;
}

uim::QuickDisk CQuickPartDlg::Geometry() const
{
    uim::QuickDisk d;
    if (IDisk* p = SelectedDisk()) {
        d.nTotal = p->GetTotalSector();
        d.nBytesPerSector = p->GetBytesPerSector();
        d.nSectorsPerTrack = p->GetSectorsPerTrack() ? p->GetSectorsPerTrack() : 63;
        d.nTracksPerCylinder = p->GetTracksPerCylinder() ? p->GetTracksPerCylinder() : 255;
    }
    return d;
}

int64_t CQuickPartDlg::Alignment() const
{
    if (!Checked(IDC_QP_ALIGN))
        return 0;
    const int n = SelectedData(IDC_QP_ALIGN_LIST);
    return n > 0 ? n : 2048;
}

std::wstring CQuickPartDlg::LabelText(int i) const
{
    wchar_t sz[128] = {};
    ::GetDlgItemTextW(m_hWnd, LabelId(i), sz, 128);
    return sz;
}

void CQuickPartDlg::PlaceControls()
{
    for (const OpDlgSpot& s : kQuickSpots)
        PlaceSpot(s);
    for (int i = 0; i < uim::kQuickMaxRows; ++i) {
        const int y = kRowTop + kRowStep * i;
        PlaceSpot({RowCaptionId(i), 16, y + 3, 20, 16});
        PlaceSpot({LockId(i), 38, y, 20, 20});
        PlaceSpot({SizeId(i), 62, y + 1, 40, 18});
        PlaceSpot({UnitId(i), 105, y + 3, 18, 16});
        PlaceSpot({FsId(i), 124, y, 58, 200});
        PlaceSpot({LabelCaptionId(i), 186, y + 3, 32, 16});
        PlaceSpot({LabelId(i), 218, y, 86, 200});
        PlaceSpot({PrimaryId(i), 308, y + 2, 58, 16});
    }
    // The preview fills the width between the options and the buttons.
    CRect rc;
    GetClientRect(&rc);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_QP_PRESET), nullptr, OpDlgScaled(20, m_nDpi),
                   rc.Height() - OpDlgScaled(40, m_nDpi), OpDlgScaled(90, m_nDpi), OpDlgScaled(24, m_nDpi),
                   SWP_NOZORDER);
    if (m_pPanel && m_pPanel->m_hWnd)
        m_pPanel->MoveWindow(OpDlgScaled(18, m_nDpi), OpDlgScaled(300, m_nDpi),
                             rc.Width() - OpDlgScaled(18 + 16, m_nDpi),
                             rc.Height() - OpDlgScaled(300 + 101, m_nDpi) + OpDlgScaled(40, m_nDpi));
}

void CQuickPartDlg::SetTexts()
{
    SetWindowText((T(L"1129") + T(L"1150") + (m_bWinPE ? T(L"1149") : std::wstring())).c_str());
    const struct {
        int nId;
        const wchar_t* pszKey;
    } texts[] = {{12210, L"0235"},       {12230, L"1116"},        {12330, L"1118"},         {IDC_QP_MBR, L"1115"},
                 {IDC_QP_GPT, L"1114"},  {IDC_QP_REBUILD, L"1120"}, {IDC_QP_ALIGN, L"1121"}, {IDC_QP_ESP, L"1203"},
                 {IDC_QP_ASSIGN, L"1154"}, {IDC_QP_QUICKOPEN, L"1127"}, {IDC_QP_RESET, L"1124"},
                 {IDC_QP_CLEAR, L"1125"}, {IDC_QP_GROUP_OPTIONS, L"1122"}, {IDC_QP_OTHER, L"1139"},
                 {IDC_QP_PRESET, L"1140"}};
    for (const auto& t : texts)
        SetDlgItemText(t.nId, T(t.pszKey).c_str());
    for (int n = 3; n <= 6; ++n)
        SetDlgItemText(IDC_QP_COUNT3 + 10 * (n - 3), (std::to_wstring(n) + T(L"1117")).c_str());
    for (int i = 0; i < uim::kQuickMaxRows; ++i) {
        SetDlgItemText(LabelCaptionId(i), T(L"1123").c_str());
        SetDlgItemText(PrimaryId(i), T(L"0470").c_str());
    }
    m_btnCancel.SetWindowText(T(L"0805").c_str());
}

BOOL CQuickPartDlg::InitControls()
{
    s_pOpen = this;
    m_bBusy = true;
    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    m_strProgramVolume = uim::ProgramVolumeOf(szPath);
    std::wstring strDir = szPath;
    const size_t nSlash = strDir.find_last_of(L"\\/");
    strDir = nSlash == std::wstring::npos ? std::wstring() : strDir.substr(0, nSlash);
    // Inside WinPE the preset lives on the removable disks; nothing is
    // copied to them until the user saves.
    std::vector<wchar_t> drives;
    if (m_bWinPE)
        if (IManager* pMgr = Manager())
            if (IDiskMgr* pFirst = pMgr->GetFirst()) {
                std::vector<uim::PresetDriveDisk> disks;
                for (IDisk* d = pFirst->GetFirstDisk(); d; d = pFirst->GetNextDisk()) {
                    uim::PresetDriveDisk e;
                    e.bRemovable = d->IsRemovable() != 0;
                    if (IPartMgr* pPm = d->GetPartMgr())
                        for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
                            if (p->GetSystemId() != 0)
                                e.parts.emplace_back(p->GetDirveLetter(), FsHoldsQuickPreset(p->GetFileSystem()));
                    disks.push_back(std::move(e));
                }
                drives = uim::CollectPresetDrives(disks);
            }
    m_strPresetFile = uim::QuickPresetFile(m_bWinPE, strDir, drives,
                                           [](const std::wstring& strPath) { return PlatPathExists(strPath) != 0; });
    m_vecPresetTargets = uim::QuickPresetTargets(m_bWinPE, strDir, drives);
    m_bEasy = !m_strPresetFile.empty() && uim::QuickPresetEasyMode(m_strPresetFile);

    m_pPanel = new CDiskPanel;
    m_pPanel->SetInDialog(1);
    m_pPanel->SetNoLeftClick();
    m_pPanel->SetNoRightClick();
    m_pPanel->Create(this, IDC_QP_PREVIEW);
    PlaceControls();
    SetTexts();
    // The Reset and Clear buttons follow the last row; the OK and Cancel
    // buttons the frame has put at the bottom right.
    Check(IDC_QP_QUICKOPEN, !m_strPresetFile.empty() && uim::QuickPresetQuickOpen(m_strPresetFile));
    Check(IDC_QP_ESP, true);
    Enable(IDC_QP_OTHER_LIST, false);

    for (int n = 2, k = 0; n <= 4096; n *= 2, ++k) {
        const std::wstring s = std::to_wstring(n) + L" " + T(L"1113");
        const LRESULT i = ::SendDlgItemMessageW(m_hWnd, IDC_QP_ALIGN_LIST, CB_ADDSTRING, 0,
                                                reinterpret_cast<LPARAM>(s.c_str()));
        ::SendDlgItemMessageW(m_hWnd, IDC_QP_ALIGN_LIST, CB_SETITEMDATA, i, n);
    }
    ::SendDlgItemMessageW(m_hWnd, IDC_QP_ALIGN_LIST, CB_SETCURSEL, 10, 0);
    Check(IDC_QP_REBUILD, true);
    Check(IDC_QP_ALIGN, true);
    Check(IDC_QP_MBR, true);
    Show(IDC_QP_ASSIGN, m_bWinPE);
    Check(IDC_QP_ASSIGN, !m_bWinPE);

    for (int n : {1, 2, 7, 8, 9, 10}) {
        const std::wstring s = std::to_wstring(n);
        const LRESULT i = ::SendDlgItemMessageW(m_hWnd, IDC_QP_OTHER_LIST, CB_ADDSTRING, 0,
                                                reinterpret_cast<LPARAM>(s.c_str()));
        ::SendDlgItemMessageW(m_hWnd, IDC_QP_OTHER_LIST, CB_SETITEMDATA, i, n);
    }
    ::SendDlgItemMessageW(m_hWnd, IDC_QP_OTHER_LIST, CB_SETCURSEL, 1, 0);

    // The rows' lists and padlocks.
    if (g_nPadlockDpi != m_nDpi) {
        for (HBITMAP& h : g_hPadlock)
            if (h)
                ::DeleteObject(h), h = nullptr;
        HDC hdc = ::GetDC(m_hWnd);
        const int c = OpDlgScaled(16, m_nDpi);
        g_hPadlock[0] = MakePadlock(hdc, c, c, false);
        g_hPadlock[1] = MakePadlock(hdc, c, c, true);
        ::ReleaseDC(m_hWnd, hdc);
        g_nPadlockDpi = m_nDpi;
    }
    if (g_nQuickGlyphDpi != m_nDpi) {
        for (HBITMAP* p : {&g_hQuickGear, &g_hQuickChevron[0], &g_hQuickChevron[1]})
            if (*p)
                ::DeleteObject(*p), *p = nullptr;
        HDC hdc = ::GetDC(m_hWnd);
        const int c = OpDlgScaled(16, m_nDpi);
        g_hQuickGear = MakeQuickGear(hdc, c, c);
        g_hQuickChevron[0] = MakeQuickChevrons(hdc, c, c, true);
        g_hQuickChevron[1] = MakeQuickChevrons(hdc, c, c, false);
        ::ReleaseDC(m_hWnd, hdc);
        g_nQuickGlyphDpi = m_nDpi;
    }
    ::SendDlgItemMessageW(m_hWnd, IDC_QP_GEAR, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(g_hQuickGear));
    for (int i = 0; i < uim::kQuickMaxRows; ++i) {
        HWND hFs = ::GetDlgItem(m_hWnd, FsId(i));
        ::SendMessageW(hFs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(T(L"0421").c_str()));
        ::SendMessageW(hFs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(T(L"0420").c_str()));
        ::SendMessageW(hFs, CB_SETCURSEL, 0, 0);
        HWND hLabel = ::GetDlgItem(m_hWnd, LabelId(i));
        for (int k = 0; k < 10; ++k) {
            wchar_t szKey[8];
            std::swprintf(szKey, 8, L"%04d", 1130 + k);
            ::SendMessageW(hLabel, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(T(szKey).c_str()));
        }
        ::SendMessageW(hLabel, CB_SETCURSEL, i, 0);
        ::SendDlgItemMessageW(m_hWnd, LockId(i), BM_SETIMAGE, IMAGE_BITMAP,
                              reinterpret_cast<LPARAM>(g_hPadlock[i == 0 ? 1 : 0]));
    }

    FillDiskList();
    if (::SendDlgItemMessageW(m_hWnd, IDC_QP_DISK, CB_GETCURSEL, 0, 0) < 0) {
        m_bBusy = false;
        Message(T(L"1158"), MB_OK | MB_ICONWARNING);
        EndDialog(IDCANCEL);
        return TRUE;
    }
    const uim::QuickPreset preset = uim::LoadQuickPreset(m_strPresetFile, Geometry().nBytesPerSector);
    m_nRows = uim::kQuickMaxRows;
    DiskChanged(true);
    if (preset.bEnable && preset.bRemoveLabels)
        for (int i = 0; i < m_nRows; ++i)
            SetDlgItemText(LabelId(i), L"");
    m_bBusy = false;
    ApplyEasyMode();
    for (int n = 3; n <= 6; ++n)
        if (Checked(IDC_QP_COUNT3 + 10 * (n - 3)))
            ::SetFocus(::GetDlgItem(m_hWnd, IDC_QP_COUNT3 + 10 * (n - 3)));
    if (Checked(IDC_QP_OTHER))
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_QP_OTHER));
    return FALSE;
}

void CQuickPartDlg::FillDiskList()
{
    IManager* pMgr = Manager();
    IDiskMgr* pFirst = pMgr ? pMgr->GetFirst() : nullptr;
    HWND hList = ::GetDlgItem(m_hWnd, IDC_QP_DISK);
    ::SendMessageW(hList, CB_RESETCONTENT, 0, 0);
    m_disks.clear();
    if (!pFirst)
        return;
    for (IDisk* d = pFirst->GetFirstDisk(); d; d = pFirst->GetNextDisk()) {
        DiskEntry e;
        e.pDisk = d;
        e.facts = QuickFactsOf(d);
        m_disks.push_back(e);
    }
    // The disk list is read back by the test through the combo, not through m_disks.
    for (const DiskEntry& e : m_disks) {
        const std::wstring s = T(L"0398") + std::to_wstring(e.pDisk->GetDiskIndex()) + L" (" +
                               FormatSize(static_cast<int64_t>(e.facts.nBytes)) + L")";
        ::SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    }
    for (size_t i = 0; i < m_disks.size(); ++i)
        if (m_disks[i].pDisk->GetDiskIndex() == m_nPreselect &&
            uim::QuickDiskRefusals(m_disks[i].facts, m_strProgramVolume, m_bWinPE).empty())
            ::SendMessageW(hList, CB_SETCURSEL, i, 0);
}

bool CQuickPartDlg::DiskChanged(bool bStartup)
{
    const LRESULT nSel = ::SendDlgItemMessageW(m_hWnd, IDC_QP_DISK, CB_GETCURSEL, 0, 0);
    if (nSel >= 0 && !bStartup) {
        const std::vector<std::wstring> why =
            uim::QuickDiskRefusals(m_disks[static_cast<size_t>(nSel)].facts, m_strProgramVolume, m_bWinPE);
        if (!why.empty()) {
            for (const std::wstring& k : why)
                Message(T(k.c_str()), MB_OK | MB_ICONWARNING);
            std::vector<uim::QuickDiskFacts> all;
            for (const DiskEntry& e : m_disks)
                all.push_back(e.facts);
            const int nFirst = uim::FirstQuickDisk(all, m_strProgramVolume, m_bWinPE);
            ::SendDlgItemMessageW(m_hWnd, IDC_QP_DISK, CB_SETCURSEL, nFirst, 0);
            if (nFirst < 0)
                return false;
        }
    }
    IDisk* pDisk = SelectedDisk();
    if (!pDisk)
        return false;
    const uim::QuickDisk g = Geometry();
    // Letters: every lettered partition of this disk gives its letter back.
    uint32_t nMask = 0;
    if (IManager* pMgr = Manager())
        if (IDiskMgr* pFirst = pMgr->GetFirst())
            nMask = pFirst->GetUsedLetters();
    if (IPartMgr* pPm = pDisk->GetPartMgr())
        for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
            const wchar_t ch = p->GetDirveLetter();
            if (ch >= L'A' && ch <= L'Z')
                nMask &= ~(1u << (ch - L'A'));
        }
    m_letters = uim::QuickLetterList(nMask, Checked(IDC_QP_ASSIGN));

    const bool bGpt = pDisk->IsGpt() != 0 || static_cast<uint64_t>(g.nTotal) * g.nBytesPerSector >= (uint64_t(1) << 41);
    Check(IDC_QP_GPT, bGpt);
    Check(IDC_QP_MBR, !bGpt);
    Check(IDC_QP_REBUILD, !bGpt);
    Enable(IDC_QP_REBUILD, !bGpt);
    ::SendDlgItemMessageW(m_hWnd, IDC_QP_ALIGN_LIST, CB_SETCURSEL, 10, 0);
    const bool b4k = g.nBytesPerSector == 4096;
    if (b4k)
        Check(IDC_QP_ALIGN, true);
    Enable(IDC_QP_ALIGN, !b4k);
    Enable(IDC_QP_ALIGN_LIST, !b4k && Checked(IDC_QP_ALIGN));
    ChooseDefaultCount();
    Show(IDC_QP_ESP, bGpt && !m_bEasy);
    return true;
}

void CQuickPartDlg::ChooseDefaultCount()
{
    const uim::QuickPreset preset = uim::LoadQuickPreset(m_strPresetFile, Geometry().nBytesPerSector);
    m_bEnableConfig = preset.bEnable;
    m_bRemoveLabels = preset.bEnable && preset.bRemoveLabels;
    int n = 0;
    if (preset.bEnable && preset.nNumber != uim::kQuickMaxRows)
        n = preset.nNumber;
    else
        n = uim::QuickDefaultRowCount(static_cast<uint64_t>(Geometry().nTotal) * Geometry().nBytesPerSector);
    for (int c = 3; c <= 6; ++c)
        Check(IDC_QP_COUNT3 + 10 * (c - 3), c == n);
    const bool bOther = n < 3 || n > 6;
    Check(IDC_QP_OTHER, bOther);
    Enable(IDC_QP_OTHER_LIST, bOther);
    if (bOther) {
        HWND hList = ::GetDlgItem(m_hWnd, IDC_QP_OTHER_LIST);
        for (int i = 0; i < 6; ++i)
            if (::SendMessageW(hList, CB_GETITEMDATA, i, 0) == n)
                ::SendMessageW(hList, CB_SETCURSEL, i, 0);
    }
    SetPartitionCount(n);
}

void CQuickPartDlg::SetPartitionCount(int n)
{
    n = n < 1 ? 1 : (n > uim::kQuickMaxRows ? uim::kQuickMaxRows : n);
    for (int i = 0; i < uim::kQuickMaxRows; ++i)
        ::SendDlgItemMessageW(m_hWnd, LabelId(i), CB_SETCURSEL, i, 0);
    if (n >= 3)
        SetDlgItemText(LabelId(n - 1), T(L"1139").c_str());
    const uim::QuickPreset preset = uim::LoadQuickPreset(m_strPresetFile, Geometry().nBytesPerSector);
    m_bEnableConfig = preset.bEnable;
    m_nRows = n;
    for (int i = 0; i < uim::kQuickMaxRows; ++i)
        ::SendDlgItemMessageW(m_hWnd, FsId(i), CB_SETCURSEL, 0, 0);
    ShowRows();
    const int y = kRowTop + kRowStep * n + 2;
    PlaceSpot({IDC_QP_RESET, 62, y, 90, 20});
    PlaceSpot({IDC_QP_CLEAR, 160, y, 100, 20});
    Enable(SizeId(0), n > 1);
    ResetPrimaryBoxes();
    PlanDefault();
}

void CQuickPartDlg::ShowRows()
{
    for (int i = 0; i < uim::kQuickMaxRows; ++i) {
        const bool b = i < m_nRows;
        for (int nId : {RowCaptionId(i), LockId(i), SizeId(i), UnitId(i), FsId(i), LabelCaptionId(i), LabelId(i)})
            Show(nId, b);
        Show(PrimaryId(i), b && !Gpt() && !m_bEasy);
    }
}

void CQuickPartDlg::ResetPrimaryBoxes()
{
    const std::vector<bool> checked = uim::QuickPrimaryBoxesReset(m_nRows);
    for (int i = 0; i < uim::kQuickMaxRows; ++i)
        Check(PrimaryId(i), i < m_nRows && checked[static_cast<size_t>(i)]);
    UpdatePrimaryBoxes();
}

void CQuickPartDlg::UpdatePrimaryBoxes()
{
    std::vector<bool> checked(static_cast<size_t>(m_nRows));
    for (int i = 0; i < m_nRows; ++i)
        checked[static_cast<size_t>(i)] = Checked(PrimaryId(i));
    const std::vector<bool> enabled = uim::QuickPrimaryBoxesEnabled(checked);
    for (int i = 0; i < m_nRows; ++i)
        Enable(PrimaryId(i), enabled[static_cast<size_t>(i)]);
}

void CQuickPartDlg::PlanDefault()
{
    const uim::QuickDisk g = Geometry();
    IDisk* pDisk = SelectedDisk();
    if (!pDisk || g.nTotal <= 0)
        return;
    uim::QuickPlanInput in;
    in.nRows = m_nRows;
    in.bGpt = Gpt();
    in.bEspMsr = in.bGpt && Checked(IDC_QP_ESP);
    in.nFrontSectors = QuickPartFrontSectors(pDisk->GetDiskIndex(), g.nBytesPerSector);
    in.bPreset = m_bEnableConfig && !m_bIgnorePreset;
    const uim::QuickPreset preset = uim::LoadQuickPreset(m_strPresetFile, g.nBytesPerSector);
    for (int i = 0; i < uim::kQuickPresetRows; ++i)
        in.nPresetSectors[i] = preset.nPartSectors[i];
    const uim::QuickPlan plan = uim::PlanQuickDefault(g, in);
    m_rows = plan.rows;
    m_nUsableEnd = plan.nUsableEnd;
    m_nReserve = plan.nReserve;
    m_locks.assign(static_cast<size_t>(m_nRows), 0);
    if (!m_locks.empty())
        m_locks[0] = 1;
    for (int i = 0; i < uim::kQuickMaxRows; ++i)
        ::SendDlgItemMessageW(m_hWnd, LockId(i), BM_SETIMAGE, IMAGE_BITMAP,
                              reinterpret_cast<LPARAM>(g_hPadlock[RowLocked(i) ? 1 : 0]));
    ShowSizes();
    ForceNtfsOnLargeRows();
    RefreshPreview();
}

void CQuickPartDlg::Realign()
{
    uim::RealignQuickPlan(m_rows, Geometry(), m_nReserve, Alignment(), Gpt() || Checked(PrimaryId(0)));
    ShowSizes();
    RefreshPreview();
}

void CQuickPartDlg::ShowSizes()
{
    const bool bWas = m_bBusy;
    m_bBusy = true;
    const uint32_t bps = Geometry().nBytesPerSector;
    for (size_t i = 0; i < m_rows.size() && i < static_cast<size_t>(uim::kQuickMaxRows); ++i)
        SetDlgItemText(SizeId(static_cast<int>(i)), uim::QuickSizeText(m_rows[i].nSize, bps).c_str());
    m_bBusy = bWas;
}

void CQuickPartDlg::SizeEdited(int k)
{
    if (k < 0 || k >= static_cast<int>(m_rows.size()))
        return;
    wchar_t sz[32] = {};
    ::GetDlgItemTextW(m_hWnd, SizeId(k), sz, 32);
    const uim::QuickSizeEdit r = uim::ApplyQuickSizeEdit(m_rows, m_locks, static_cast<size_t>(k), sz, Geometry(),
                                                         m_nUsableEnd, m_nReserve, Alignment(),
                                                         Gpt() || Checked(PrimaryId(0)));
    if (r.bRebuild) {
        m_bEnableConfig = false;
        PlanDefault();
        return;
    }
    ShowSizes();
    m_bBusy = true;
    SetDlgItemText(SizeId(k), r.strShown.c_str());
    m_bBusy = false;
    for (int i = 0; i < m_nRows; ++i)
        ::SendDlgItemMessageW(m_hWnd, LockId(i), BM_SETIMAGE, IMAGE_BITMAP,
                              reinterpret_cast<LPARAM>(g_hPadlock[RowLocked(i) ? 1 : 0]));
    ForceNtfsOnLargeRows();
    RefreshPreview();
}

void CQuickPartDlg::ForceNtfsOnLargeRows()
{
    const uint32_t bps = Geometry().nBytesPerSector;
    for (int i = 0; i < m_nRows && i < static_cast<int>(m_rows.size()); ++i) {
        const bool bLarge = uim::QuickRowNeedsNtfs(m_rows[static_cast<size_t>(i)].nSize, bps);
        if (bLarge)
            ::SendDlgItemMessageW(m_hWnd, FsId(i), CB_SETCURSEL, 0, 0);
        Enable(FsId(i), !bLarge);
    }
}

void CQuickPartDlg::StyleChanged()
{
    const bool bGpt = Gpt();
    Show(IDC_QP_ESP, bGpt && !m_bEasy);
    if (bGpt)
        ::SendDlgItemMessageW(m_hWnd, IDC_QP_ALIGN_LIST, CB_SETCURSEL, 10, 0);
    ShowRows();
    ResetPrimaryBoxes();
    PlanDefault();
    Check(IDC_QP_REBUILD, !bGpt);
    Enable(IDC_QP_REBUILD, !bGpt);
}

void CQuickPartDlg::RefreshPreview()
{
    IDisk* pDisk = SelectedDisk();
    if (!m_pPanel || !m_pPanel->m_hWnd || !pDisk)
        return;
    const uim::QuickDisk g = Geometry();
    m_pPanel->SelectDisk(pDisk->GetDiskIndex());
    m_pPanel->m_pDisk = pDisk;
    m_pPanel->m_nDiskNumber = pDisk->GetDiskIndex();
    m_pPanel->m_Head.m_nDiskNumber = pDisk->GetDiskIndex();
    m_pPanel->SetDiskSectors(g.nTotal);
    m_pPanel->RemoveAllParts();
    m_pPanel->m_bDynamic = m_pPanel->m_bOffline = 0;
    m_pPanel->m_bGpt = Gpt() ? 1 : 0;
    int nOrdinal = 0;
    auto addFree = [&](int64_t nFrom, int64_t nTo) {
        // Gaps below a cylinder are the alignment's, not free space worth a block.
        if (nTo - nFrom < static_cast<int64_t>(g.nSectorsPerTrack) * g.nTracksPerCylinder)
            return;
        PART_BLOCK_INFO info{};
        info.nDiskIndex = pDisk->GetDiskIndex();
        info.nPartIndex = nOrdinal++;
        info.chLetter = L'*';
        info.nTotalSectors = info.nEntrySectors = nTo - nFrom;
        info.bPrimary = 1;
        bool bUnalloc = false;
        MapFileSystemName(FSys_UnAlloc, info.szFsName, 64, &info.crFsColor, &bUnalloc);
        info.bUnallocated = 1;
        m_pPanel->AddPart(&info, false);
    };
    int64_t nEnd = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const uim::QuickRow& r = m_rows[i];
        addFree(nEnd, r.nStart);
        PART_BLOCK_INFO info{};
        info.nDiskIndex = pDisk->GetDiskIndex();
        info.nPartIndex = nOrdinal++;
        const wchar_t ch = i < m_letters.size() ? m_letters[i] : L'*';
        info.chLetter = ch ? ch : L'*';
        const std::wstring strLabel = m_bRemoveLabels ? std::wstring() : LabelText(static_cast<int>(i));
        std::wcsncpy(info.szLabel, strLabel.c_str(), 63);
        info.nTotalSectors = info.nEntrySectors = r.nSize;
        info.bPrimary = Gpt() || Checked(PrimaryId(static_cast<int>(i))) ? 1 : 0;
        const bool bFat = ::SendDlgItemMessageW(m_hWnd, FsId(static_cast<int>(i)), CB_GETCURSEL, 0, 0) == 1 &&
                          !uim::QuickRowNeedsNtfs(r.nSize, g.nBytesPerSector);
        bool bUnalloc = false;
        MapFileSystemName(bFat ? FSys_Fat32 : FSys_Ntfs, info.szFsName, 64, &info.crFsColor, &bUnalloc);
        m_pPanel->AddPart(&info, false);
        nEnd = r.nStart + r.nSize;
    }
    addFree(nEnd, g.nTotal);
    m_pPanel->LayoutParts();
    m_pPanel->Invalidate();
}

BOOL CQuickPartDlg::OnCmdMsg(UINT nID, int nCode, void* pExtra, LRESULT* pResult)
{
    const int nId = static_cast<int>(nID);
    if (nId == IDOK)
        return TRUE; // Enter commits the edit under it and nothing more: OK wipes a disk
    for (int i = 0; i < uim::kQuickMaxRows; ++i) {
        if (nId == LockId(i) && nCode == BN_CLICKED) {
            if (i < static_cast<int>(m_locks.size())) {
                m_locks[static_cast<size_t>(i)] = m_locks[static_cast<size_t>(i)] ? 0 : 1;
                ::SendDlgItemMessageW(m_hWnd, nId, BM_SETIMAGE, IMAGE_BITMAP,
                                      reinterpret_cast<LPARAM>(g_hPadlock[RowLocked(i) ? 1 : 0]));
            }
            return TRUE;
        }
        if (nId == SizeId(i)) {
            if (nCode == EN_SETFOCUS)
                ::SendDlgItemMessageW(m_hWnd, nId, EM_SETSEL, 0, -1);
            else if (nCode == EN_KILLFOCUS && !m_bBusy &&
                     ::SendDlgItemMessageW(m_hWnd, nId, EM_GETMODIFY, 0, 0) != 0) {
                ::SendDlgItemMessageW(m_hWnd, nId, EM_SETMODIFY, FALSE, 0);
                SizeEdited(i);
            }
            return TRUE;
        }
        if ((nId == FsId(i) || nId == LabelId(i)) && nCode == CBN_SELCHANGE) {
            if (nId == LabelId(i)) {
                // The selection's text reaches the edit only after this notification.
                const LRESULT n = ::SendDlgItemMessageW(m_hWnd, nId, CB_GETCURSEL, 0, 0);
                wchar_t sz[128] = {};
                if (n >= 0 && ::SendDlgItemMessageW(m_hWnd, nId, CB_GETLBTEXTLEN, n, 0) < 128)
                    ::SendDlgItemMessageW(m_hWnd, nId, CB_GETLBTEXT, n, reinterpret_cast<LPARAM>(sz));
                SetDlgItemText(nId, sz);
            }
            RefreshPreview();
            return TRUE;
        }
        if (nId == PrimaryId(i) && nCode == BN_CLICKED) {
            UpdatePrimaryBoxes();
            if (i == 0)
                Realign();
            else
                RefreshPreview();
            return TRUE;
        }
    }
    if (nCode == BN_CLICKED) {
        if (nId >= IDC_QP_COUNT3 && nId <= IDC_QP_COUNT6 && (nId - IDC_QP_COUNT3) % 10 == 0) {
            m_bRemoveLabels = false;
            Enable(IDC_QP_OTHER_LIST, false);
            SetPartitionCount(3 + (nId - IDC_QP_COUNT3) / 10);
            return TRUE;
        }
        switch (nId) {
        case IDC_QP_OTHER:
            Enable(IDC_QP_OTHER_LIST, Checked(IDC_QP_OTHER));
            if (Checked(IDC_QP_OTHER))
                SetPartitionCount(SelectedData(IDC_QP_OTHER_LIST));
            return TRUE;
        case IDC_QP_MBR:
        case IDC_QP_GPT:
            StyleChanged();
            return TRUE;
        case IDC_QP_ESP:
            PlanDefault();
            return TRUE;
        case IDC_QP_ALIGN:
            Enable(IDC_QP_ALIGN_LIST, Checked(IDC_QP_ALIGN));
            Realign();
            return TRUE;
        case IDC_QP_ASSIGN: {
            uint32_t nMask = 0;
            if (IManager* pMgr = Manager())
                if (IDiskMgr* pFirst = pMgr->GetFirst())
                    nMask = pFirst->GetUsedLetters();
            m_letters = uim::QuickLetterList(nMask, Checked(IDC_QP_ASSIGN));
            RefreshPreview();
            return TRUE;
        }
        case IDC_QP_QUICKOPEN:
            if (m_vecPresetTargets.empty()) {
                Message(T(L"1160"), MB_OK | MB_ICONWARNING);
                Check(IDC_QP_QUICKOPEN, false);
            } else {
                WritePresetKey(L"QuickOpen", Checked(IDC_QP_QUICKOPEN) ? L"1" : L"0");
            }
            return TRUE;
        case IDC_QP_GEAR:
            OnPresetEditor();
            return TRUE;
        case IDC_QP_MODE:
            OnToggleEasyMode();
            return TRUE;
        case IDC_QP_RESET:
            m_bIgnorePreset = true;
            ResetPrimaryBoxes();
            PlanDefault();
            m_bIgnorePreset = false;
            return TRUE;
        case IDC_QP_CLEAR:
            for (int i = 0; i < uim::kQuickMaxRows; ++i)
                SetDlgItemText(LabelId(i), L"");
            RefreshPreview();
            return TRUE;
        case IDC_QP_OK:
            OnOk();
            return TRUE;
        case IDC_QP_PRESET:
            OnPresetEditor();
            return TRUE;
        default:
            break;
        }
    }
    if (nCode == CBN_SELCHANGE) {
        switch (nId) {
        case IDC_QP_DISK:
            DiskChanged(false);
            return TRUE;
        case IDC_QP_OTHER_LIST:
            SetPartitionCount(SelectedData(IDC_QP_OTHER_LIST));
            return TRUE;
        case IDC_QP_ALIGN_LIST:
            Realign();
            return TRUE;
        default:
            break;
        }
    }
    return COpDialog::OnCmdMsg(nID, nCode, pExtra, pResult);
}

void CQuickPartDlg::ApplyCount(int n)
{
    const bool bButton = n >= 3 && n <= 6;
    for (int c = 3; c <= 6; ++c)
        Check(IDC_QP_COUNT3 + 10 * (c - 3), c == n);
    Check(IDC_QP_OTHER, !bButton);
    Enable(IDC_QP_OTHER_LIST, !bButton);
    if (!bButton) {
        HWND hList = ::GetDlgItem(m_hWnd, IDC_QP_OTHER_LIST);
        for (int i = 0; i < 6; ++i)
            if (::SendMessageW(hList, CB_GETITEMDATA, i, 0) == n)
                ::SendMessageW(hList, CB_SETCURSEL, i, 0);
    }
    SetPartitionCount(n);
    ::SetFocus(::GetDlgItem(m_hWnd, bButton ? IDC_QP_COUNT3 + 10 * (n - 3) : IDC_QP_OTHER));
}

void CQuickPartDlg::WritePresetKey(const wchar_t* pszKey, const wchar_t* pszValue)
{
    for (const std::wstring& strFile : m_vecPresetTargets) {
        if (!PlatProfileWriteString(strFile, L"CONFIG", pszKey, pszValue))
            GetObjectLog()->Write("%s: %ls was not written to %ls.", ZX_LOC, pszKey, strFile.c_str());
        PlatSetFileHidden(strFile, true);
    }
}

void CQuickPartDlg::ApplyEasyMode()
{
    for (int nId : kQuickDetailOnly)
        Show(nId, !m_bEasy);
    Show(IDC_QP_ESP, Gpt() && !m_bEasy);
    ShowRows();
    // The gear stands in for the preset button; the switch follows it.
    Show(IDC_QP_PRESET, !m_bEasy);
    Show(IDC_QP_GEAR, m_bEasy);
    ::SendDlgItemMessageW(m_hWnd, IDC_QP_MODE, BM_SETIMAGE, IMAGE_BITMAP,
                          reinterpret_cast<LPARAM>(g_hQuickChevron[m_bEasy ? 0 : 1]));
    CRect rcPreset;
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_QP_PRESET), &rcPreset);
    ScreenToClient(&rcPreset);
    const int c = OpDlgScaled(22, m_nDpi), y = rcPreset.top + (rcPreset.Height() - c) / 2;
    const int xGear = rcPreset.left, xMode = m_bEasy ? xGear + c + OpDlgScaled(3, m_nDpi)
                                                     : rcPreset.right + OpDlgScaled(3, m_nDpi);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_QP_GEAR), nullptr, xGear, y, c, c, SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_QP_MODE), nullptr, xMode, y, c, c, SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate();
}

void CQuickPartDlg::OnToggleEasyMode()
{
    if (m_vecPresetTargets.empty()) {
        Message(T(L"1160"), MB_OK | MB_ICONWARNING);
        return;
    }
    m_bEasy = !m_bEasy;
    WritePresetKey(L"EasyMode", m_bEasy ? L"1" : L"0");
    if (m_strPresetFile.empty() && !m_vecPresetTargets.empty())
        m_strPresetFile = m_vecPresetTargets.front();
    ApplyEasyMode();
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_QP_MODE));
}

void CQuickPartDlg::OnPresetEditor()
{
    CQuickPartConfig dlg(m_strPresetFile, m_bWinPE, this);
    dlg.SetTargets(m_vecPresetTargets);
    if (dlg.DoModal() != IDOK || !dlg.WroteEnable())
        return;
    // The preset saved in force is applied at once, on MBR.
    const uim::QuickPreset preset = uim::LoadQuickPreset(m_strPresetFile, Geometry().nBytesPerSector);
    m_bEnableConfig = true;
    m_bRemoveLabels = false;
    if (Gpt()) {
        Check(IDC_QP_GPT, false);
        Check(IDC_QP_MBR, true);
        Show(IDC_QP_ESP, false);
        ShowRows();
        Check(IDC_QP_REBUILD, true);
        Enable(IDC_QP_REBUILD, true);
    }
    ApplyCount(preset.nNumber);
    if (dlg.WroteRemoveLabels()) {
        m_bRemoveLabels = true;
        for (int i = 0; i < uim::kQuickMaxRows; ++i)
            SetDlgItemText(LabelId(i), L"");
    }
    RefreshPreview();
}

BOOL CQuickPartDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && m_hWnd && ::IsChild(m_hWnd, pMsg->hwnd)) {
        // Digits pick the count unless they are typed into a size or a label.
        HWND hFocus = ::GetFocus();
        bool bInRow = false;
        for (int i = 0; i < uim::kQuickMaxRows && !bInRow; ++i) {
            HWND hSize = ::GetDlgItem(m_hWnd, SizeId(i)), hLabel = ::GetDlgItem(m_hWnd, LabelId(i));
            bInRow = hFocus == hSize || hFocus == hLabel || ::IsChild(hLabel, hFocus);
        }
        const UINT vk = static_cast<UINT>(pMsg->wParam);
        int nDigit = 0;
        if (vk >= '1' && vk <= '9')
            nDigit = static_cast<int>(vk - '0');
        else if (vk >= VK_NUMPAD1 && vk <= VK_NUMPAD9)
            nDigit = static_cast<int>(vk - VK_NUMPAD0);
        if (!bInRow && nDigit > 0) {
            m_bRemoveLabels = false;
            ApplyCount(nDigit);
            return TRUE;
        }
    }
    return COpDialog::PreTranslateMessage(pMsg);
}

void CQuickPartDlg::OnOk()
{
    IDisk* pDisk = SelectedDisk();
    IOperation* pOperation = Operation();
    if (!pDisk || !pOperation || m_rows.empty())
        return;
    // Commit a size still being typed.
    HWND hFocus = ::GetFocus();
    for (int i = 0; i < m_nRows; ++i)
        if (hFocus == ::GetDlgItem(m_hWnd, SizeId(i)) &&
            ::SendDlgItemMessageW(m_hWnd, SizeId(i), EM_GETMODIFY, 0, 0) != 0) {
            ::SendDlgItemMessageW(m_hWnd, SizeId(i), EM_SETMODIFY, FALSE, 0);
            SizeEdited(i);
        }
    m_nOpDisk = pDisk->GetDiskIndex();
    bool bHasParts = false;
    if (IPartMgr* pPm = pDisk->GetPartMgr())
        for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
            bHasParts = bHasParts || p->GetSystemId() != 0;
    if (bHasParts && Message(T(L"1157"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    const uim::QuickDisk g = Geometry();
    const int32_t nAlign = Checked(IDC_QP_ALIGN) && g.nBytesPerSector != 4096 ? static_cast<int32_t>(Alignment()) : 0;
    const bool bMbr = Checked(IDC_QP_MBR);
    std::vector<uim::QuickRowChoice> choices(m_rows.size());
    for (size_t i = 0; i < choices.size(); ++i) {
        const int r = static_cast<int>(i);
        choices[i].bPrimary = Checked(PrimaryId(r));
        choices[i].bFat32 = ::SendDlgItemMessageW(m_hWnd, FsId(r), CB_GETCURSEL, 0, 0) == 1;
        choices[i].strLabel = LabelText(r);
    }
    m_vecRequests = uim::QuickPlanRequests(m_rows, choices, m_letters, !bMbr, m_bRemoveLabels, m_nUsableEnd,
                                           g.nBytesPerSector);
    const int nQueued = pOperation->QuickPartition(m_nOpDisk, m_vecRequests.data(),
                                                   static_cast<int32_t>(m_vecRequests.size()), nAlign, bMbr ? 1 : 0,
                                                   Checked(IDC_QP_REBUILD) ? 1 : 0, Checked(IDC_QP_ASSIGN) ? 1 : 0);
    GetObjectLog()->Write("%s: Quick partition of disk %d in %d rows (align %d, MBR %d) queued: %d.", ZX_LOC,
                          m_nOpDisk, static_cast<int>(m_vecRequests.size()), nAlign, bMbr ? 1 : 0, nQueued);
    ShowWindow(SW_HIDE);
    CWnd* pParent = GetParent();
    if (!nQueued) {
        // The queue's own reason when it gave one.
        if (pOperation->GetLastRefusal() != 0)
            ShowRefusal(pOperation);
        else
            Message(T(L"0519"), MB_OK | MB_ICONERROR);
        EndDialog(IDOK);
        return;
    }
    m_bQueued = 1;
    // The disk's volumes are locked before anything is written; a volume
    // in use takes the wipe back rather than running it under a program.
    std::vector<int32_t> vecFailed;
    {
        CLockDlg lock(pOperation, Manager(), &vecFailed, pParent);
        lock.DoModal();
    }
    if (!vecFailed.empty()) {
        pOperation->UnlockAllTasks();
        pOperation->Undo();
        m_bQueued = 0;
        ::MessageBoxW(pParent ? pParent->m_hWnd : nullptr, T(L"1345").c_str(), T(L"1609").c_str(),
                      MB_OK | MB_ICONERROR);
        EndDialog(IDOK);
        return;
    }
    CProgressDlg progress(pParent);
    progress.SetOperation(pOperation);
    progress.SetManager(Manager());
    progress.DoModal();
    EndDialog(IDOK);
}

void CQuickPartDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(0, 0, rc.Width(), rc.Height(), kQuickBack);
}
