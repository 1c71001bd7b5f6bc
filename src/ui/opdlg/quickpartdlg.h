// The quick partition dialog: throws away the whole layout of one disk and
// lays out 1 to 10 new NTFS or FAT32 partitions on it. The user picks the
// disk, the count, MBR or GPT, the alignment and the rows' sizes, file
// systems, labels and primary boxes; the preview bar shows the plan. The
// arithmetic is uim's quick planner (quickplan.h); part.ini's preset drives
// the count and sizes (quickpreset.h). OK asks before it wipes a disk that
// holds partitions, queues one quick-partition operation, locks the disk's
// volumes and runs the progress dialog itself: nothing stays pending.
#pragma once

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "ui/opdlg/opdialog.h"
#include "uimodel/quickcheck.h"
#include "uimodel/quickplan.h"

class CDiskPanel;

#define IDD_QUICKPART_DLG 60260
#define IDC_QP_OK 12420
#define IDC_QP_DISK 12220
#define IDC_QP_COUNT3 12240
#define IDC_QP_COUNT6 12270
#define IDC_QP_OTHER 12290
#define IDC_QP_OTHER_LIST 12300
#define IDC_QP_MBR 12340
#define IDC_QP_GPT 12350
#define IDC_QP_REBUILD 12280
#define IDC_QP_ALIGN 12320
#define IDC_QP_ALIGN_LIST 12360
#define IDC_QP_ESP 12790
#define IDC_QP_ASSIGN 12760
#define IDC_QP_QUICKOPEN 12390
#define IDC_QP_PRESET 12780
#define IDC_QP_GEAR 12750
#define IDC_QP_MODE 12770
#define IDC_QP_RESET 12400
#define IDC_QP_CLEAR 12410
#define IDC_QP_PREVIEW 9189
#define IDC_QP_GROUP_ROWS 1026
#define IDC_QP_GROUP_OPTIONS 12380

// What the disk checks of quick partitioning read of a disk.
uim::QuickDiskFacts QuickFactsOf(IDisk* pDisk);

class CQuickPartDlg : public COpDialog {
    DECLARE_DYNAMIC(CQuickPartDlg)
public:
    // nDisk: the disk to preselect; -1 preselects none (the dialog then refuses to open).
    explicit CQuickPartDlg(int nDisk, CWnd* pParent = nullptr);
    ~CQuickPartDlg() override;

    // The controls of row i (0 to 9).
    static int RowCaptionId(int i) { return 12550 + 10 * i; }
    static int LockId(int i) { return i == 0 ? 1191 : 11191 + i; }
    static int SizeId(int i) { return i == 0 ? 6015 : 60150 + 10 * i; }
    static int UnitId(int i) { return 12650 + 10 * i; }
    static int FsId(int i) { return i == 0 ? 1116 : 11116 + 2 * i; }
    static int LabelCaptionId(int i) { return 12450 + 10 * i; }
    static int LabelId(int i) { return 11117 + 2 * i; }
    static int PrimaryId(int i) { return i == 0 ? 1065 : 11065 + i; }

    // The dialog open now, null when none: the window's tests read its plan
    // from their own thread, where the window's object cannot be looked up.
    static CQuickPartDlg* Open() { return s_pOpen; }

    // Set by the command: the program runs inside WinPE.
    void SetWinPE(bool b) { m_bWinPE = b; }

    // What the dialog holds now (read by the tests through the window as well).
    int RowCount() const { return m_nRows; }
    const std::vector<uim::QuickRow>& Plan() const { return m_rows; }
    int64_t UsableEnd() const { return m_nUsableEnd; }
    bool RowLocked(int i) const { return i >= 0 && i < static_cast<int>(m_locks.size()) && m_locks[i] != 0; }
    // The easy mode: the options of the style, the alignment and the MBR
    // boot code are left out (the defaults hold), a gear opens the preset.
    bool EasyMode() const { return m_bEasy; }
    // The part.ini files the dialog writes (every preset drive inside WinPE).
    const std::vector<std::wstring>& PresetTargets() const { return m_vecPresetTargets; }

    // The disk OK laid out; -1 before OK.
    int OperationDisk() const { return m_nOpDisk; }
    // The requests OK handed the operation object.
    const std::vector<NewPartParam>& Requests() const { return m_vecRequests; }

protected:
    BOOL InitControls() override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, LRESULT* pResult) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg void OnPaint();

private:
    struct DiskEntry {
        IDisk* pDisk = nullptr;
        uim::QuickDiskFacts facts;
    };

    void PlaceControls();
    void SetTexts();
    void FillDiskList();
    bool DiskChanged(bool bStartup);
    void SetPartitionCount(int n);
    void ChooseDefaultCount();
    void PlanDefault();
    void Realign();
    void SizeEdited(int k);
    void ShowSizes();
    void ForceNtfsOnLargeRows();
    void StyleChanged();
    void ResetPrimaryBoxes();
    void UpdatePrimaryBoxes();
    void ShowRows();
    void RefreshPreview();
    void OnOk();
    void OnPresetEditor();
    void ApplyCount(int n);
    void ApplyEasyMode();
    void OnToggleEasyMode();
    void WritePresetKey(const wchar_t* pszKey, const wchar_t* pszValue);

    IDisk* SelectedDisk() const;
    uim::QuickDisk Geometry() const;
    int64_t Alignment() const;
    bool Checked(int nId) const { return ::IsDlgButtonChecked(m_hWnd, nId) == BST_CHECKED; }
    void Check(int nId, bool b) { ::CheckDlgButton(m_hWnd, nId, b ? BST_CHECKED : BST_UNCHECKED); }
    void Show(int nId, bool b) { ::ShowWindow(::GetDlgItem(m_hWnd, nId), b ? SW_SHOW : SW_HIDE); }
    void Enable(int nId, bool b) { ::EnableWindow(::GetDlgItem(m_hWnd, nId), b ? TRUE : FALSE); }
    bool Gpt() const { return Checked(IDC_QP_GPT); }
    std::wstring LabelText(int i) const;

    static inline CQuickPartDlg* s_pOpen = nullptr;
    int m_nPreselect;
    int m_nOpDisk = -1;
    bool m_bWinPE = false;
    std::wstring m_strPresetFile;
    std::vector<std::wstring> m_vecPresetTargets;
    bool m_bEasy = false;
    std::wstring m_strProgramVolume;
    std::vector<DiskEntry> m_disks;
    int m_nRows = 10;
    std::vector<uim::QuickRow> m_rows;
    std::vector<int> m_locks;
    std::vector<wchar_t> m_letters;
    int64_t m_nUsableEnd = 0;
    int64_t m_nReserve = 0;
    bool m_bIgnorePreset = false;
    bool m_bEnableConfig = false;
    bool m_bRemoveLabels = false;
    bool m_bBusy = false;          // a plan is being published: the edits' notifications are ours
    CDiskPanel* m_pPanel = nullptr;
    std::vector<NewPartParam> m_vecRequests;

    DECLARE_MESSAGE_MAP()
};
