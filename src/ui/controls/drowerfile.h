// The folders and files in the root directory of a partition that is not
// mounted (a found partition before it is recovered), read through the FAT
// or NTFS engine on a worker and listed in a tree. OK stops a listing that
// still runs (what was read is shown) and then closes; any other close stops
// the listing and waits for the worker first.
//
//     CDrowerFile dlg(this, nDisk, nStartSector, nRow, bFat32);
//     dlg.DoModal();
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "afx/afxtree.h"
#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"

constexpr int IDD_DROWER_FILE = 5030;
constexpr int IDC_DROWER_TREE = 1163;
constexpr int IDC_DROWER_STATUS = 1135;
// Sent by the worker when it has read the root (posted; lParam the names).
constexpr UINT WM_DROWER_LIST_READY = 0xCFC;

class CDrowerFile : public CDialog {
    DECLARE_DYNAMIC(CDrowerFile)
public:
    CDrowerFile(CWnd* pParent, int nDiskIndex, unsigned long long ullStartSector, int nNumber, BOOL bFat);
    ~CDrowerFile() override;

    CTreeCtrl m_tree;
    int m_bBusy = 0;
    HANDLE m_hWorker = nullptr;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCancel() override;
    void StopWorker();
    static unsigned __stdcall FolderTreeThread(void* pParam);
    afx_msg LRESULT OnListReady(WPARAM wParam, LPARAM lParam);
    afx_msg void OnOkClicked();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    BOOL m_bFat;
    int m_nDiskIndex;
    unsigned long long m_ullStartSector;
    int m_nNumber;
    CBrush m_brWhite;
    HIMAGELIST m_hImages = nullptr;
    CButtonWin7 m_btnOk;

    DECLARE_MESSAGE_MAP()
};

// The cancel callback the engines poll while they list.
int IsListingCancelled();
