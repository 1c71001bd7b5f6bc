#include "ui/props/smartpage.h"

#include <cwchar>

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "platform/profile.h"
#include "services/appcfg.h"
#include "services/smarthealth.h"
#include "services/weblink.h"
#include "uimodel/propmodel.h"

bool g_bCopyFromSmart = false;

namespace {

std::wstring SmartText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

constexpr COLORREF kLinkNormal = RGB(82, 163, 239);
constexpr COLORREF kLinkHover = RGB(0, 0, 255);
constexpr COLORREF kRowBad = RGB(255, 0, 0);
constexpr COLORREF kRowCaution = RGB(245, 150, 27);

} // namespace

IMPLEMENT_DYNAMIC(TabSmartDlg, CDialog)

BEGIN_MESSAGE_MAP(TabSmartDlg, CDialog)
    ON_WM_CTLCOLOR()
    ON_STN_CLICKED(IDC_SMART_DETAILS_LINK, OnDetailsClicked)
    ON_STN_CLICKED(IDC_SMART_LEARN_LINK, OnLearnMoreClicked)
END_MESSAGE_MAP()

TabSmartDlg::TabSmartDlg() : CDialog(IDD_TAB_SMART) {}

TabSmartDlg::~TabSmartDlg() = default;

void TabSmartDlg::Place(int nId, int x, int y, int cx, int cy)
{
    ::SetWindowPos(::GetDlgItem(m_hWnd, nId), nullptr, Scaled(x), Scaled(y), Scaled(cx), Scaled(cy), SWP_NOZORDER);
}

void TabSmartDlg::PlaceMark()
{
    // The warning mark sits on the picture's lower right corner, 44 of the
    // picture's 120 pixels from its middle. The pictures keep their own
    // pixels in the middle of their controls, which grow with the DPI: so
    // the mark is placed in the picture's pixels, or it drifts off it.
    HWND hPicture = ::GetDlgItem(m_hWnd, IDC_SMART_CAUTION);
    RECT rc{};
    ::GetWindowRect(hPicture, &rc);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    SIZE sz = {rc.right - rc.left, rc.bottom - rc.top};
    BITMAP bm{};
    const HGDIOBJ hBitmap = reinterpret_cast<HGDIOBJ>(::SendMessageW(hPicture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    if (hBitmap && ::GetObjectW(hBitmap, sizeof(bm), &bm))
        sz = {bm.bmWidth, bm.bmHeight};
    const int cx = (rc.left + rc.right) / 2 + ::MulDiv(44, sz.cx, 120);
    const int cy = (rc.top + rc.bottom) / 2 + ::MulDiv(44, sz.cy, 120);
    const int n = Scaled(24);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_SMART_MARK), nullptr, cx - n / 2, cy - n / 2, n, n, SWP_NOZORDER);
}

void TabSmartDlg::Shift(int nId, int dy, int nHeight)
{
    HWND h = ::GetDlgItem(m_hWnd, nId);
    RECT rc;
    ::GetWindowRect(h, &rc);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    const int cy = nHeight ? Scaled(nHeight) : rc.bottom - rc.top;
    ::SetWindowPos(h, nullptr, rc.left, rc.top + Scaled(dy), rc.right - rc.left, cy, SWP_NOZORDER);
}

void TabSmartDlg::SetHtml(CXHTMLStatic& ctl, const std::wstring& strText)
{
    ctl.Reset();
    ctl.SetWindowText(strText.c_str());
    ctl.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void TabSmartDlg::ShowNoData(const std::wstring& strLink)
{
    m_nStatus = 3;
    for (int nId : {IDC_SMART_GOOD, IDC_SMART_CAUTION, IDC_SMART_BAD, IDC_SMART_MARK, IDC_SMART_DETAIL,
                    IDC_SMART_ADVICE, IDC_SMART_ADVICE_HTML, IDC_SMART_DETAILS_LINK})
        ::ShowWindow(::GetDlgItem(m_hWnd, nId), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SMART_NODATA), SW_SHOW);
    ::SetDlgItemTextW(m_hWnd, IDC_SMART_HEADLINE, L"");
    SetHtml(m_htmlNoData, SmartText(L"2910"));
    m_htmlNoData.ShowWindow(SW_SHOW);
    m_linkLearn.SetWindowText(strLink.c_str());
    m_linkLearn.ShowWindow(SW_SHOW);
}

