// The properties commands of the main window: the partition's properties
// (the disk's when no partition is selected), the disk's, and the disk's
// opened on its SMART tab; and the disk copy that the SMART page's link asks for.
#include "app/mainfrm.h"

#include "engine/core/engine.h"
#include "ui/disklist/disklistview.h"
#include "ui/props/propertiesdlg.h"
#include "ui/props/smartpage.h"
#include "uimodel/maincmds.h"

bool CMainFrame::RunPropertiesCommand(UINT nCmd)
{
    if (nCmd != uim::CmdProperties && nCmd != uim::CmdPropertiesAlt && nCmd != uim::CmdPropertiesDisk)
        return false;
    int nDisk = -1, nPart = -1;
    if (m_pList)
        m_pList->GetSelection(&nDisk, &nPart);
    if (nCmd == uim::CmdProperties) {
        if (IPart* pPart = FindPartition(nDisk, nPart)) {
            CPropertiesDlg dlg(this);
            dlg.m_pOperation = Operation();
            dlg.m_pPart = pPart;
            dlg.DoModal();
            return true;
        }
    }
    // The disk's properties keep the window busy while they are open.
    m_bApplying = 1;
    IDisk* pDisk = FindDisk(nDisk);
    if (pDisk) {
        CPropertiesDlg dlg(this);
        dlg.m_pOperation = Operation();
        dlg.m_pDisk = pDisk;
        if (nCmd == uim::CmdPropertiesDisk)
            dlg.SetOpenOnSmart();
        dlg.DoModal();
    }
    m_bApplying = 0;
    return true;
}

void CMainFrame::RunDiskCopyFromMessage()
{
    if (g_bCopyFromSmart) {
        g_bCopyFromSmart = false;
        RunCommand(uim::CmdCopyDiskSelected);
        return;
    }
    RunCommand(uim::CmdDiskCopyWizard);
}
