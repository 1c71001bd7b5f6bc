// The outside programs the main window starts and waits for: the
// dynamic-disk product; and the disk speed test, whose tools run beside it. A program that may change the disks runs while the
// window is hidden; when it ends the queue is discarded and the disks are
// read again, since the layout shown may no longer be true.
#include "app/mainfrm.h"

#include "app/pendingviews.h"
#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "services/appcfg.h"
#include "services/procutil.h"
#include "ui/disklist/disklistview.h"
#include "ui/speed/speeddlg.h"
#include "uimodel/maincmds.h"

void CMainFrame::RefreshAfterOutsideProgram()
{
    ShowWindow(SW_SHOW);
    RunPendingCommand(*this, uim::CmdDiscardAll);
    RunReloadDlg();
    if (IDisk* pDisk = FindDisk(0))
        RefreshDiskViews(pDisk->GetDiskIndex(), -1);
    UpdateToolbarStates();
}

LRESULT CMainFrame::OnDynamicDiskProduct(WPARAM, LPARAM)
{
    // The path FindJQMProgram found at start: the product's installation, or
    // its copy in our "jqm" folder.
    const std::wstring& strProgram = GetJQMPath();
    if (strProgram.empty() || !RunAndWaitHidingWnd(strProgram, {L"1", L"2", L"3", L"4"}, m_hWnd)) {
        const std::wstring strCaption = GetObjectLang()->GetString(L"1609");
        ::MessageBoxW(m_hWnd, L"Failed to run Kavro Brisvane, you could need to first install it.", strCaption.c_str(),
                      MB_OK);
        return 0;
    }
    RefreshAfterOutsideProgram();
    return 0;
}

bool CMainFrame::RunSpeedTestCommand(UINT nCmd)
{
    if (nCmd != uim::CmdDiskSpeedTest)
        return false;
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    // Busy while it runs: no rescan changes the snapshot its list reads.
    m_bApplying = 1;
    {
        DiskSpeedTestDlg dlg(this);
        dlg.m_pManager = Manager();
        dlg.SetPreselection(FindDisk(nDisk), FindPartition(nDisk, nPart));
        dlg.DoModal();
    }
    m_bApplying = 0;
    return true;
}
