#include "ui/attrdlg/rebuildmbrdlg.h"

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "platform/osenv.h"
#include "ui/attrdlg/attrlook.h"
#include "uimodel/attrdlgmodel.h"
#include "uimodel/pendingrecord.h"

IMPLEMENT_DYNAMIC(CRebuildMbrDlg, COpDialog)

CRebuildMbrDlg::CRebuildMbrDlg(CWnd* pParent)
    : COpDialog(AttrDialogLook(IDD_REBUILDMBR_DLG, L"0089", L"0281", "rebuildmbr.html", L"1727"), pParent)
{
}

BOOL CRebuildMbrDlg::InitControls()
{
    SetDlgItemText(IDC_REBUILDMBR_TEXT, GetObjectLang()->GetString(L"0280").c_str());
    HWND hList = ::GetDlgItem(m_hWnd, IDC_REBUILDMBR_LIST);
    for (const uim::BootCodeItem& item : uim::BootCodeItems()) {
        const LRESULT n = ::SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.pszName));
        if (n >= 0)
            ::SendMessageW(hList, CB_SETITEMDATA, static_cast<WPARAM>(n), item.nKind);
    }
    PlatOsVersion ver;
    IPlatOsEnv* pEnv = PlatGetOsEnv();
    if (!pEnv || !pEnv->GetVersionEx(&ver, false))
        ver = PlatOsVersion{};
    const int nPos = uim::DefaultBootCodePosition(ver.dwMajor, ver.dwMinor);
    ::SendMessageW(hList, CB_SETCURSEL, static_cast<WPARAM>(nPos), 0);
    ::SetFocus(hList);
    return FALSE;
}

bool CRebuildMbrDlg::CheckInput()
{
    for (const std::wstring& strKey : uim::RebuildMbrQuestions(m_pDisk))
        if (Message(GetObjectLang()->GetString(strKey.c_str()), MB_YESNO) != IDYES)
            return false;
    return true;
}

int CRebuildMbrDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pDisk)
        return 0;
    HWND hList = ::GetDlgItem(m_hWnd, IDC_REBUILDMBR_LIST);
    const LRESULT nSel = ::SendMessageW(hList, CB_GETCURSEL, 0, 0);
    if (nSel < 0)
        return 0;
    const auto nKind = static_cast<int32_t>(::SendMessageW(hList, CB_GETITEMDATA, static_cast<WPARAM>(nSel), 0));
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    const int nResult = pOperation->RebuildMBR(nDisk, nKind);
    if (nResult)
        rec = uim::MakeValueRecord(Opt_RebuildMBR, nDisk, 0, nKind);
    return nResult;
}
