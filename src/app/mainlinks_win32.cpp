// The main window's commands that reach outside the disks: help (online
// tutorials or the help viewer beside the program), the manual, the check
// for updates, the privacy settings and the web links of the menus, the logo
// and the side bar. Addresses are language texts or zxcfg.ini values; only
// web addresses are handed to the shell.
#include "app/mainfrm.h"

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "platform/shell.h"
#include "services/appcfg.h"
#include "services/gadata.h"
#include "services/weblink.h"
#include "ui/consent/settinggdpr.h"
#include "ui/update/checkupdatedlg.h"
#include "uimodel/maincmds.h"

namespace {

void ShowLinkMessage(HWND hOwner, const wchar_t* pszKey)
{
    const std::wstring strText = GetObjectLang()->GetString(pszKey);
    const std::wstring strCaption = GetObjectLang()->GetString(L"1609");
    ::MessageBoxW(hOwner, strText.c_str(), strCaption.c_str(), MB_OK);
}

} // namespace

bool CMainFrame::RunLinkCommand(UINT nCmd)
{
    switch (nCmd) {
    case uim::CmdHelp: OnHelp(); return true;
    case uim::CmdUserManual: OnUserManual(); return true;
    case uim::CmdCheckUpdate: OnCheckUpdate(); return true;
    case uim::CmdPrivacySettings: OnPrivacySettings(); return true;
    default: break;
    }
    const uim::WebLinkCommand* pLink = uim::FindWebLinkCommand(nCmd);
    if (!pLink)
        return false;
    const std::wstring strAddress = pLink->pszIniKey ? ConfiguredLink(pLink->pszIniKey, pLink->pszLangKey)
                                                     : FormatCheckedKey(pLink->pszLangKey, "", L"");
    OpenWebAddress(strAddress);
    // The click is reported whether the address opened or not.
    if (pLink->pszUsageItem)
        SendSettingsEvent(pLink->pszUsageItem);
    return true;
}

void CMainFrame::OnHelp()
{
    const std::wstring strOnline = OnlineHelpAddress(L"tutorials.html");
    if (!strOnline.empty())
        OpenWebAddress(strOnline);
    else if (!StartHelpViewer(L"index.html"))
        ShowLinkMessage(m_hWnd, L"0348");
    SendSettingsEvent("contents");
}

void CMainFrame::OnUserManual()
{
    const std::wstring strOnline = OnlineHelpAddress(L"download/UserManual.pdf");
    if (!strOnline.empty()) {
        OpenWebAddress(strOnline);
        return;
    }
    // The manual shipped beside the program opens in the reader the system has for it.
    if (!PlatGetShell()->Open(BesideProgram(L"Manual.pdf")))
        ShowLinkMessage(m_hWnd, L"0349");
}

void CMainFrame::OnCheckUpdate()
{
    CCheckUpdateDlg dlg(this);
    dlg.DoModal();
}

void CMainFrame::OnPrivacySettings()
{
    CSettingGDPR dlg;
    dlg.DoModal();
}
