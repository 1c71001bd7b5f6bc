#include "ui/attrdlg/labeldlg.h"

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "ui/attrdlg/attrlook.h"
#include "uimodel/attrdlgmodel.h"
#include "uimodel/fschoice.h"
#include "uimodel/pendingrecord.h"

IMPLEMENT_DYNAMIC(CSetLabelDlg, COpDialog)

CSetLabelDlg::CSetLabelDlg(CWnd* pParent)
    : COpDialog(AttrDialogLook(IDD_LABEL_DLG, L"0051", L"0288", "label.html", L"1736"), pParent)
{
}

void CSetLabelDlg::DoDataExchange(CDataExchange* pDX)
{
    COpDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LABEL_EDIT, m_editLabel);
}

std::wstring CSetLabelDlg::LabelBoxText() const
{
    return GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_LABEL_EDIT));
}

BOOL CSetLabelDlg::InitControls()
{
    SetDlgItemText(IDC_LABEL_TEXT, GetObjectLang()->GetString(L"0287").c_str());
    FitEdit(IDC_LABEL_EDIT);
    HWND hEdit = ::GetDlgItem(m_hWnd, IDC_LABEL_EDIT);
    const wchar_t* pszLabel = m_pPart ? m_pPart->GetLabel() : nullptr;
    m_strOldLabel = pszLabel ? pszLabel : L"";
    ::SetWindowTextW(hEdit, m_strOldLabel.c_str());
    // The limit also picks the character filter of the box.
    const int nLimit = m_pPart ? uim::LabelLimit(m_pPart->GetFileSystem()) : 32;
    ::SendMessageW(hEdit, EM_SETLIMITTEXT, static_cast<WPARAM>(nLimit), 0);
    ::SetFocus(hEdit);
    ::SendMessageW(hEdit, EM_SETSEL, 0, -1);
    ::SendMessageW(hEdit, EM_SCROLLCARET, 0, 0);
    return FALSE;
}

bool CSetLabelDlg::CheckInput()
{
    if (!m_pPart)
        return true;
    const std::wstring strLabel = LabelBoxText();
    const int nFs = m_pPart->GetFileSystem();
    if (!uim::LabelFits(nFs, strLabel) || (FsIsFat(nFs) && !uim::IsValidLabelText(strLabel))) {
        Message(GetObjectLang()->GetString(L"0185"));
        return false;
    }
    return true;
}

int CSetLabelDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pPart || !m_pDisk)
        return 0;
    const std::wstring strLabel = LabelBoxText();
    // An unchanged label closes the dialog with nothing queued.
    if (strLabel == m_strOldLabel)
        return 0;
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    const int64_t nStart = m_pPart->GetStartSector();
    const int nResult = pOperation->SetLabel(nDisk, nStart, strLabel.c_str());
    if (nResult) {
        rec = uim::MakePendingRecord(Opt_SetLabel, nDisk, nStart);
        uim::PutLabel(rec, uim::pendoff::kLabel, strLabel);
    }
    return nResult;
}

void CSetLabelDlg::PaintBody(CDC* pDC)
{
    DrawEditFrame(pDC, this, IDC_LABEL_EDIT);
}
