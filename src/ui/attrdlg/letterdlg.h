// The drive-letter dialog: the partition's letter, and a list of the no-letter
// entry and the letters free in the current layout; OK queues the change.
#pragma once

#include "ui/opdlg/opdialog.h"
#include "uimodel/attrdlgmodel.h"

#define IDD_LETTER_DLG 181
#define IDC_LETTER_CURRENT 1012
#define IDC_LETTER_LIST 1013
#define IDC_LETTER_CAPTION1 1173
#define IDC_LETTER_CAPTION2 1174

// The start sector of the partition a removable disk shows: the first used,
// non-extended entry of its MBR, else the first primary partition with a
// system id in the layout, else any with one; -1 when there is none.
int64_t GetVisiblePartStart(IPart* pPart);

class CChangeLetterDlg : public COpDialog {
    DECLARE_DYNAMIC(CChangeLetterDlg)
public:
    explicit CChangeLetterDlg(CWnd* pParent = nullptr);

protected:
    // A removable disk takes a letter only on the partition it shows: for any
    // other the dialog says so (0128) and ends with -1 before it is shown.
    BOOL InitControls() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;

    uim::LetterChoices m_choices;
    wchar_t m_chCurrent = L'*';
};