BOOL TabSmartDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SMART_HIDDEN), SW_HIDE);
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    m_linkDetails.SubclassDlgItem(IDC_SMART_DETAILS_LINK, this);
    m_linkLearn.SubclassDlgItem(IDC_SMART_LEARN_LINK, this);
    m_htmlAdvice.SubclassDlgItem(IDC_SMART_ADVICE_HTML, this);
    m_htmlNoData.SubclassDlgItem(IDC_SMART_NODATA_HTML, this);
    for (CMyStatic* p : {&m_linkDetails, &m_linkLearn}) {
        p->m_crNormal = kLinkNormal;
        p->m_crHover = kLinkHover;
    }
    m_htmlAdvice.SetBkColor(RGB(255, 255, 255));
    m_htmlNoData.SetBkColor(RGB(255, 255, 255));
    m_linkDetails.SetWindowText(SmartText(L"2911").c_str());

    for (int nId : {IDC_SMART_GOOD, IDC_SMART_CAUTION, IDC_SMART_BAD, IDC_SMART_NODATA})
        Place(nId, 20, 30, 120, 120);
    PlaceMark();
    Place(IDC_SMART_HEADLINE, 160, 35, 320, 15);
    Place(IDC_SMART_DETAIL, 160, 60, 320, 52);
    Place(IDC_SMART_NODATA_HTML, 160, 60, 322, 52);
    m_htmlNoData.ShowWindow(SW_HIDE);
    Place(IDC_SMART_LEARN_LINK, 160, 127, 150, 15);
    m_linkLearn.ShowWindow(SW_HIDE);
    Place(IDC_SMART_ADVICE, 160, 122, 322, 15);
    Place(IDC_SMART_DETAILS_LINK, 160, 147, 90, 15);
    for (int nId : {IDC_SMART_GOOD, IDC_SMART_CAUTION, IDC_SMART_BAD, IDC_SMART_NODATA, IDC_SMART_MARK})
        ::ShowWindow(::GetDlgItem(m_hWnd, nId), SW_HIDE);

    if (m_nDisk == -1) {
        ShowNoData(L"learn more");
        return TRUE;
    }
    // The page's own copy: a rescan replaces the shared records whole and
    // never under this page.
    const std::vector<ATA_SMART_INFO> records = CopySmartRecords();
    const int p = FindSmartRecord(records, m_nDisk);
    if (p == -1) {
        ShowNoData(SmartText(L"2927"));
        return TRUE;
    }
    const SmartHealth h = ComputeDiskHealthAt(records, p);
    m_nCautionCount = h.nCaution;
    m_nBadCount = h.nBad;
    const bool bGerman = std::string(GetObjectLang()->GetLanguageCode()) == "de";
    const bool bNvme = records[static_cast<size_t>(p)].NvmeFlag != 0;
    const uim::SmartPageState s = uim::SmartPageStateOf(h.nStatus, bNvme, bGerman, IsChineseLanguage() != FALSE);
    m_nStatus = s.nPageStatus;
    if (s.bNoData) {
        ShowNoData(SmartText(L"2927"));
        return TRUE;
    }
    for (int nId : s.vecPictures)
        ::ShowWindow(::GetDlgItem(m_hWnd, nId), SW_SHOW);
    const std::wstring strHeadline =
        FormatCheckedKey(L"2903", "s", L"Disk health: %s", SmartText(s.pszHeadlineWord).c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_SMART_HEADLINE, strHeadline.c_str());
    std::wstring strDetail;
    if (!s.bDetailCount)
        strDetail = FormatCheckedKey(s.pszDetailKey, "", SmartText(s.pszDetailKey).c_str());
    else if (h.nStatus == kSmartCaution)
        strDetail = FormatCheckedKey(L"2908", "d", L"%d SMART attributes need attention.", m_nCautionCount);
    else
        strDetail = FormatCheckedKey(L"2909", "d", L"%d SMART attributes are below their thresholds.", m_nBadCount);
    ::SetDlgItemTextW(m_hWnd, IDC_SMART_DETAIL, strDetail.c_str());
    if (*s.pszAdviceKey) {
        ::SetDlgItemTextW(m_hWnd, IDC_SMART_ADVICE, SmartText(s.pszAdviceKey).c_str());
    } else {
        ::SetDlgItemTextW(m_hWnd, IDC_SMART_ADVICE, L"");
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SMART_ADVICE), SW_HIDE);
    }
    if (*s.pszHtmlKey) {
        if (s.bCopyLink)
            m_htmlAdvice.SetLinkCallback(&TabSmartDlg::OnCopyDiskLink, this, TRUE);
        SetHtml(m_htmlAdvice, SmartText(s.pszHtmlKey));
    } else {
        m_htmlAdvice.ShowWindow(SW_HIDE);
    }
    Shift(IDC_SMART_DETAILS_LINK, s.nDetailsLinkDy);
    Shift(IDC_SMART_HEADLINE, s.nHeadlineDy);
    Shift(IDC_SMART_DETAIL, s.nDetailDy, s.nDetailHeight);
    Shift(IDC_SMART_ADVICE, s.nAdviceDy);
    return TRUE;
}

