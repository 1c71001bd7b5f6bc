// The main window's side of the app mover: the partition its source page
// hands back to be resized.
#include "app/mainfrm.h"

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "uimodel/maincmds.h"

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
