#include "app/qlmapp.h"

#include "app/aboutdlg.h"
#include "services/gadata.h"
#include "ui/update/checkupdatedlg.h"
#include "uimodel/maincmds.h"

CQLMApp& GetQLMApp()
{
    static CQLMApp s_app;
    return s_app;
}

bool CQLMApp::OnCmdMsg(UINT nCmd)
{
    switch (nCmd) {
    case uim::CmdAppAbout: OnAppAbout(); return true;
    case uim::CmdAppCheckUpdate: OnCheckUpdate(); return true;
    default: return false;
    }
}

void CQLMApp::OnAppAbout()
{
    CAboutDlg dlg;
    dlg.DoModal();
    SendSettingsEvent("about");
}

void CQLMApp::OnCheckUpdate()
{
    CCheckUpdateDlg dlg;
    dlg.DoModal();
    SendSettingsEvent("update");
}