HBRUSH TabSmartDlg::OnCtlColor(CDC* pDC, CWnd*, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkColor(RGB(255, 255, 255));
        return static_cast<HBRUSH>(m_brWhite.m_hObject);
    }
    return reinterpret_cast<HBRUSH>(Default());
}

void TabSmartDlg::OnDetailsClicked()
{
    if (m_pStatusRecord)
        m_pStatusRecord->bDetailsOpened = 1;
    if (ISmartProvider* pProvider = GetSmartProvider())
        pProvider->RefreshData(1);
    TabSmartDetailsDlg dlg;
    dlg.m_nRecord = m_nDisk;
    dlg.DoModal();
}

void TabSmartDlg::OnLearnMoreClicked()
{
    // Only a web address is opened, whatever the language file holds.
    OpenUrlFromText(SmartText(L"2928"));
}

void TabSmartDlg::OnCopyDiskLink(const wchar_t*, void* pContext)
{
    auto* pPage = static_cast<TabSmartDlg*>(pContext);
    g_bCopyFromSmart = true;
    HWND hTab = ::GetParent(pPage->m_hWnd);
    HWND hDialog = hTab ? ::GetParent(hTab) : nullptr;
    if (!hDialog)
        return;
    HWND hFrame = ::GetParent(hDialog);
    if (!hFrame)
        hFrame = ::GetWindow(hDialog, GW_OWNER);
    ::SendMessageW(hDialog, WM_CLOSE, 0, 0);
    if (hFrame)
        ::PostMessageW(hFrame, MSG_DISK_COPY_WIZARD, 0, 0);
}

IMPLEMENT_DYNAMIC(TabSmartDetailsDlg, CDialog)

BEGIN_MESSAGE_MAP(TabSmartDetailsDlg, CDialog)
    ON_WM_CTLCOLOR()
    ON_WM_PAINT()
END_MESSAGE_MAP()

TabSmartDetailsDlg::TabSmartDetailsDlg() : CDialog(IDD_SMART_DETAILS)
{
    // The template holds a list view.
    AfxInitCommonControls();
}

TabSmartDetailsDlg::~TabSmartDetailsDlg() = default;

BOOL TabSmartDetailsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    HDC hdc = ::GetDC(m_hWnd);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    const std::wstring strTitle = SmartText(L"2912");
    SetupDialogSkin(m_hWnd, strTitle.c_str(), false);
    SetWindowText(strTitle.c_str());
    SetWindowPos(nullptr, 0, 0, ::MulDiv(700, nDpi, 96), ::MulDiv(492, nDpi, 96), SWP_NOZORDER | SWP_NOMOVE);
    CenterWindow();
    RECT rc;
    GetClientRect(&rc);
    const int nInset = ::MulDiv(20, nDpi, 96);
    // Below the skin's caption band.
    m_rcList = {rc.left + nInset, rc.top + ::MulDiv(32, nDpi, 96) + nInset, rc.right - nInset, rc.bottom - nInset};
    m_list.SubclassDlgItem(IDC_SMART_LIST, this);
    m_list.MoveWindow(&m_rcList);
    // The disk number on entry; the record's place in the copy afterwards.
    m_records = CopySmartRecords();
    m_nRecord = FindSmartRecord(m_records, m_nRecord);
    if (m_nRecord != -1)
        m_bNvme = uim::IsNvmeLayout(m_records[static_cast<size_t>(m_nRecord)]) ? TRUE : FALSE;
    InitColumns();
    FillAttributes();
    return TRUE;
}

