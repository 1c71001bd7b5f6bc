#include "ui/attrdlg/serialdlg.h"

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "ui/attrdlg/attrlook.h"
#include "ui/controls/filteredit.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/serialtext.h"

IMPLEMENT_DYNAMIC(CChangeSerialNumberDlg, COpDialog)

CChangeSerialNumberDlg::CChangeSerialNumberDlg(CWnd* pParent)
    : COpDialog(AttrDialogLook(IDD_SERIAL_DLG, L"0088", L"0134", "serial.html", L"1745"), pParent)
{
}

int CChangeSerialNumberDlg::FieldBytes() const
{
    const FsRow* pRow = m_pPart ? FindFs(m_pPart->GetFileSystem()) : nullptr;
    return pRow ? pRow->serial.nWidth : 0;
}

BOOL CChangeSerialNumberDlg::InitControls()
{
    SetDlgItemText(IDC_SERIAL_TEXT, GetObjectLang()->GetString(L"0133").c_str());
    FitEdit(IDC_SERIAL_EDIT);
    HWND hEdit = ::GetDlgItem(m_hWnd, IDC_SERIAL_EDIT);
    ::SendMessageW(hEdit, EM_SETLIMITTEXT, 16, 0);
    ::SetWindowTextW(hEdit, uim::SerialToText(m_pPart ? m_pPart->GetSerialNumber() : 0).c_str());
    ::SetFocus(hEdit);
    ::SendMessageW(hEdit, EM_SETSEL, 0, -1);
    ::SendMessageW(hEdit, EM_SCROLLCARET, 0, 0);
    return FALSE;
}

bool CChangeSerialNumberDlg::CheckInput()
{
    if (!m_pPart)
        return true;
    const uim::SerialParse parse =
        uim::ParseSerialText(GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_SERIAL_EDIT)), FieldBytes());
    if (uim::DecideSerialChange(parse, m_pPart->GetSerialNumber()) == uim::SerialAct_Refuse) {
        Message(GetObjectLang()->GetString(L"0118"));
        HWND hEdit = ::GetDlgItem(m_hWnd, IDC_SERIAL_EDIT);
        ::SetFocus(hEdit);
        ::SendMessageW(hEdit, EM_SETSEL, 0, -1);
        return false;
    }
    return true;
}

int CChangeSerialNumberDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pPart || !m_pDisk)
        return 0;
    const uint64_t nCurrent = m_pPart->GetSerialNumber();
    const uim::SerialParse parse =
        uim::ParseSerialText(GetWindowTextOf(::GetDlgItem(m_hWnd, IDC_SERIAL_EDIT)), FieldBytes());
    // The current number closes the dialog with nothing queued.
    if (uim::DecideSerialChange(parse, nCurrent) != uim::SerialAct_Queue)
        return 0;
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    const int64_t nStart = m_pPart->GetStartSector();
    const int nResult = pOperation->ChangeSerial(nDisk, nStart, parse.nValue);
    if (nResult) {
        rec = uim::MakePendingRecord(Opt_ChangeSerial, nDisk, nStart);
        uim::PutI64(rec, uim::pendoff::kValue, static_cast<int64_t>(parse.nValue));
    }
    return nResult;
}

void CChangeSerialNumberDlg::PaintBody(CDC* pDC)
{
    DrawEditFrame(pDC, this, IDC_SERIAL_EDIT);
}
