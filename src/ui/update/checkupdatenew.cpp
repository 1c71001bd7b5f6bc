#include "ui/update/checkupdatenew.h"

#include <vector>

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "platform/plainfile.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "services/appcfg.h"
#include "services/progver.h"
#include "ui/skin/drawhelp.h"

namespace {

constexpr COLORREF kUpdateLine = RGB(0xE6, 0xEB, 0xF2);    // colour value 0xF2EBE6
constexpr COLORREF kUpdateGreyInk = RGB(0x8C, 0x8C, 0x8C);
constexpr COLORREF kUpdateBoxInk = RGB(0x44, 0x44, 0x44);

std::wstring UpdateText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

std::wstring UpgradeFile() { return BesideProgram(L"ZXupgrade.ini"); }

} // namespace

IMPLEMENT_DYNAMIC(CCheckUpdateNewDLG, CDialog)

BEGIN_MESSAGE_MAP(CCheckUpdateNewDLG, CDialog)
    ON_BN_CLICKED(IDC_UPDATE_NOREMIND, OnNoRemind)
    ON_BN_CLICKED(IDC_UPDATE_DOWNLOAD, OnDownload)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CCheckUpdateNewDLG::CCheckUpdateNewDLG(CWnd* pParent) : CDialog(IDD_CHECK_UPDATE_NEW, pParent)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

CCheckUpdateNewDLG::~CCheckUpdateNewDLG()
{
    for (HFONT h : {m_hHeadFont, m_hVersionFont, m_hIntroFont})
        if (h)
            ::DeleteObject(h);
}

HFONT CCheckUpdateNewDLG::MakeFont(int nHeight, bool bBold) const
{
    return ::CreateFontW(-Scaled(nHeight), 0, 0, 0, bBold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

void CCheckUpdateNewDLG::LoadVersionInfo()
{
    std::wstring strCode;
    GetLanguageName(&strCode);
    m_lang = uim::UpdateNoticeLanguage(strCode);
    const std::wstring strFile = UpgradeFile();
    m_release.strMajor = PlatProfileGetString(strFile, L"version", L"maj", L"0");
    m_release.strMinor = PlatProfileGetString(strFile, L"version", L"min", L"0");
    m_release.strThird = PlatProfileGetString(strFile, L"version", L"thrid", L"0");
    const std::wstring strSection(m_lang.strSection.begin(), m_lang.strSection.end());
    m_nNotes = PlatProfileGetInt(strFile, strSection.c_str(), L"num", 0);
}

BOOL CCheckUpdateNewDLG::OnInitDialog()
{
    CDialog::OnInitDialog();
    LoadVersionInfo();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);

    SetupDialogSkin(m_hWnd, UpdateText(L"3140").c_str(), false);
    UIImageInfo box;
    box.nResourceId = EUI::IDB_CHECK_BOX;
    m_skinNoRemind.SetImage(box);
    m_skinNoRemind.SetTextColor(kUpdateBoxInk);
    m_skinNoRemind.Attach(::GetDlgItem(m_hWnd, IDC_UPDATE_NOREMIND), m_hWnd);
    SetWindowPos(nullptr, 0, 0, Scaled(460), Scaled(380), SWP_NOZORDER);
    CenterWindow();
    SetWindowText(UpdateText(L"3140").c_str());

    m_hHeadFont = MakeFont(16, true);
    m_hVersionFont = MakeFont(13, false);
    m_hIntroFont = MakeFont(16, false);
    const std::wstring strRelease = m_release.Text();
    const std::wstring strProgram = GetProgramVersionText();
    struct Place {
        int nId, x, y, cx, cy;
        HFONT hFont;
        std::wstring strText;
    } places[] = {
        {IDC_UPDATE_ICON, 30, 23, 32, 32, nullptr, L""},
        {IDC_UPDATE_HEADING, 72, 23, 340, 16, m_hHeadFont,
         FormatCheckedKey(L"3148", "", L"A new version is available")},
        {IDC_UPDATE_VERSION, 72, 41, 340, 14, m_hVersionFont,
         FormatCheckedKey(L"3149", "ss", L"New version: %s    Your version: %s", strRelease.c_str(),
                          strProgram.c_str())},
        {IDC_UPDATE_INTRO, 30, 83, 380, 18, m_hIntroFont,
         FormatCheckedKey(L"3144", "s", L"What is new in version %s:", strRelease.c_str())},
        {IDC_UPDATE_NOTES, 28, 113, 412, 157, nullptr, L""},
        {IDC_UPDATE_NOREMIND, 28, 314, 13, 15, nullptr, L""},
        {IDC_UPDATE_NOREMIND_LABEL, 43, 314, 260, 15, nullptr,
         FormatCheckedKey(L"3142", "", L"Do not remind me of this version")},
        {IDC_UPDATE_DOWNLOAD, 290, 310, 150, 24, nullptr, FormatCheckedKey(L"3141", "", L"Download")},
    };
    for (const Place& p : places) {
        HWND h = ::GetDlgItem(m_hWnd, p.nId);
        ::SetWindowPos(h, nullptr, Scaled(p.x), Scaled(p.y), Scaled(p.cx), Scaled(p.cy), SWP_NOZORDER);
        if (p.hFont)
            ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(p.hFont), FALSE);
        if (!p.strText.empty())
            ::SetWindowTextW(h, p.strText.c_str());
    }
    ::SendDlgItemMessageW(m_hWnd, IDC_UPDATE_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(::LoadIconW(nullptr, MAKEINTRESOURCEW(32516))), 0);
    m_btnDownload.SubclassDlgItem(IDC_UPDATE_DOWNLOAD, this);
    m_skinDownload.SetPrimaryLook();
    m_skinDownload.Attach(m_btnDownload.m_hWnd, m_hWnd);
    // The box starts unticked.
    ::SendDlgItemMessageW(m_hWnd, IDC_UPDATE_NOREMIND, BM_SETCHECK, BST_UNCHECKED, 0);
    if (m_bManualCheck) {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_UPDATE_NOREMIND), SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_UPDATE_NOREMIND_LABEL), SW_HIDE);
    }
    ShowReleaseNotes();
    PlatDeleteFile(UpgradeFile());
    // The notes are read, not edited: the focus starts on the download button.
    ::SetFocus(m_btnDownload.m_hWnd);
    return FALSE;
}

