// The main window's task-list commands: the pending panel's numbered lines
// shown in the task-list pop-up.
#include <string>
#include <vector>

#include "app/mainfrm.h"
#include "ui/sidebar/sidebar.h"
#include "ui/tasklist/tasklistdlg.h"

namespace {

// The pending panel's lines as it shows them ("1.…"), in panel order.
std::vector<std::wstring> PendingPanelLines(CSidebar* pSidebar)
{
    std::vector<std::wstring> rows;
    if (!pSidebar)
        return rows;
    CSidePanel* pPanel = pSidebar->GetPendingPanel();
    for (int i = 0; i < pPanel->GetItemCount(); ++i) {
        wchar_t szLine[1024] = {};
        if (pPanel->GetItemText(static_cast<UINT>(i), szLine))
            rows.emplace_back(szLine);
    }
    return rows;
}

} // namespace

void CMainFrame::ShowTaskList(bool bOwn)
{
    const std::vector<std::wstring> rows = PendingPanelLines(SideBar());
    if (!bOwn) {
        CTaskListDlg dlg(this);
        for (const std::wstring& s : rows)
            dlg.AddItem(s);
        dlg.DoModal();
        return;
    }
    if (!m_pTaskList) {
        m_pTaskList = std::make_unique<CTaskListDlg>(this);
        if (!m_pTaskList->Create(IDD_TASK_LIST, this)) {
            m_pTaskList.reset();
            return;
        }
    }
    m_pTaskList->Refill(rows);
    m_pTaskList->ShowWindow(SW_SHOW);
    ::SetForegroundWindow(m_pTaskList->m_hWnd);
}

void CMainFrame::HideTaskList()
{
    if (m_pTaskList && m_pTaskList->m_hWnd)
        m_pTaskList->ShowWindow(SW_HIDE);
}
