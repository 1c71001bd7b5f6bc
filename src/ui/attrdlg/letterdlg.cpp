#include "ui/attrdlg/letterdlg.h"

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/table/tables.h"
#include "ui/attrdlg/attrlook.h"
#include "uimodel/pendingrecord.h"

IMPLEMENT_DYNAMIC(CChangeLetterDlg, COpDialog)

int64_t GetVisiblePartStart(IPart* pPart)
{
    if (!pPart || !pPart->GetDisk())
        return -1;
    IPartTable* pTable = CreateObjectPartTable();
    if (!pTable)
        return -1;
    if (!pTable->OpenQueryTable(pPart->GetDisk()->GetDiskIndex())) {
        pTable->Release();
        return -1;
    }
    PartTableEntry e{};
    const bool bFound = pTable->ReadMbr(&e) != 0;
    pTable->CloseDisk();
    pTable->Release();
    if (bFound)
        return e.nLba;
    IPartMgr* pParts = pPart->GetPartManager();
    if (!pParts)
        return -1;
    int64_t nAny = -1;
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart()) {
        if (p->GetSystemId() == 0)
            continue;
        if (p->IsPrimary())
            return p->GetStartSector();
        if (nAny < 0)
            nAny = p->GetStartSector();
    }
    return nAny;
}

CChangeLetterDlg::CChangeLetterDlg(CWnd* pParent)
    : COpDialog(AttrDialogLook(IDD_LETTER_DLG, L"0124", L"0127", "letter.html", L"1738"), pParent)
{
}

BOOL CChangeLetterDlg::InitControls()
{
    ILang* pLang = GetObjectLang();
    SetDlgItemText(IDC_LETTER_CAPTION1, (pLang->GetString(L"0124") + L":").c_str());
    SetDlgItemText(IDC_LETTER_CAPTION2, pLang->GetString(L"0126").c_str());
    if (!m_pPart || !m_pDisk)
        return TRUE;
    if (m_pDisk->IsRemovable()) {
        const int64_t nShown = GetVisiblePartStart(m_pPart);
        if (nShown >= 0 && nShown != m_pPart->GetStartSector()) {
            Message(pLang->GetString(L"0128"));
            EndDialog(-1);
            return FALSE;
        }
    }
    m_chCurrent = m_pPart->GetDirveLetter();
    const wchar_t szCurrent[] = {m_chCurrent, L':', 0};
    SetDlgItemText(IDC_LETTER_CURRENT, szCurrent);
    uint32_t nUsed = 0;
    if (IManager* pMgr = m_pManager ? m_pManager : GetManager())
        if (IDiskMgr* pLast = pMgr->GetLast())
            nUsed = pLast->GetUsedLetters();
    m_choices = uim::BuildLetterChoices(nUsed, m_chCurrent, pLang->GetString(L"0129"));
    HWND hList = ::GetDlgItem(m_hWnd, IDC_LETTER_LIST);
    for (const std::wstring& s : m_choices.vecItems)
        ::SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    ::SendMessageW(hList, CB_SETCURSEL, static_cast<WPARAM>(m_choices.nSelected), 0);
    ::SetFocus(hList);
    return FALSE;
}

int CChangeLetterDlg::SendRequest(IOperation* pOperation, PendingOpRecord& rec)
{
    if (!m_pPart || !m_pDisk)
        return 0;
    const int nChosen = static_cast<int>(::SendMessageW(::GetDlgItem(m_hWnd, IDC_LETTER_LIST), CB_GETCURSEL, 0, 0));
    const std::optional<wchar_t> chLetter = uim::LetterToQueue(m_choices, nChosen, m_chCurrent);
    if (!chLetter)
        return 0;
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    const int64_t nStart = m_pPart->GetStartSector();
    const int nResult = pOperation->ChangeLetter(nDisk, nStart, *chLetter);
    if (nResult) {
        rec = uim::MakePendingRecord(Opt_ChangeLetter, nDisk, nStart);
        uim::PutU16(rec, uim::pendoff::kLetter, static_cast<uint16_t>(*chLetter));
    }
    return nResult;
}
