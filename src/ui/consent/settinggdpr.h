// The consent to usage data: a text, one box (ticked while the user
// consents, Other.ini [UserExperience] ExperienceValue), OK and Cancel. OK
// stores the box's state; Cancel stores nothing. Without the consent no
// usage event leaves the program or is kept for later.
//
//     CSettingGDPR dlg;
//     dlg.DoModal();
#pragma once

#include "ui/controls/buttonwin7.h"
#include "ui/skin/euictl.h"
#include "ui/update/infodlg.h"

// A template of its own: 5193 is the countdown note's (apply/countdownexedlg.h).
#define IDD_SETTING_GDPR 5196
#define IDC_GDPR_TEXT 1218
#define IDC_GDPR_CONSENT 1328

class CSettingGDPR : public CInfoDlg {
    DECLARE_DYNAMIC(CSettingGDPR)
public:
    explicit CSettingGDPR(CWnd* pParent = nullptr);
    ~CSettingGDPR() override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    afx_msg void OnPaint();

    CButtonXP m_btnOK;
    CButtonXP m_btnCancel;
    EUI::CUICheckBox m_skinConsent;

    DECLARE_MESSAGE_MAP()
};
