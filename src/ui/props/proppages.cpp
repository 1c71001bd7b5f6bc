#include "ui/props/proppages.h"

#include <cwchar>
#include <memory>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "exfat/exfatboot.h"
#include "fat/fatboot.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsstd.h"
#include "services/accessor.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/propmodel.h"

namespace {

std::wstring PropText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

std::wstring FileSystemName(int32_t nFileSystem)
{
    wchar_t sz[256] = {};
    GetFileSystemName(sz, 256, nFileSystem);
    return sz;
}

wchar_t LetterOf(IPart* pPart)
{
    const wchar_t ch = pPart->GetDirveLetter();
    return (ch == 0 || ch == L' ') ? L'*' : ch;
}

std::wstring LetterAndLabel(IPart* pPart)
{
    const wchar_t* pszLabel = pPart->GetLabel();
    wchar_t sz[160];
    std::swprintf(sz, 160, L"%lc: %ls", static_cast<wint_t>(LetterOf(pPart)), pszLabel ? pszLabel : L"");
    return sz;
}

std::wstring SectorChs(IPart* pPart, int64_t nSector)
{
    IDisk* pDisk = pPart->GetDisk();
    int64_t nCylinders = 0;
    uint32_t nHeads = 0, nSpt = 0;
    int32_t nNotFixed = 0;
    pDisk->GetGeometry(&nCylinders, &nHeads, &nSpt, &nNotFixed);
    return uim::FormatSectorChs(nSector, nCylinders, nHeads, nSpt);
}

// The partition's first sector in a 16 KiB buffer, zeros when it cannot be read.
std::unique_ptr<uint8_t[]> ReadBootSector(IPart* pPart, bool* pRead)
{
    std::unique_ptr<uint8_t[]> buf(new uint8_t[16 * 1024]());
    *pRead = pPart->GetDisk()->ReadSector(buf.get(), pPart->GetStartSector(), 1) != 0;
    if (!*pRead)
        GetObjectLog()->Write("%s: The first sector of the partition at %lld on disk %d cannot be read.", ZX_LOC,
                              static_cast<long long>(pPart->GetStartSector()), pPart->GetDisk()->GetDiskIndex());
    return buf;
}

} // namespace

void DrawPageHeading(CDC* pDC, const std::wstring& strTitle, int nRight, int nDpi)
{
    auto s = [nDpi](int n) { return ::MulDiv(n, nDpi, 96); };
    RECT rc = {s(16), s(12), s(nRight), s(32)};
    DrawLangText(pDC, &rc, RGB(0, 0, 0), CString(strTitle.c_str()), LangTextHeightAt(nDpi), TRUE, 0);
    const int w = s(nRight + 100 - 16);
    for (int i = 0; i < 256; ++i) {
        const int x0 = s(16) + i * w / 256;
        const int x1 = s(16) + (i + 1) * w / 256;
        if (x1 <= x0)
            continue;
        const COLORREF cr = RGB((0xD000 + 47 * i) / 256, (0xD900 + 38 * i) / 256, (0xE400 + 27 * i) / 256);
        pDC->FillSolidRect(x0, s(28), x1 - x0, 1, cr);
    }
}

IMPLEMENT_DYNAMIC(CPropPage, CDialog)
IMPLEMENT_DYNAMIC(CTabDiskDlg, CPropPage)
IMPLEMENT_DYNAMIC(CTabPartitionDlg, CPropPage)
IMPLEMENT_DYNAMIC(CTabPartInMemDlg, CPropPage)
IMPLEMENT_DYNAMIC(CTabFileSystemNtfsDlg, CPropPage)
IMPLEMENT_DYNAMIC(CTabFileSystemDlg, CPropPage)
IMPLEMENT_DYNAMIC(CTabUsageDlg, CPropPage)

BEGIN_MESSAGE_MAP(CPropPage, CDialog)
    ON_WM_CTLCOLOR()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CPropPage::CPropPage(UINT nIDTemplate) : CDialog(nIDTemplate)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

CPropPage::~CPropPage() = default;

