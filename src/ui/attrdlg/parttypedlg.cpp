#include "ui/attrdlg/parttypedlg.h"

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "ui/attrdlg/attrlook.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/typeidtable.h"

IMPLEMENT_DYNAMIC(CChangePartTypeDlg, COpDialog)

BEGIN_MESSAGE_MAP(CChangePartTypeDlg, COpDialog)
    ON_CBN_SELCHANGE(IDC_PARTTYPE_LIST, OnCbnSelchangeType)
END_MESSAGE_MAP()

CChangePartTypeDlg::CChangePartTypeDlg(CWnd* pParent)
    : COpDialog(AttrDialogLook(IDD_PARTTYPE_DLG, L"0085", L"0132", "typeid.html", L"1744"), pParent)
{
}

int32_t CChangePartTypeDlg::CurrentId() const
{
    return m_pPart ? (m_pPart->GetSystemId() & 0xFF) : 0;
}

int32_t CChangePartTypeDlg::ChosenId() const
{
    HWND hList = ::GetDlgItem(m_hWnd, IDC_PARTTYPE_LIST);
    const LRESULT nSel = ::SendMessageW(hList, CB_GETCURSEL, 0, 0);
    if (nSel < 0)
        return 0;
    return static_cast<int32_t>(::SendMessageW(hList, CB_GETITEMDATA, static_cast<WPARAM>(nSel), 0));
}

void CChangePartTypeDlg::UpdateOk()
{
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), uim::PartTypeOkEnabled(ChosenId(), CurrentId()) ? TRUE : FALSE);
}

BOOL CChangePartTypeDlg::InitControls()
{
    SetDlgItemText(IDC_PARTTYPE_CAPTION1, GetObjectLang()->GetString(L"0130").c_str());
    SetDlgItemText(IDC_PARTTYPE_CAPTION2, GetObjectLang()->GetString(L"0131").c_str());
    HWND hList = ::GetDlgItem(m_hWnd, IDC_PARTTYPE_LIST);
    for (const uim::PartTypeRow& row : uim::PartTypeRows()) {
        const LRESULT n = ::SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.pszText));
        if (n >= 0)
            ::SendMessageW(hList, CB_SETITEMDATA, static_cast<WPARAM>(n), row.nId);
    }
    const int nRow = uim::FindPartTypeRow(CurrentId());
    if (nRow >= 0)
        SetDlgItemText(IDC_PARTTYPE_CURRENT, uim::PartTypeRows()[static_cast<size_t>(nRow)].pszText);
    ::SendMessageW(hList, CB_SETCURSEL, static_cast<WPARAM>(nRow >= 0 ? nRow : 0), 0);
    UpdateOk();
    ::SetFocus(hList);
    return FALSE;
}

void CChangePartTypeDlg::OnCbnSelchangeType()
{
    UpdateOk();
}

int CChangePartTypeDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pPart || !m_pDisk)
        return 0;
    const int32_t nId = ChosenId();
    if (!uim::PartTypeOkEnabled(nId, CurrentId()))
        return 0;
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    const int64_t nStart = m_pPart->GetStartSector();
    const int nResult = pOperation->ChangePartType(nDisk, nStart, static_cast<uint8_t>(nId));
    if (nResult)
        rec = uim::MakeValueRecord(Opt_ChangePartType, nDisk, nStart, nId);
    return nResult;
}
