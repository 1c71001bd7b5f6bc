#include "ui/attrdlg/mbrgptdlg.h"

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "ui/sidebar/sidepanel.h"
#include "uimodel/mbrgptok.h"

IMPLEMENT_DYNAMIC(CConvertGptMbrDlg, COpDialog)

BEGIN_MESSAGE_MAP(CConvertGptMbrDlg, COpDialog)
    ON_BN_CLICKED(IDOK, OnBnClickedOk)
END_MESSAGE_MAP()

namespace {

constexpr OpDialogLook kMbrGptLook{.nTemplate = IDD_MBRGPT_DLG, .cx = 550, .cy = 240, .pszCaptionKey = L"0158",
                                   .pszHeaderKey = L"0159", .nHeaderIcon = 816, .pszHelpPage = "gptmbr.html",
                                   .pszWebKey = L"1749"};

constexpr OpDlgSpot kMbrGptSpots[] = {{IDC_MBRGPT_TEXT, 24, 80, 500, 60}};

} // namespace

CConvertGptMbrDlg::CConvertGptMbrDlg(CWnd* pParent) : COpDialog(kMbrGptLook, pParent) {}

void CConvertGptMbrDlg::DoDataExchange(CDataExchange* pDX)
{
    COpDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MBRGPT_TEXT, m_text);
}

bool CConvertGptMbrDlg::HoldsWindows() const
{
    IPartMgr* pPm = m_pDisk ? m_pDisk->GetPartMgr() : nullptr;
    for (IPart* p = pPm ? pPm->GetFirstPart() : nullptr; p; p = pPm->GetNextPart())
        if (p->GetSystemId() != 0 && (p->IsBoot() || p->IsSystem()))
            return true;
    return false;
}

BOOL CConvertGptMbrDlg::InitControls()
{
    for (const OpDlgSpot& s : kMbrGptSpots)
        PlaceSpot(s);
    m_text.SetBkColor(RGB(255, 255, 255));
    if (!m_pDisk) {
        EndDialog(-1);
        return TRUE;
    }
    m_verdict = uim::EvaluateConvertGptMbr(m_pDisk, m_facts);
    if (!m_verdict.strWhy.empty())
        GetObjectLog()->Write("%s: Disk %d cannot change its style: %ls", ZX_LOC, m_pDisk->GetDiskIndex(),
                              m_verdict.strWhy.c_str());
    const std::wstring strText = uim::MbrGptVerdictText(m_verdict, m_pDisk->GetDiskIndex());
    if (m_verdict.bEnd) {
        const std::wstring strCaption = OpDlgText(m_verdict.strKey == L"1070" ? L"0144" : L"1609");
        ::MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), MB_OK);
        EndDialog(-1);
        return TRUE;
    }
    m_text.SetWindowText(strText.c_str());
    m_text.Invalidate();
    ::EnableWindow(m_btnOK.m_hWnd, m_verdict.bOk);
    ::SetFocus(m_verdict.bOk ? m_btnOK.m_hWnd : m_btnCancel.m_hWnd);
    return FALSE;
}

void CConvertGptMbrDlg::OnBnClickedOk()
{
    IOperation* pOperation = Operation();
    if (!m_verdict.bOk || !m_pDisk || !pOperation || !m_pPendingList)
        return;
    // Windows on an MBR disk starts from GPT only in UEFI mode: the user says so first.
    if (!m_pDisk->IsGpt() && HoldsWindows()) {
        const std::wstring strAsk = OpDlgText(L"1072");
        const bool bYes = m_fnAsk ? m_fnAsk(strAsk) : Message(strAsk, MB_YESNO | MB_ICONQUESTION) == IDYES;
        if (!bYes)
            return;
    }
    const uim::MbrGptOk r = uim::QueueMbrGptConversion(*pOperation, *m_pPendingList, m_pDisk);
    if (!r.bEnd) {
        Message(OpDlgText(r.strMessage.c_str()), MB_OK | MB_ICONERROR);
        return;
    }
    // The requests before the conversion are announced here; the runner
    // announces the conversion.
    if (m_pSidePanel)
        for (const std::wstring& strItem : r.sideItems)
            m_pSidePanel->AddItem(strItem.c_str(), 0, 0, 0, 0);
    m_bQueued = r.bQueued ? 1 : 0;
    if (!r.bQueued) {
        GetObjectLog()->Write("%s: The conversion of disk %d was refused; nothing stays queued.", ZX_LOC,
                              m_pDisk->GetDiskIndex());
        ShowRefusal(pOperation);
    }
    OnOK();
}