BOOL CPropPage::PreTranslateMessage(MSG* pMsg)
{
    // Esc on a page is the page's: it never closes the dialog under it.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE)
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

HBRUSH CPropPage::OnCtlColor(CDC* pDC, CWnd*, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brWhite.m_hObject);
    }
    return reinterpret_cast<HBRUSH>(Default());
}

void CPropPage::OnPaint()
{
    CPaintDC dc(this);
    const std::wstring strTitle = HeadingText();
    if (!strTitle.empty())
        DrawPageHeading(&dc, strTitle, HeadingRight(), m_nDpi);
}

void CPropPage::ShowRows()
{
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    int y = 44;
    for (const Row& r : m_rows) {
        if (HWND h = ::GetDlgItem(m_hWnd, r.nLabelId)) {
            ::SetWindowTextW(h, r.strLabel.c_str());
            ::SetWindowPos(h, nullptr, Scaled(16), Scaled(y), Scaled(170), Scaled(18), SWP_NOZORDER);
        }
        if (HWND h = ::GetDlgItem(m_hWnd, r.nValueId)) {
            ::SetWindowTextW(h, r.strValue.c_str());
            ::SetWindowPos(h, nullptr, Scaled(190), Scaled(y), Scaled(320), Scaled(18), SWP_NOZORDER);
        }
        y += 24;
    }
}

std::wstring CTabDiskDlg::HeadingText() const
{
    return m_pDisk ? FormatCheckedKey(L"0239", "d", L"Disk %d", m_pDisk->GetDiskIndex()) : std::wstring();
}

BOOL CTabDiskDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    IDisk* d = m_pDisk;
    wchar_t szName[1024] = {};
    d->GetProductName(szName, 1024);
    std::wstring strModel = szName;
    // The suffix texts carry their own blank and parentheses.
    if (d->IsDynamic())
        strModel += PropText(L"0404");
    else if (d->IsGpt())
        strModel += PropText(L"0440");
    else if (d->IsOffline())
        strModel += PropText(L"0405");
    wchar_t szBus[1024] = {};
    d->GetBusTypeName(szBus);
    const int64_t nBytes = int64_t(d->GetBytesPerSector()) * d->GetTotalSector();
    wchar_t szTrack[64];
    std::swprintf(szTrack, 64, L"%u (%ub)", d->GetSectorsPerTrack(), d->GetBytesPerSector());
    m_rows = {
        {1169, PropText(L"0441"), 1033, strModel},
        {1186, PropText(L"0444"), 1034, std::to_wstring(d->GetTotalSector())},
        {1187, PropText(L"0445"), 1035, uim::FormatSizeText(nBytes)},
        {1170, PropText(L"0442"), 1036, std::to_wstring(d->GetCylinders())},
        {1171, PropText(L"0443"), 1037, std::to_wstring(d->GetTracksPerCylinder())},
        {1188, PropText(L"0446"), 1038, szTrack},
        {1189, PropText(L"0447"), 1039, szBus},
        {1190, PropText(L"0448"), 1040, uim::SignatureText(d->GetDiskSignature())},
    };
    ShowRows();
    return TRUE;
}

std::wstring CTabPartitionDlg::HeadingText() const
{
    if (!m_pPart)
        return {};
    const int32_t nFs = m_pPart->GetFileSystem();
    // FAT32, NTFS, FAT12 and FAT16 carry a letter and a label.
    if (nFs >= 0 && nFs <= 3)
        return LetterAndLabel(m_pPart);
    return FileSystemName(nFs);
}

