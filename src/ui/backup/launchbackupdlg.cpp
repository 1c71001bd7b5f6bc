#include "ui/backup/launchbackupdlg.h"

#include "engine/lang/translang.h"
#include "platform/process.h"
#include "services/appcfg.h"
#include "services/gadata.h"
#include "services/procutil.h"
#include "services/weblink.h"
#include "ui/skin/drawhelp.h"

namespace {

constexpr COLORREF kLaunchLine = RGB(0xE6, 0xEB, 0xF2);    // colour value 0xF2EBE6
constexpr COLORREF kLaunchInk = RGB(0x44, 0x44, 0x44);

std::wstring Lang(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

} // namespace

IMPLEMENT_DYNAMIC(CLaunchBackupDlg, CDialog)

BEGIN_MESSAGE_MAP(CLaunchBackupDlg, CDialog)
    ON_WM_PAINT()
    ON_BN_CLICKED(IDC_LAUNCH_MAIN, OnLaunchOrDownload)
    ON_BN_CLICKED(IDC_LAUNCH_SECOND, OnCancelBackup)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CLaunchBackupDlg::CLaunchBackupDlg() : CDialog(IDD_LAUNCH_BACKUP, nullptr)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    m_bmpPicture.LoadBitmap(IDB_LAUNCH_PICTURE);
}

CLaunchBackupDlg::~CLaunchBackupDlg() = default;

BOOL CLaunchBackupDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetWindowPos(nullptr, 0, 0, Scaled(500), Scaled(300), SWP_NOZORDER | SWP_NOMOVE);
    // The window's own text titles the band (key 0089 names another window's title).
    SetupDialogSkin(m_hWnd, Lang(L"1467").c_str(), false);
    CRect rc;
    GetClientRect(&rc);
    struct Place {
        int nId, x, y, cx, cy;
    } places[] = {
        {IDC_LAUNCH_TEXT, Scaled(180), Scaled(80), rc.right - Scaled(200), rc.bottom - Scaled(80) - Scaled(72)},
        {IDC_LAUNCH_MAIN, rc.right - Scaled(290), rc.bottom - Scaled(46), Scaled(150), Scaled(30)},
        {IDC_LAUNCH_SECOND, rc.right - Scaled(130), rc.bottom - Scaled(46), Scaled(110), Scaled(30)},
    };
    for (const Place& p : places)
        ::SetWindowPos(::GetDlgItem(m_hWnd, p.nId), nullptr, p.x, p.y, p.cx, p.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    m_skinMain.SetPrimaryLook();
    m_skinMain.Attach(::GetDlgItem(m_hWnd, IDC_LAUNCH_MAIN), m_hWnd);
    m_skinSecond.SetSecondaryLook();
    m_skinSecond.Attach(::GetDlgItem(m_hWnd, IDC_LAUNCH_SECOND), m_hWnd);
    SetWindowText(Lang(L"1467").c_str());
    m_text.SubclassDlgItem(IDC_LAUNCH_TEXT, this);
    m_text.SetBkColor(RGB(255, 255, 255));
    m_text.SetTextColor(kLaunchInk);
    m_text.SetWindowText(Lang(L"1464").c_str());
    wchar_t szPath[MAX_PATH] = {};
    m_bFound = GetStovianExePath(szPath) ? 1 : 0;
    m_strPath = m_bFound ? szPath : L"";
    ::SetDlgItemTextW(m_hWnd, IDC_LAUNCH_MAIN, Lang(m_bFound ? L"1468" : L"1469").c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_LAUNCH_SECOND, Lang(L"1470").c_str());
    return TRUE;
}

void CLaunchBackupDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
    dc.FillSolidRect(rc.left, rc.bottom - Scaled(62), rc.Width(), 1, kLaunchLine);
    CRect rcHead(rc.left + Scaled(180), Scaled(45), rc.right, Scaled(75));
    DrawLangText(&dc, &rcHead, RGB(0, 0, 0), L"KAVRO Stovian", 28, FALSE, 0x8024);
    if (m_bmpPicture.m_hObject)
        DrawBitmapAt(&m_bmpPicture, &dc, Scaled(70), Scaled(70));
}

HBRUSH CLaunchBackupDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    HBRUSH hWhite = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject));
    return hWhite ? hWhite : hbr;
}

void CLaunchBackupDlg::SendEvent(const char* pszLabel)
{
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 3, "disk");
    pGa->SetField(GA_EXCUTE, 7, "diskbk");
    pGa->SetField(GA_EXCUTE, 8, pszLabel);
    StartGASendThread();
}

void CLaunchBackupDlg::OnLaunchOrDownload()
{
    if (m_bFound) {
        // The program by its full path, with no command line of the user's.
        PlatProcess proc;
        if (!StartProcess(m_strPath, {}, &proc)) {
            // Nothing started: the user is told, and no start is counted.
            ::MessageBoxW(m_hWnd, Lang(L"1462").c_str(), Lang(L"1609").c_str(), MB_OK);
            return;
        }
        PlatCloseProcess(&proc);
        SendEvent("launch");
    } else {
        // Only a web address opens.
        OpenUrlFromText(Lang(L"1463"));
        SendEvent("download");
    }
}

void CLaunchBackupDlg::OnCancelBackup()
{
    SendEvent("cancel");
    EndDialog(IDCANCEL);
}
