#include "ui/attrdlg/flagdlgs.h"

#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "ui/attrdlg/attrlook.h"
#include "uimodel/pendingrecord.h"

IMPLEMENT_DYNAMIC(CHideDlg, COpDialog)
IMPLEMENT_DYNAMIC(CSetActiveDlg, COpDialog)

CHideDlg::CHideDlg(CWnd* pParent)
    : COpDialog(AttrDialogLook(IDD_HIDE_DLG, L"0053", L"0222", "hide.html", L"1739"), pParent)
{
}

bool CHideDlg::IsHiddenNow() const
{
    return m_pPart && m_pPart->IsHidden();
}

void CHideDlg::SetTarget(IDisk* pDisk, IPart* pPart, CPendingOpList* pList)
{
    COpDialog::SetTarget(pDisk, pPart, pList);
    m_look.pszCaptionKey = IsHiddenNow() ? L"0054" : L"0053";
    m_look.pszHeaderKey = IsHiddenNow() ? L"0221" : L"0222";
}

BOOL CHideDlg::InitControls()
{
    SetDlgItemText(IDC_HIDE_TEXT, OpDlgText(IsHiddenNow() ? L"0223" : L"0224").c_str());
    return TRUE;
}

int CHideDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pPart || !m_pDisk)
        return 0;
    const int32_t bHide = IsHiddenNow() ? 0 : 1;
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    const int64_t nStart = m_pPart->GetStartSector();
    const int nResult = pOperation->SetHide(nDisk, nStart, bHide);
    if (nResult)
        rec = uim::MakeValueRecord(Opt_SetHide, nDisk, nStart, bHide);
    return nResult;
}

CSetActiveDlg::CSetActiveDlg(CWnd* pParent)
    : COpDialog(AttrDialogLook(IDD_ACTIVE_DLG, L"0055", L"0285", "active.html", L"1740"), pParent)
{
}

BOOL CSetActiveDlg::InitControls()
{
    SetDlgItemText(IDC_ACTIVE_TEXT, OpDlgText(L"0286").c_str());
    return TRUE;
}

bool CSetActiveDlg::CheckInput()
{
    return m_pPart && m_pPart->IsPrimary();
}

int CSetActiveDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pPart || !m_pDisk)
        return 0;
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    const int64_t nStart = m_pPart->GetStartSector();
    const int nResult = pOperation->SetActive(nDisk, nStart);
    if (nResult)
        rec = uim::MakePendingRecord(Opt_SetActive, nDisk, nStart);
    return nResult;
}
