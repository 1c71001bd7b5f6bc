#include "ui/attrdlg/initdiskdlg.h"

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "services/envtest.h"
#include "ui/attrdlg/attrlook.h"
#include "uimodel/attrdlgmodel.h"
#include "uimodel/pendingrecord.h"

IMPLEMENT_DYNAMIC(CInitDisk, COpDialog)

CInitDisk::CInitDisk(CWnd* pParent)
    : COpDialog(AttrDialogLook(IDD_INITDISK_DLG, L"0091", L"0225", "initdisk.html", L"1750"), pParent)
{
}

BOOL CInitDisk::InitControls()
{
    SetDlgItemText(IDC_INITDISK_TEXT, GetObjectLang()->GetString(L"0226").c_str());
    HWND hList = ::GetDlgItem(m_hWnd, IDC_INITDISK_STYLE);
    for (const uim::StyleItem& item : uim::InitDiskStyles(IsWin2kOrXP(nullptr) != FALSE, IsOs64Bit() != FALSE)) {
        const LRESULT n = ::SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.pszName));
        if (n >= 0)
            ::SendMessageW(hList, CB_SETITEMDATA, static_cast<WPARAM>(n), item.nData);
    }
    ::SendMessageW(hList, CB_SETCURSEL, 0, 0);
    ::SetFocus(hList);
    return FALSE;
}

bool CInitDisk::CheckInput()
{
    for (const std::wstring& strKey : uim::InitDiskQuestions(m_pDisk))
        if (Message(GetObjectLang()->GetString(strKey.c_str()), MB_YESNO) != IDYES)
            return false;
    return true;
}

int CInitDisk::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pDisk)
        return 0;
    HWND hList = ::GetDlgItem(m_hWnd, IDC_INITDISK_STYLE);
    const LRESULT nSel = ::SendMessageW(hList, CB_GETCURSEL, 0, 0);
    if (nSel < 0)
        return 0;
    const auto nData = static_cast<int32_t>(::SendMessageW(hList, CB_GETITEMDATA, static_cast<WPARAM>(nSel), 0));
    const int32_t bMbr = uim::InitDiskMbrArgument(nData);
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    const int nResult = pOperation->InitDisk(nDisk, bMbr);
    if (nResult)
        rec = uim::MakeValueRecord(Opt_InitDisk, nDisk, 0, bMbr);
    return nResult;
}
