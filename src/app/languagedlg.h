// The language dialog: the languages whose file is present beside the
// program, the choice stored in cfg.ini, and the consent to send usage data.
// It runs from the program menu and once at a first start, before the main
// window exists, as an offer of the system's language.
#pragma once

#include <memory>
#include <vector>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euictl.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/langchoice.h"

#define IDD_LANGUAGE_DLG 6023
#define IDC_LANGUAGE_TEXT 1169
#define IDC_LANGUAGE_LIST 1116
#define IDC_LANGUAGE_CONSENT 1065

class CLanguageDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CLanguageDlg)
public:
    explicit CLanguageDlg(CWnd* pParent = nullptr);
    ~CLanguageDlg() override;

    std::vector<uim::LangRecord> m_vecLangs;    // language.ini's records; list items hold their index
    int m_bStartupOffer = 0;    // set before DoModal by the start-up
    int m_bOffered = 0;         // the language to select was found in the list
    int m_bChanged = 0;         // OK stored a choice

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnBnClickedOk();
    afx_msg void OnBnClickedCancel();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    CBrush m_brushBack;
    CButtonXP m_btnOK;
    CButtonXP m_btnCancel;
    std::vector<std::unique_ptr<EUI::CUICombo>> m_comboSkins;  // the language list
    EUI::CUICheckBox m_skinConsent;

    DECLARE_MESSAGE_MAP()
};

// The records of language.ini beside the program ([LANG] "0" ... "199").
std::vector<uim::LangRecord> ReadLanguageIni();

// The start-up offer: runs the dialog when the rules make an offer and
// reloads the language table when it was made.
void RunStartupLanguageOffer();
