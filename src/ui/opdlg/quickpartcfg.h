// The quick-partition preset editor: the row count (3 to 6), the sizes of
// every row but the last, empty labels, and whether the preset is in force,
// saved to part.ini (uim::SaveQuickPreset). A plain dialog, opened from the
// quick partition dialog's preset button.
#pragma once

#include <string>
#include <vector>

#include "afx/afxwin.h"

#define IDD_QUICKPARTCFG_DLG 60270
#define IDC_QPC_COUNT3 12240
#define IDC_QPC_REMOVE_LABELS 12750
#define IDC_QPC_ENABLE 1065
#define IDC_QPC_SAVE 12420
#define IDC_QPC_CANCEL 12430

class CQuickPartConfig : public CDialog {
    DECLARE_DYNAMIC(CQuickPartConfig)
public:
    // strFile: the part.ini in use; empty inside WinPE without a preset drive (the editor then refuses to open).
    CQuickPartConfig(const std::wstring& strFile, bool bWinPE, CWnd* pParent = nullptr);

    // Every file a save writes (inside WinPE part.ini on each preset drive);
    // none set: the file read.
    void SetTargets(const std::vector<std::wstring>& targets) { m_vecTargets = targets; }

    // The size list of row i (0 to 5).
    static int SizeListId(int i) { return i == 0 ? 1116 : 11116 + i; }

    // After IDOK: what was written.
    bool WroteEnable() const { return m_bWroteEnable; }
    bool WroteRemoveLabels() const { return m_bWroteRemove; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, LRESULT* pResult) override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

private:
    void LoadValues();
    void CountChosen(int n);
    void EnableChanged();
    void Save();
    bool Checked(int nId) const { return ::IsDlgButtonChecked(m_hWnd, nId) == BST_CHECKED; }
    void Enable(int nId, bool b) { ::EnableWindow(::GetDlgItem(m_hWnd, nId), b ? TRUE : FALSE); }

    std::wstring m_strFile;
    std::vector<std::wstring> m_vecTargets;
    bool m_bWinPE = false;
    bool m_bWroteEnable = false;
    bool m_bWroteRemove = false;
    CBrush m_brBk;

    DECLARE_MESSAGE_MAP()
};
