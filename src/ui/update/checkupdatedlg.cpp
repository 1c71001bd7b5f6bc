#include "ui/update/checkupdatedlg.h"

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "platform/plainfile.h"
#include "platform/profile.h"
#include "platform/textconv.h"
#include "services/appcfg.h"
#include "services/progver.h"
#include "ui/update/checkupdateisnew.h"
#include "ui/update/checkupdatenew.h"
#include "ui/update/showhtmldlg.h"
#include "uimodel/updnotice.h"

namespace {

// Ticks of these timers the program's run may spend looking for a file that
// is not there: the tick that finds the budget at 0 stops its own timer.
int g_nUpdateTickBudget = 10;

std::wstring UpdateDlgText(const wchar_t* pszKey, const wchar_t* pszEnglish)
{
    return FormatCheckedKey(pszKey, "", pszEnglish);
}

} // namespace

IMPLEMENT_DYNAMIC(CCheckUpdateDlg, CInfoDlg)

BEGIN_MESSAGE_MAP(CCheckUpdateDlg, CInfoDlg)
    ON_MESSAGE(kMsgDownloadProgress, OnDownloadProgress)
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CCheckUpdateDlg::CCheckUpdateDlg(CWnd* pParent) : CInfoDlg(IDD_CHECK_UPDATE, pParent) {}

CCheckUpdateDlg::~CCheckUpdateDlg() = default;

BOOL CCheckUpdateDlg::OnInitDialog()
{
    CInfoDlg::OnInitDialog();
    InitLook(UpdateDlgText(L"0140", L"Check for updates"));
    SizeWindow(400, 150, true);
    PlaceItem(IDC_CHECK_UPDATE_STATUS, 24, 40, 352, 40);
    SetDlgItemText(IDC_CHECK_UPDATE_STATUS, UpdateDlgText(L"0141", L"Looking for a newer version...").c_str());
    m_pCheck = std::make_unique<CUpdateCheck>(m_hWnd);
    // Without the program's folder nothing is downloaded; the window stays until closed.
    if (!m_pCheck->Start())
        GetObjectLog()->Write("%s: the update check did not start.", ZX_LOC);
    return TRUE;
}

LRESULT CCheckUpdateDlg::OnDownloadProgress(WPARAM wParam, LPARAM)
{
    if (wParam == kUpdateDownloadFailed) {
        m_result = ResultFailed;
        const std::wstring strText = UpdateDlgText(L"0143", L"The update information could not be downloaded.");
        const std::wstring strCaption = UpdateDlgText(L"0144", L"Message");
        ::MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK);
        EndDialog(0);
        return 0;
    }
    SetTimer(wParam, 500);
    return 0;
}

void CCheckUpdateDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (g_nUpdateTickBudget == 0)
        KillTimer(nIDEvent);
    g_nUpdateTickBudget--;
    switch (nIDEvent) {
    case kTimerUpdateInfo: OnUpdateInfo(); break;
    case kTimerUpgradeIni: OnUpgradeIni(); break;
    case kTimerUpgradePage: OnUpgradePage(); break;
    default: break;
    }
}

void CCheckUpdateDlg::OnUpdateInfo()
{
    const std::wstring strFile = CUpdateCheck::InfoFile();
    if (!PlatPathExists(strFile))
        return;
    KillTimer(kTimerUpdateInfo);
    const ProgramVersion d = ReadUpgradeVersion(strFile);
    GetObjectLog()->Write("%s: Majver: %d, Minver: %d, Thridver: %d", ZX_LOC, d.nMajor, d.nMinor, d.nThird);
    if (IsVersionNewer(d, GetProgramVersion())) {
        m_result = ResultNewer;
        // Asked for by the user: no don't-remind box.
        CCheckUpdateNewDLG dlg(this);
        dlg.m_bManualCheck = 1;
        dlg.DoModal();
    } else {
        m_result = ResultCurrent;
        CCheckUpdateIsNewDlg dlg(this);
        dlg.DoModal();
    }
    EndDialog(0);
    PlatDeleteFile(strFile);
}

void CCheckUpdateDlg::OnUpgradeIni()
{
    const std::wstring strFile = BesideProgram(L"upgrade.ini");
    if (!PlatPathExists(strFile))
        return;
    KillTimer(kTimerUpgradeIni);
    const ProgramVersion d{PlatProfileGetInt(strFile, L"ZX", L"MAJORVER", 0),
                           PlatProfileGetInt(strFile, L"ZX", L"MINORVER", 0),
                           PlatProfileGetInt(strFile, L"ZX", L"THRIDVER", 0)};
    GetObjectLog()->Write("%s: Majver: %d, Minver: %d, Thridver: %d", ZX_LOC, d.nMajor, d.nMinor, d.nThird);
    if (!IsVersionNewer(d, GetProgramVersion())) {
        m_result = ResultNotNewer;
        const std::wstring strText = UpdateDlgText(L"0147", L"You are using the newest version.");
        const std::wstring strCaption = UpdateDlgText(L"0144", L"Message");
        ::MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK);
        EndDialog(0);
        return;
    }
    std::wstring strLang;
    GetLanguageName(&strLang);
    const std::wstring strDefault = GetObjectLang()->GetString(L"0145");
    std::wstring strPage = PlatProfileGetString(strFile, L"ZX", L"UPGRADEURL2", strDefault.c_str());
    if (strPage.size() > 511)
        strPage.resize(511);
    // The page comes like the update information: from an https address, and
    // it is only shown, never run.
    if (!m_pPage)
        m_pPage = std::make_unique<CUpdateCheck>(m_hWnd);
    if (!m_pPage->StartDownload(uim::UpdatePageAddress(strPage, strLang), BesideProgram(L"upgrade.html"),
                                kTimerUpgradePage))
        GetObjectLog()->Write("%s: the update page was not asked for.", ZX_LOC);
}

void CCheckUpdateDlg::OnUpgradePage()
{
    if (!PlatPathExists(BesideProgram(L"upgrade.html")))
        return;
    KillTimer(kTimerUpgradePage);
    m_result = ResultPage;
    CShowHtmlDlg dlg(this);
    dlg.DoModal();
    EndDialog(0);
}

void CCheckUpdateDlg::OnOK()
{
    EndDialog(0);
}

void CCheckUpdateDlg::OnCancel()
{
    EndDialog(0);
}

void CCheckUpdateDlg::OnDestroy()
{
    // The worker posts nothing to a window that is going.
    for (CUpdateCheck* p : {m_pCheck.get(), m_pPage.get()})
        if (p)
            p->Close();
    CDialog::OnDestroy();
}