BOOL CTabPartitionDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    IPart* p = m_pPart;
    IDisk* d = p->GetDisk();
    const std::wstring strName = p->IsBitLocker() ? PropText(L"0585") : FileSystemName(p->GetFileSystem());
    wchar_t szFs[320];
    std::swprintf(szFs, 320, L"%ls (0x%02X)", strName.c_str(), static_cast<unsigned>(p->GetSystemId() & 0xFF));
    const int64_t nStart = p->GetStartSector();
    const int64_t nSectors = p->GetEntryTotalSector();
    const uint32_t nDisk = static_cast<uint32_t>(d->GetDiskIndex());
    wchar_t szDevice[128] = {};
    std::wstring strDevice = GetObjectVol()->GetVolumeDevice(szDevice, 128, nDisk, nStart) && szDevice[0]
                                 ? std::wstring(szDevice)
                                 : PropText(L"0129");
    wchar_t szGuid[256] = {};
    std::wstring strPath = GetObjectVol()->GetVolumeGuid(szGuid, 256, nDisk, nStart) && szGuid[0]
                               ? L"\\\\?\\Volume" + std::wstring(szGuid) + L"\\"
                               : PropText(L"0129");
    m_rows = {
        {1169, PropText(L"0465"), 6029, szFs},
        {1170, PropText(L"0444"), 1034, std::to_wstring(nSectors)},
        {1171, PropText(L"0445"), 1035, uim::FormatSizeText(int64_t(d->GetBytesPerSector()) * nSectors)},
        {1186, PropText(L"0466"), 6030, SectorChs(p, nStart)},
        {1187, PropText(L"0467"), 1041, SectorChs(p, nStart + nSectors - 1)},
        {1188, PropText(L"0468"), 1042, strDevice},
        {1189, PropText(L"0469"), 1043, strPath},
    };
    ShowRows();
    return TRUE;
}

std::wstring CTabPartInMemDlg::HeadingText() const
{
    return PropText(L"0457");
}

BOOL CTabPartInMemDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    IPart* p = m_pPart;
    IDisk* d = p->GetDisk();
    const uint32_t nClusters = p->GetFileSystem() == 4 ? p->GetClusterSectors32() : p->GetClusterSectors();
    const int64_t nStart = p->GetStartSector();
    const int64_t nSectors = p->GetEntryTotalSector();
    m_rows = {
        {1169, PropText(L"0390") + L":", 6031, LetterAndLabel(p)},
        {1170, PropText(L"0391") + L":", 1044, uim::ClusterSizeText(nClusters, d->GetBytesPerSector())},
        {1171, PropText(L"2932"), 6029, FileSystemName(p->GetFileSystem())},
        {1186, PropText(L"0444"), 1034, std::to_wstring(nSectors)},
        {1187, PropText(L"0445"), 1035, uim::FormatSizeText(int64_t(d->GetBytesPerSector()) * nSectors)},
        {1188, PropText(L"0466"), 6030, SectorChs(p, nStart)},
        {1189, PropText(L"0467"), 1041, SectorChs(p, nStart + nSectors - 1)},
    };
    ShowRows();
    return TRUE;
}

std::wstring CTabFileSystemNtfsDlg::HeadingText() const
{
    return m_pPart ? FileSystemName(m_pPart->GetFileSystem()) : std::wstring();
}

BOOL CTabFileSystemNtfsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    IPart* p = m_pPart;
    const int labels[] = {1169, 1170, 1171, 1186, 1187, 1188, 1189};
    const wchar_t* keys[] = {L"0450", L"0451", L"0460", L"0461", L"0462", L"0463", L"0464"};
    const int values[] = {6032, 6033, 6034, 1053, 1051, 1052, 6035};
    std::vector<std::wstring> texts(7);
    if (p->GetFileSystem() == 1) {
        bool bRead = false;
        auto sector = ReadBootSector(p, &bRead);
        INtfsDBR* pDbr = CreateNtfsDBR();
        // A sector that is no NTFS boot sector gives no values: none of its
        // fields could be trusted.
        if (bRead && pDbr->IsValid(sector.get())) {
            NtfsDbrInfo info = {};
            pDbr->Parse(sector.get(), &info);
            uint8_t nMajor = 0, nMinor = 0;
            if (!GetObjectNts()->GetNtfsVolumeInfo(static_cast<uint32_t>(p->GetDisk()->GetDiskIndex()),
                                                   p->GetStartSector(), &nMajor, &nMinor))
                GetObjectLog()->Write("%s: Failed to get the version number of NTFS.", ZX_LOC);
            texts = uim::NtfsPageValues(info, nMajor, nMinor).vecValues;
        }
        pDbr->Release();
    }
    for (size_t i = 0; i < 7; ++i)
        m_rows.push_back({labels[i], PropText(keys[i]), values[i], texts[i]});
    ShowRows();
    return TRUE;
}

std::wstring CTabFileSystemDlg::HeadingText() const
{
    return m_pPart ? FileSystemName(m_pPart->GetFileSystem()) : std::wstring();
}