void TabSmartDetailsDlg::InitColumns()
{
    m_list.ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_TWOCLICKACTIVATE |
                            LVS_EX_DOUBLEBUFFER);
    HDC hdc = ::GetDC(m_hWnd);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    struct Col {
        const wchar_t* pszKey;
        int nWidth;
        int nFormat;
    };
    const std::vector<Col> normal = {{L"2913", 200, LVCFMT_LEFT},  {L"2914", 88, LVCFMT_RIGHT},
                                     {L"2915", 88, LVCFMT_RIGHT},  {L"2916", 88, LVCFMT_RIGHT},
                                     {L"2917", 92, LVCFMT_RIGHT},  {L"2918", 80, LVCFMT_RIGHT}};
    const std::vector<Col> nvme = {{L"2913", 520, LVCFMT_LEFT}, {L"2917", 125, LVCFMT_RIGHT}};
    const std::vector<Col>& cols = m_bNvme ? nvme : normal;
    for (size_t i = 0; i < cols.size(); ++i)
        m_list.InsertColumn(static_cast<int>(i), SmartText(cols[i].pszKey).c_str(), cols[i].nFormat,
                            ::MulDiv(cols[i].nWidth, nDpi, 96));
    m_list.m_columnCount = static_cast<int>(cols.size());
}

void TabSmartDetailsDlg::FillAttributes()
{
    if (m_nRecord < 0 || static_cast<size_t>(m_nRecord) >= m_records.size())
        return;
    const std::wstring strLangLang = BesideProgram(L"lang.lang");
    ATA_SMART_INFO& r = m_records[static_cast<size_t>(m_nRecord)];
    const std::wstring strSection = r.GetText(r.SmartKeyName);
    GetObjectLog()->Write("%s: diskId:%d DiskVendorId:%d SmartKeyName:%ls", ZX_LOC, m_nRecord, r.DiskVendorId,
                          strSection.c_str());
    if (!m_bNvme)
        ScaleSmartTemperature(&m_records);
    const size_t nCount = r.AttributeCount < ATA_SMART_INFO::kAttributeSlots ? r.AttributeCount
                                                                              : ATA_SMART_INFO::kAttributeSlots;
    for (size_t j = 0; j < nCount; ++j) {
        const uim::SmartRowTexts t = uim::SmartRowOf(r, j);
        std::wstring strKey = PlatProfileGetString(strLangLang, strSection.c_str(), t.strId.c_str(), L"");
        if (strKey.size() > 255)
            strKey.resize(255);
        if (strKey.empty())
            strKey = L"2261";
        // The names are texts of the language table, as every other text.
        std::wstring strName = SmartText(strKey.c_str());
        if (strName.size() > 255)
            strName.resize(255);
        const int nRow = m_list.InsertItem(static_cast<int>(j), (L"(" + t.strId + L")" + strName).c_str());
        if (m_bNvme) {
            m_list.SetItemText(nRow, 1, t.strRaw.c_str());
            continue;
        }
        m_list.SetItemText(nRow, 1, t.strCurrent.c_str());
        m_list.SetItemText(nRow, 2, t.strWorst.c_str());
        m_list.SetItemText(nRow, 3, t.strThreshold.c_str());
        m_list.SetItemText(nRow, 4, t.strRaw.c_str());
        m_list.SetItemText(nRow, 5, SmartText(t.pszStatusKey).c_str());
        const bool bBad = std::wstring(t.pszStatusKey) == L"2906";
        const bool bCaution = std::wstring(t.pszStatusKey) == L"2905";
        if (bBad || bCaution)
            for (int c = 0; c < m_list.m_columnCount; ++c)
                m_list.m_cellColors[uim::CellColorKey(nRow, c, m_list.m_columnCount)] = bBad ? kRowBad : kRowCaution;
    }
}

HBRUSH TabSmartDetailsDlg::OnCtlColor(CDC*, CWnd*, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_DLG)
        return static_cast<HBRUSH>(m_brWhite.m_hObject);
    return reinterpret_cast<HBRUSH>(Default());
}

void TabSmartDetailsDlg::OnPaint()
{
    // The skin paints the frame; the client is the list and the white ground.
    PAINTSTRUCT ps;
    ::BeginPaint(m_hWnd, &ps);
    ::EndPaint(m_hWnd, &ps);
}
