#include "ui/attrdlg/prilogdlg.h"

#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "uimodel/prilogcheck.h"

IMPLEMENT_DYNAMIC(CConvertPrilogDlg, COpDialog)

BEGIN_MESSAGE_MAP(CConvertPrilogDlg, COpDialog)
    ON_BN_CLICKED(IDOK, OnBnClickedOk)
END_MESSAGE_MAP()

namespace {

constexpr OpDialogLook kPrilogLook{.nTemplate = IDD_PRILOG_DLG, .cx = 550, .cy = 240, .pszCaptionKey = L"0169",
                                   .pszHeaderKey = L"0170", .nHeaderIcon = 191, .pszHelpPage = "prilog.html",
                                   .pszWebKey = L"1742"};

constexpr OpDlgSpot kPrilogSpots[] = {{IDC_PRILOG_TEXT, 24, 80, 500, 60}};

} // namespace

CConvertPrilogDlg::CConvertPrilogDlg(CWnd* pParent) : COpDialog(kPrilogLook, pParent) {}

BOOL CConvertPrilogDlg::InitControls()
{
    for (const OpDlgSpot& s : kPrilogSpots)
        PlaceSpot(s);
    if (!m_pPart || !m_pDisk) {
        EndDialog(-1);
        return TRUE;
    }
    const wchar_t* pszLabel = m_pPart->GetLabel();
    const uim::PrilogExplanation e =
        uim::ExplainPrilog(m_bToLogical != 0, m_pPart->GetTotalSector(), m_pPart->GetUsedSector(),
                           m_pDisk->GetBytesPerSector(), pszLabel ? pszLabel : L"", m_pPart->GetDirveLetter());
    SetDlgItemText(IDC_PRILOG_TEXT, e.strText.c_str());
    ::EnableWindow(m_btnOK.m_hWnd, e.bOk);
    ::SetFocus(e.bOk ? m_btnOK.m_hWnd : m_btnCancel.m_hWnd);
    return FALSE;
}

void CConvertPrilogDlg::OnBnClickedOk()
{
    IOperation* pOperation = Operation();
    if (!::IsWindowEnabled(m_btnOK.m_hWnd) || !m_pPart || !m_pDisk || !pOperation || !m_pPendingList)
        return;
    m_bQueued = uim::QueuePrilog(*pOperation, *m_pPendingList, m_pDisk->GetDiskIndex(), m_pPart->GetStartSector(),
                                 m_bToLogical != 0)
                    ? 1
                    : 0;
    if (!m_bQueued)
        ShowRefusal(pOperation);
    OnOK();
}
