#include "ui/attrdlg/cleardiskdlg.h"

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/winsvc/sys.h"
#include "ui/attrdlg/attrlook.h"
#include "uimodel/cleardisk.h"
#include "uimodel/pendingrecord.h"

IMPLEMENT_DYNAMIC(CClearDiskDlg, COpDialog)

CClearDiskDlg::CClearDiskDlg(CWnd* pParent)
    : COpDialog(AttrDialogLook(IDD_CLEARDISK_DLG, L"0067", L"0367", "clear.html", nullptr), pParent)
{
}

BOOL CClearDiskDlg::InitControls()
{
    ILang* pLang = GetObjectLang();
    SetDlgItemText(IDC_CLEARDISK_KEEP, pLang->GetString(L"0148").c_str());
    SetDlgItemText(IDC_CLEARDISK_ERASE, pLang->GetString(L"0149").c_str());
    if (uim::ClearDiskAllUnallocated(m_pDisk)) {
        SetDlgItemText(IDC_CLEARDISK_ERASE, pLang->GetString(L"0151").c_str());
        ::CheckRadioButton(m_hWnd, IDC_CLEARDISK_KEEP, IDC_CLEARDISK_ERASE, IDC_CLEARDISK_ERASE);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CLEARDISK_KEEP), FALSE);
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_CLEARDISK_ERASE));
    } else {
        ::CheckRadioButton(m_hWnd, IDC_CLEARDISK_KEEP, IDC_CLEARDISK_ERASE, IDC_CLEARDISK_KEEP);
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_CLEARDISK_KEEP));
    }
    return FALSE;
}

bool CClearDiskDlg::CheckInput()
{
    uim::WipeChoice choice;
    choice.bWholeDisk = true;
    const bool bWinPE = GetObjectSys() && GetObjectSys()->IsWinPE();
    const uim::ClearDiskCheck check = uim::CheckClearDisk(uim::ReadWipeFacts(m_pDisk, choice, bWinPE));
    if (!check.strRefusal.empty()) {
        Message(GetObjectLang()->GetString(check.strRefusal.c_str()));
        return false;
    }
    for (const std::wstring& strKey : check.vecQuestions)
        if (Message(GetObjectLang()->GetString(strKey.c_str()), MB_YESNO) != IDYES)
            return false;
    return true;
}

int CClearDiskDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pDisk)
        return 0;
    const int32_t bErase = ::IsDlgButtonChecked(m_hWnd, IDC_CLEARDISK_ERASE) == BST_CHECKED ? 1 : 0;
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    const int nResult = pOperation->ClearDisk(nDisk, bErase);
    if (nResult)
        rec = uim::MakeValueRecord(Opt_ClearDisk, nDisk, 0, bErase);
    return nResult;
}
