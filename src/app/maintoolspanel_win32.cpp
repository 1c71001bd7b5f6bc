// The tools panel and the outside programs behind its tiles: the package's
// sibling programs beside ours (extend-partition wizard, dynamic disk
// converter, NTFS-to-FAT32 converter, Windows To Go creator, defragmenter),
// the command prompt and a web page. Every program is named by its full path
// and started without handing it our handles. One that may change the disks
// runs while the window is hidden; when it ends the queue is discarded and
// the disks are read again, since the layout shown may no longer be true.
#include "app/mainfrm.h"

#include <cwchar>

#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "platform/sysinfo.h"
#include "services/appcfg.h"
#include "services/procutil.h"
#include "services/siblings.h"
#include "services/weblink.h"
#include "ui/tools/portabledlg.h"
#include "ui/tools/recoverybuilderdlg.h"
#include "ui/tools/tooldlg.h"
#include "ui/winpe/winpedlgs.h"
#include "uimodel/toolpanel.h"

namespace {

std::wstring ToolLang(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

std::wstring SiblingPath(const wchar_t* pszFile)
{
    return PlatGetModuleFolderW() + L"\\" + pszFile;
}

bool WindowsIs61OrLater()
{
    OSVERSIONINFOW vi = {};
    vi.dwOSVersionInfoSize = sizeof(vi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExW(&vi))
        return false;
#pragma GCC diagnostic pop
    return vi.dwMajorVersion > 6 || (vi.dwMajorVersion == 6 && vi.dwMinorVersion >= 1);
}

} // namespace

uim::ToolPanelFacts CMainFrame::ToolFacts() const
{
    uim::ToolPanelFacts f;
    f.bWinPE = GetObjectSys()->IsWinPE() != 0;
    f.bWin7OrLater = WindowsIs61OrLater();
    f.bWinToGoTool = HasWinToGoTool(nullptr) != FALSE;
    f.bExtendWizardTool = HasExtendWizardTool() != FALSE;
    f.bNtfsToFat32Tool = HasNtfsToFat32Tool(nullptr) != FALSE;
    f.bDynDiskConverterTool = HasDynDiskConverterTool(nullptr) != FALSE;
    f.bJqmTool = HasJQMTool() != FALSE;
    return f;
}

bool CMainFrame::RunToolCommand(unsigned nId, bool bMessage)
{
    switch (uim::ToolActionFor(nId, bMessage)) {
    case uim::ToolAction::None:
        return false;
    case uim::ToolAction::ShowPanelRight:
        ShowAllTools(false);
        break;
    case uim::ToolAction::ShowPanelLeft:
        ShowAllTools(true);
        break;
    case uim::ToolAction::ExtendWizard:
        OnExtendWizard();
        break;
    case uim::ToolAction::DynamicDiskProduct:
        OnDynamicDiskProduct(0, 0);
        break;
    case uim::ToolAction::DynamicDiskConverter:
        OnDynamicDiskConverter();
        break;
    case uim::ToolAction::NtfsToFat32:
        OnNtfsToFat32();
        break;
    case uim::ToolAction::WindowsToGo:
        OnWindowsToGo();
        break;
    case uim::ToolAction::Defrag:
        OnDefrag();
        break;
    case uim::ToolAction::CommandPrompt:
        OnOpenCommandPrompt();
        break;
    case uim::ToolAction::OpenLink:
        OnOpenLink32936();
        break;
    case uim::ToolAction::RecoveryEnvBuilder: {
        CRecoveryToolBuilderDlg dlg(this);
        dlg.DoModal();
        break;
    }
    case uim::ToolAction::WinPEMedia:
        RunWinPEMediaWizard(this);
        break;
    case uim::ToolAction::ShredFiles:
        OnShredFiles();
        break;
    case uim::ToolAction::CreatePortable:
        RunCreatePortableWizard(this);
        break;
    }
    return true;
}

void CMainFrame::ShowAllTools(bool bAtLeft)
{
    CCommonToolDlg dlg(this);
    for (const uim::ToolRow& row : uim::ToolPanelRows(ToolFacts())) {
        TOOL_ITEM item = {};
        item.nKind = row.nKind;
        if (row.pszKey)
            wcsncpy(item.szText, uim::ToolItemText(ToolLang(row.pszKey)).c_str(), 127);
        item.nIconId = static_cast<int32_t>(row.nIcon);
        item.nMessage = static_cast<int32_t>(row.nMessage);
        dlg.AddItem(item);
    }
    dlg.SetColumns();
    if (bAtLeft)
        dlg.SetAtLeft();
    m_pToolPanel = &dlg;
    dlg.DoModal();
    m_pToolPanel = nullptr;
}

bool CMainFrame::RunOutsideProgram(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs)
{
    // Device changes the program causes wait: the disks are read anew after it.
    m_bWizardRunning = 1;
    const BOOL bStarted = RunAndWaitHidingWnd(strProgram, vecArgs, m_hWnd);
    m_bWizardRunning = 0;
    if (!bStarted) {
        GetObjectLog()->Write("%s: %ls could not be started, error %u.", ZX_LOC, strProgram.c_str(),
                              static_cast<unsigned>(::GetLastError()));
        return false;
    }
    RefreshAfterOutsideProgram();
    return true;
}

void CMainFrame::OnExtendWizard()
{
    if (!RunOutsideProgram(SiblingPath(kExtendWizardFile), {L"RUN_FROM_PMGMT"})) {
        const std::wstring strCaption = ToolLang(L"1609");
        ::MessageBoxW(m_hWnd, ToolLang(L"0347").c_str(), strCaption.c_str(), MB_OK);
    }
}

void CMainFrame::OnDynamicDiskConverter()
{
    wchar_t szPath[MAX_PATH] = {};
    if (HasDynDiskConverterTool(szPath))
        RunOutsideProgram(szPath, {L"runfrom=ZX"});
}

void CMainFrame::OnNtfsToFat32()
{
    wchar_t szPath[MAX_PATH] = {};
    if (HasNtfsToFat32Tool(szPath))
        RunOutsideProgram(szPath, {});
}

void CMainFrame::OnWindowsToGo()
{
    wchar_t szPath[MAX_PATH] = {};
    // The WinPE pick-up of a restore job hides the window before it asks for
    // this: whatever happens, the window comes back.
    if (!HasWinToGoTool(szPath) || !RunOutsideProgram(szPath, {}))
        ShowWindow(SW_SHOW);
}

void CMainFrame::OnDefrag()
{
    const std::wstring strProgram = SiblingPath(kDefragmenterFile);
    PlatProcess process;
    if (PlatOpenRunningProcess(kDefragmenterFile, &process)) {
        // One defragmenter at a time: the running one is asked to show its
        // window, and we wait for it as for one we started.
        const std::wstring strIni = SiblingPath(L"scheduleTask.ini");
        ::WritePrivateProfileStringW(L"task", L"isshowdlg", L"1", strIni.c_str());
    } else if (!PlatStartProcessEx(strProgram, {}, true, &process)) {
        GetObjectLog()->Write("%s: %ls could not be started, error %u.", ZX_LOC, strProgram.c_str(),
                              static_cast<unsigned>(::GetLastError()));
        return;
    }
    // The defragmenter does not change the layout: nothing is read again.
    m_bWizardRunning = 1;
    WaitHidingWnd(&process, m_hWnd);
    m_bWizardRunning = 0;
}

void CMainFrame::OnOpenCommandPrompt()
{
    PlatProcess process;
    if (PlatStartProcessEx(PlatSystemProgramPath(L"cmd.exe"), {}, true, &process))
        PlatCloseProcess(&process);
    else
        GetObjectLog()->Write("%s: The command prompt could not be started, error %u.", ZX_LOC,
                              static_cast<unsigned>(::GetLastError()));
}

void CMainFrame::OnOpenLink32936()
{
    // Only a web address is handed to the shell.
    OpenWebAddress(ToolLang(L"0145") + ToolLang(L"1652"));
}