void CCheckUpdateNewDLG::ShowReleaseNotes()
{
    const std::wstring strFile = UpgradeFile();
    const std::wstring strSection(m_lang.strSection.begin(), m_lang.strSection.end());
    std::vector<std::wstring> notes;
    // The count comes from the downloaded file: at most one note per key a
    // sane file can hold.
    const int nNotes = m_nNotes < 0 ? 0 : (m_nNotes > 999 ? 999 : m_nNotes);
    for (int i = 1; i <= nNotes; ++i) {
        const std::wstring strKey = L"msg" + std::to_wstring(i);
        notes.push_back(PlatProfileGetUtf8String(strFile, strSection.c_str(), strKey.c_str(), L"0"));
    }
    const uim::ReleaseNotes r = uim::WrapReleaseNotes(notes, m_lang.nLimit, m_lang.bCharMode);
    m_nNoteLines = r.nLines;
    HWND hNotes = ::GetDlgItem(m_hWnd, IDC_UPDATE_NOTES);
    if (!r.strText.empty())
        ::SetWindowTextW(hNotes, r.strText.c_str());
    RECT rc;
    ::GetClientRect(hNotes, &rc);
    ::ShowScrollBar(hNotes, SB_VERT, uim::ReleaseNotesNeedScroll(rc.bottom - rc.top, r.nLines) ? TRUE : FALSE);
}

void CCheckUpdateNewDLG::OnNoRemind()
{
    const LRESULT nState = ::SendDlgItemMessageW(m_hWnd, IDC_UPDATE_NOREMIND, BM_GETCHECK, 0, 0);
    if (nState != BST_CHECKED && nState != BST_UNCHECKED)
        return;
    const std::wstring strCfg = BesideProgram(L"cfg.ini");
    for (const auto& [strKey, strValue] : uim::NoRemindValues(nState == BST_CHECKED, m_release))
        PlatProfileWriteString(strCfg, L"ZX", strKey.c_str(), strValue);
}

void CCheckUpdateNewDLG::OnDownload()
{
    // Only the page the language file configures, with numbers appended.
    const std::wstring strUrl =
        uim::UpdateDownloadAddress(UpdateText(L"3143"), m_lang.strLink, GetProgramVersionText(), m_release);
    if (strUrl.empty()) {
        GetObjectLog()->Write("%s: no download page is configured.", ZX_LOC);
        return;
    }
    PlatGetShell()->Open(strUrl);
}

void CCheckUpdateNewDLG::OnPaint()
{
    CPaintDC dc(this);
    dc.FillSolidRect(0, Scaled(293), Scaled(460), 1, kUpdateLine);
}

HBRUSH CCheckUpdateNewDLG::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH hWhite = static_cast<HBRUSH>(m_brWhite.m_hObject);
    if (nCtlColor == CTLCOLOR_DLG) {
        pDC->SetBkMode(TRANSPARENT);
    } else if (nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkColor(RGB(255, 255, 255));
        // The read-only notes box asks as a static control does.
        if (pWnd && ::GetDlgCtrlID(pWnd->m_hWnd) == IDC_UPDATE_NOTES)
            pDC->SetTextColor(kUpdateGreyInk);
    } else if (nCtlColor == CTLCOLOR_EDIT) {
        pDC->SetTextColor(kUpdateGreyInk);
    }
    return hWhite;
}
