// The MBR/GPT conversion dialog: a whole disk changes its partition style,
// an MBR disk to GPT and a GPT disk to MBR. On opening it says whether the
// conversion can be done (uim::EvaluateConvertGptMbr) and OK is enabled
// only then; OK queues the conversion, on a running Windows' disk with the
// system partition the other style's boot needs first
// (uim::QueueMbrGptConversion), each request with its pending record.
#pragma once

#include <functional>
#include <string>

#include "afx/xhtmlstatic.h"
#include "ui/opdlg/opdialog.h"
#include "uimodel/mbrgptcheck.h"

class CSidePanel;

#define IDD_MBRGPT_DLG 6010
#define IDC_MBRGPT_TEXT 1030

class CConvertGptMbrDlg : public COpDialog {
    DECLARE_DYNAMIC(CConvertGptMbrDlg)
public:
    explicit CConvertGptMbrDlg(CWnd* pParent = nullptr);

    // What the caller knows beyond the layout: the Windows the disk would
    // start, the Windows 11 action, a busy disk.
    void SetFacts(const uim::MbrGptFacts& facts) { m_facts = facts; }
    void SetSidePanel(CSidePanel* pPanel) { m_pSidePanel = pPanel; }
    // The question before a system disk is converted; the default asks
    // with a Yes/No box.
    std::function<bool(const std::wstring&)> m_fnAsk;

    const uim::MbrGptVerdict& Verdict() const { return m_verdict; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL InitControls() override;

    afx_msg void OnBnClickedOk();

private:
    bool HoldsWindows() const;

    uim::MbrGptFacts m_facts;
    uim::MbrGptVerdict m_verdict;
    CSidePanel* m_pSidePanel = nullptr;
    CXHTMLStatic m_text;

    DECLARE_MESSAGE_MAP()
};
