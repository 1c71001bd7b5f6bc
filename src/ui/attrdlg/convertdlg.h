// The FAT-to-NTFS conversion dialog. Windows' converter does the work; the
// dialog decides how it is started (uim::ConvertRoadFor): queued, when the
// volume can be had alone while the queue runs, or by Windows at its next
// start, through the Session Manager's boot-execute list, when the volume
// holds the running Windows or will not go off-line; the computer is then
// restarted the way a user asks for it.
#pragma once

#include <string>

#include "ui/opdlg/opdialog.h"
#include "uimodel/convertroad.h"

#define IDD_CONVERT_DLG 188
#define IDC_CONVERT_FS 1015
#define IDC_CONVERT_NOTE 1071

class CConvertDlg : public COpDialog {
    DECLARE_DYNAMIC(CConvertDlg)
public:
    explicit CConvertDlg(CWnd* pParent = nullptr);

    // Set by the command: a queued operation already concerns the partition.
    void SetInQueue(bool bInQueue) { m_bInQueue = bInQueue; }

    // For the tests: the line put into the boot-execute list, and whether
    // the boot-time road was offered.
    const std::wstring& BootLine() const { return m_strBootLine; }
    bool BootOffered() const { return m_bBootOffered; }

protected:
    BOOL InitControls() override;

    afx_msg void OnBnClickedOk();

private:
    // The boot-time road: asks first; false when nothing was scheduled.
    bool ScheduleBootConvert(bool bInUse);

    bool m_bInQueue = false;
    bool m_bBootOffered = false;
    std::wstring m_strBootLine;

    DECLARE_MESSAGE_MAP()
};