BOOL CTabFileSystemDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    IPart* p = m_pPart;
    const int32_t nFs = p->GetFileSystem();
    const int labels[] = {1169, 1170, 1171, 1186, 1187, 1188, 1189};
    const wchar_t* keys[] = {L"0450", L"0451", L"0452", L"0453", L"0454", L"0455", L"0456"};
    const int values[] = {6032, 6033, 1046, 1047, 1048, 1049, 1050};
    std::vector<std::wstring> texts(7);
    // FAT32, FAT12, FAT16 and exFAT.
    if (nFs == 0 || nFs == 2 || nFs == 3 || nFs == 4) {
        bool bRead = false;
        auto sector = ReadBootSector(p, &bRead);
        if (nFs == 4) {
            keys[2] = L"0917";
            if (bRead && ExFatHasSignature(sector.get()))
                texts = uim::ExFatPageValues(sector.get()).vecValues;
        } else {
            IFatDBR* pDbr = CreateFatDBR();
            if (bRead && pDbr->IsValid(sector.get())) {
                FatDbrInfo info = {};
                pDbr->Parse(sector.get(), &info);
                texts = uim::FatPageValues(info, p->GetDisk()->GetBytesPerSector(), PropText(L"0449")).vecValues;
            }
            pDbr->Release();
        }
    }
    for (size_t i = 0; i < 7; ++i)
        m_rows.push_back({labels[i], PropText(keys[i]), values[i], texts[i]});
    ShowRows();
    return TRUE;
}

BEGIN_MESSAGE_MAP(CTabUsageDlg, CPropPage)
    ON_WM_PAINT()
END_MESSAGE_MAP()

std::wstring CTabUsageDlg::HeadingText() const
{
    return PropText(L"0392");
}

BOOL CTabUsageDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    const int64_t nUsed = m_pPart->GetUsedSector();
    m_pie.AddSlice(nUsed, RGB(0, 109, 219), RGB(74, 165, 255));
    m_pie.AddSlice(m_pPart->GetTotalSector() - nUsed, RGB(20, 209, 62), RGB(108, 231, 139));
    m_rcPie = {Scaled(4), Scaled(40), Scaled(234), Scaled(270)};
    m_pie.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE, m_rcPie, this, 23232);
    const uim::UsageLegendTexts legend =
        uim::UsageLegend(m_pPart->GetDisk()->GetBytesPerSector(), m_pPart->GetTotalSector(), nUsed);
    m_legend = {legend.strCapacity, legend.strUsed, legend.strFree};
    return TRUE;
}

void CTabUsageDlg::OnPaint()
{
    CPaintDC dc(this);
    DrawPageHeading(&dc, HeadingText(), 216, m_nDpi);
    const int P = m_rcPie.right;
    const int T = m_rcPie.top;
    auto s = [this](int n) { return Scaled(n); };
    RECT rcCap = {P + s(10), T + s(20), P + s(210), T + s(40)};
    const int nTextHeight = LangTextHeightAt(m_nDpi);
    DrawLangText(&dc, &rcCap, RGB(0, 0, 0), CString(m_legend[0].c_str()), nTextHeight, FALSE, 0);
    const COLORREF boxes[2] = {RGB(0, 109, 219), RGB(20, 209, 62)};
    const int boxTops[2] = {48, 74};
    const int lineTops[2] = {47, 73};
    for (int i = 0; i < 2; ++i) {
        RECT rcBox = {P + s(10), T + s(boxTops[i]), P + s(22), T + s(boxTops[i] + 12)};
        dc.FillSolidRect(&rcBox, boxes[i]);
        RECT rcInner = {rcBox.left + 1, rcBox.top + 1, rcBox.right - 1, rcBox.bottom - 1};
        HBRUSH hWhite = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
        ::FrameRect(dc.GetSafeHdc(), &rcInner, hWhite);
        RECT rcLine = {P + s(26), T + s(lineTops[i]), P + s(226), T + s(lineTops[i] + 20)};
        DrawLangText(&dc, &rcLine, RGB(0, 0, 0), CString(m_legend[1 + i].c_str()), nTextHeight, FALSE, 0);
    }
}
