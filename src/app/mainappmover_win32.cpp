// The main window's side of the app mover: the wizard, run again after
// every completed move, the disks read again when something moved, and the
// partition its source page hands back to be resized.
#include "app/mainfrm.h"

#include "app/pendingviews.h"
#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "ui/appmove/apppagedlg.h"
#include "ui/appmove/selfolderdlg.h"
#include "ui/appmove/selpartdlg.h"
#include "ui/appmove/movingdlg.h"
#include "ui/appmove/slimmdlg.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "uimodel/maincmds.h"

namespace {

constexpr UINT kMsgAppMoverAgain = 32161;

} // namespace

int CMainFrame::PendingPanelCount() const
{
    CSidePanel* pPanel = m_pSidebar && m_pSidebar->m_hWnd ? m_pSidebar->GetPendingPanel() : nullptr;
    return pPanel ? pPanel->GetItemCount() : 0;
}

void CMainFrame::OnAppMover()
{
    if (PendingPanelCount() > 0) {
        const std::wstring strText = GetObjectLang()->GetString(L"5028");
        const std::wstring strCaption = GetObjectLang()->GetString(L"1609");
        const int nAnswer = ::MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), MB_YESNOCANCEL | MB_ICONQUESTION);
        if (nAnswer == IDYES) {
            OnApply();
            if (PendingPanelCount() > 0 || (Operation() && Operation()->GetCount() > 0))
                return;
        } else if (nAnswer == IDNO) {
            RunPendingCommand(*this, uim::CmdDiscardAll);
            UpdateToolbarStates();
        } else {
            return;
        }
        // Posted, not sent: the apply's own end (its reload) is handled first,
        // so the wizard reads the disks as they are now.
        PostMessage(kMsgAppMoverAgain, 0, 0);
        return;
    }
    IPart* pSource = SelectedPartition();
    m_bWizardRunning = 1;
    int bChanged = 0;
    for (int nRunAgain = 1; nRunAgain;) {
        CPartSlimmingDlg dlg(this);
        PartSlimmingFirstDlg first(&dlg);
        CPartSlimmingSelPartDlg selPart(&dlg);
        CPartSlimmingSelAPPDlg selApp(&dlg);
        selPart.m_pSourcePart = pSource;
        selPart.m_pManager = Manager();
        selApp.m_pManager = Manager();
        dlg.AddPage(&first, IDD_SLIMMING_FIRST);
        dlg.AddPage(&selPart, IDD_SLIMMING_SELPART);
        dlg.AddPage(&selApp, IDD_SLIMMING_SELAPP);
        CPartSlimmingSelFolderDlg selFolder(&dlg);
        selFolder.m_pManager = Manager();
        dlg.AddPage(&selFolder, IDD_SLIMMING_SELFOLDER);
        CPartSlimmingMovingDlg moving(&dlg);
        dlg.AddPage(&moving, IDD_SLIMMING_MOVING);
        dlg.DoModal();
        nRunAgain = dlg.m_job.nRunAgain;
        bChanged |= dlg.m_job.bChanged;
    }
    m_bWizardRunning = 0;
    if (bChanged && PendingPanelCount() == 0) {
        const int bSilent = m_bReloadSilently;
        m_bReloadSilently = 1;
        OnReload();
        m_bReloadSilently = bSilent;
    }
}

LRESULT CMainFrame::OnAppMoverNotify(WPARAM wParam, LPARAM lParam)
{
    const int nDisk = static_cast<int>(wParam);
    const int nPart = static_cast<int>(lParam);
    OnSelectInViews(wParam, lParam);
    IPart* pPart = FindPartition(nDisk, nPart);
    // Other file systems are only selected: the page links none of them.
    if (pPart && FsHas(pPart->GetFileSystem(), &FsRow::bResizeLink))
        SendMessage(WM_COMMAND, uim::CmdResizePartition, 0);
    return 0;
}
