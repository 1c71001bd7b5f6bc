// The app mover wizard's source-partition page: every lettered, visible
// partition with its capacity, free space and the number and total size of
// the installed applications on it. The first time the page is made a scan
// thread reads the catalogue, brings the task database into line with the
// junctions earlier moves left, and groups the applications by drive; only
// an NTFS partition that holds applications lets the user go on. A FAT32 or
// FAT16 partition gets a link that closes the wizard and opens the main
// window's resize dialog for it.
//
//     CPartSlimmingSelPartDlg selPart(&dlg);
//     selPart.m_pSourcePart = pSelectedInMainWindow;   // may be null
//     dlg.AddPage(&selPart, IDD_SLIMMING_SELPART);
//
// The scan thread never touches a window or the job: it fills a state of its
// own and posts kMsgScanDone to the page. A page that goes away during a
// scan asks it to stop and waits a bounded time; a scan that outlives the
// page keeps its state alive by itself and frees it when it ends.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "afx/xhtmlstatic.h"
#include "services/appmove/appmgr.h"
#include "ui/appmove/slimmdlg.h"
#include "ui/disklist/exlistctrl2.h"
#include "ui/wizard/wizdlg.h"

class IDiskMgr;
class IManager;
class IPart;

constexpr int IDC_SLIMMING_STATUS = 1092;
constexpr int IDC_SLIMMING_LIST = 9788;
// The main window: select a partition and open its resize dialog (wParam
// the disk number, lParam the partition index).
constexpr UINT kMsgAppMoverNotify = 9455;

// The applications of one drive. It does not own them (the catalogue does);
// adding one gives it the list's next id.
class CDriveAppList : public IApplicationList {
public:
    void Add(AppRecord* pRecord) override;
    AppRecord* GetFirst() override;
    AppRecord* GetNext() override;
    AppRecord* FindByName(const std::wstring& strName) override;
    AppRecord* GetAt(size_t nIndex) override;
    void RemoveByName(const std::wstring& strName) override;
    void RemoveAt(size_t nIndex) override;
    void Clear() override { m_vec.clear(); m_nCursor = 0; m_dwNextId = 0; }
    void Release() override { delete this; }
    size_t Count() const { return m_vec.size(); }

private:
    std::vector<AppRecord*> m_vec;
    size_t m_nCursor = 0;
    uint32_t m_dwNextId = 0;
};

// What the scan thread shares with its page.
struct AppScanState;

class CPartSlimmingSelPartDlg : public CWizPage {
    DECLARE_DYNAMIC(CPartSlimmingSelPartDlg)
public:
    explicit CPartSlimmingSelPartDlg(CPartSlimmingDlg* pWizard);
    ~CPartSlimmingSelPartDlg() override;

    // The scan's result, valid once ScanDone(): the applications per drive
    // letter; the application page copies it.
    const std::map<wchar_t, IApplicationList*>& AppLists() const;
    bool ScanDone() const { return m_bScanDone != 0; }
    IApplicationsManager* AppManager() const;

    void OnSetActive() override;
    int OnWizardNext() override;
    void OnHelp() override;
    int GetNextPageId() override { return 0; }
    int IsFirstPage() override { return m_bFirstPage; }

    // The engine the main window shows (the process-wide one when null).
    IManager* m_pManager = nullptr;
    IPart* m_pSourcePart = nullptr;
    std::wstring m_strLetter;
    int m_nDisk = -1;
    int m_nPartIndex = -1;

    static constexpr UINT kMsgScanDone = 0xB79;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override {}
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnTimer(UINT_PTR nId);
    afx_msg LRESULT OnSelChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnScanDone(WPARAM wParam, LPARAM lParam);

    void FillList();
    IDiskMgr* Snapshot() const;
    IPart* FindPart(int nDisk, int nPart) const;
    void ShowStatus(const std::wstring& strText, bool bTall, bool bLink);
    void StopScan();
    static void OnStatusLink(const wchar_t* pszHref, void* pContext);
    static unsigned __stdcall AppScanThread(void* pArg);

    CPartSlimmingDlg* m_pFrame;
    CXHTMLStatic m_xhtmlStatus;
    CMyExListCtrl m_listParts;
    std::map<std::wstring, int> m_mapRows;
    std::shared_ptr<AppScanState> m_pScan;
    HANDLE m_hScanThread = nullptr;
    int m_bScanDone = 0;
    int m_bFirstPage = 0;
    bool m_bStatusLink = false;

    DECLARE_MESSAGE_MAP()
};
