// The main window's quick partition command (the menu's, the tool bar's and
// the side bar's message alike): the pending queue goes first, after a
// question, then the selected disk is checked as the dialog checks its list,
// and the dialog lays the disk out and runs the queue itself.
#include "app/mainfrm.h"

#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "ui/disklist/disklistview.h"
#include "ui/opdlg/quickpartdlg.h"
#include "uimodel/maincmds.h"
#include "uimodel/quickcheck.h"

bool CMainFrame::RunQuickPartCommand(UINT nCmd)
{
    if (nCmd != uim::CmdQuickPartition && nCmd != uim::CmdQuickPartitionAlt)
        return false;
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    IOperation* pOperation = Operation();
    if (pOperation && pOperation->GetCount() > 0) {
        // The wipe is planned on the layout as it is on disk: the queue is
        // thrown away first, but only when the user agrees.
        m_bReloadSilently = 0;
        OnReload();
        if (pOperation->GetCount() > 0)
            return true;
    }
    IDisk* pDisk = FindDisk(nDisk);
    const uim::MainScene scene = Scene();
    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    if (pDisk) {
        const std::vector<std::wstring> why =
            uim::QuickDiskRefusals(QuickFactsOf(pDisk), uim::ProgramVolumeOf(szPath), scene.bWinPE);
        if (!why.empty()) {
            for (const std::wstring& k : why)
                ::MessageBoxW(m_hWnd, OpDlgText(k.c_str()).c_str(), OpDlgText(L"1609").c_str(),
                              MB_OK | MB_ICONWARNING);
            GetObjectLog()->Write("%s: Quick partition refused disk %d.", ZX_LOC, nDisk);
            return true;
        }
    }
    CQuickPartDlg dlg(pDisk ? nDisk : -1, this);
    dlg.SetEngine(Manager(), pOperation);
    dlg.SetWinPE(scene.bWinPE);
    const INT_PTR n = dlg.DoModal();
    GetObjectLog()->Write("%s: The quick partition dialog ended with %d.", ZX_LOC, static_cast<int>(n));
    if (n != IDCANCEL && dlg.OperationDisk() >= 0 && FindDisk(dlg.OperationDisk()))
        RefreshDiskViews(dlg.OperationDisk(), -1);
    return true;
}
