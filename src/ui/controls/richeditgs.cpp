#include "ui/controls/richeditgs.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CRichEditCtrlGS, CRichEditCtrl)

BEGIN_MESSAGE_MAP(CRichEditCtrlGS, CRichEditCtrl)
END_MESSAGE_MAP()

void CRichEditCtrlGS::SetSelectionBlue()
{
    CHARFORMAT2W cf = {};
    cf.dwMask = CFM_COLOR;
    cf.dwEffects = 0;   // the automatic colour off
    cf.crTextColor = RGB(0, 0, 255);
    SetSelectionCharFormat(cf);
}

void CRichEditCtrlGS::SetDefaultSize()
{
    CHARFORMAT2W cf = {};
    cf.dwMask = CFM_SIZE;
    cf.yHeight = kTextTwips;
    SetDefaultCharFormat(cf);
}

void CRichEditCtrlGS::SetSelectionSize()
{
    CHARFORMAT2W cf = {};
    cf.dwMask = CFM_SIZE;
    cf.yHeight = kTextTwips;
    SetSelectionCharFormat(cf);
}

void CRichEditCtrlGS::ToggleSelectionBold()
{
    CHARFORMAT2W cf = {};
    GetSelectionCharFormat(cf);
    const bool bAlike = (cf.dwMask & CFM_BOLD) != 0;
    const bool bBold = (cf.dwEffects & CFE_BOLD) != 0;
    CHARFORMAT2W set = {};
    set.dwMask = CFM_BOLD;
    set.dwEffects = bAlike && bBold ? 0 : CFE_BOLD;
    SetSelectionCharFormat(set);
}

long CRichEditCtrlGS::StreamOutTo(RichStreamCookie& cookie, int nFormat)
{
    EDITSTREAM es = {};
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&cookie);
    es.pfnCallback = &CRichEditCtrlGS::StreamOutCallback;
    return StreamOut(nFormat, es);
}

long CRichEditCtrlGS::StreamInFrom(RichStreamCookie& cookie, int nFormat)
{
    EDITSTREAM es = {};
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&cookie);
    es.pfnCallback = &CRichEditCtrlGS::StreamInCallback;
    return StreamIn(nFormat, es);
}

DWORD CALLBACK CRichEditCtrlGS::StreamOutCallback(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb)
{
    auto* pCookie = reinterpret_cast<RichStreamCookie*>(dwCookie);
    *pcb = 0;
    if (!pCookie || cb < 0)
        return 1;
    if (pCookie->pBytes) {
        pCookie->pBytes->insert(pCookie->pBytes->end(), pbBuff, pbBuff + cb);
    } else if (pCookie->pString) {
        pCookie->pString->append(reinterpret_cast<const char*>(pbBuff), static_cast<size_t>(cb));
    } else if (pCookie->hFile != INVALID_HANDLE_VALUE) {
        // Appended to what the file holds.
        LARGE_INTEGER zero = {};
        DWORD dwWritten = 0;
        if (!::SetFilePointerEx(pCookie->hFile, zero, nullptr, FILE_END) ||
            !::WriteFile(pCookie->hFile, pbBuff, static_cast<DWORD>(cb), &dwWritten, nullptr) ||
            dwWritten != static_cast<DWORD>(cb))
            return 1;
    } else {
        return 1;
    }
    *pcb = cb;
    return 0;
}

DWORD CALLBACK CRichEditCtrlGS::StreamInCallback(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb)
{
    auto* pCookie = reinterpret_cast<RichStreamCookie*>(dwCookie);
    *pcb = 0;
    if (!pCookie || cb < 0)
        return 1;
    // A byte array and a string are read from memory, a file through its handle.
    const uint8_t* pData = nullptr;
    uint64_t nSize = 0;
    if (pCookie->pBytes) {
        pData = pCookie->pBytes->data();
        nSize = pCookie->pBytes->size();
    } else if (pCookie->pString) {
        pData = reinterpret_cast<const uint8_t*>(pCookie->pString->data());
        nSize = pCookie->pString->size();
    } else if (pCookie->hFile != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER li = {};
        if (!::GetFileSizeEx(pCookie->hFile, &li))
            return 1;
        nSize = static_cast<uint64_t>(li.QuadPart);
    } else {
        return 1;
    }
    const uint64_t nEnd = std::min(nSize, pCookie->nLimit);
    if (pCookie->nPos >= nEnd)
        return 0;   // nothing more: the stream ends
    DWORD dwTake = static_cast<DWORD>(std::min<uint64_t>(static_cast<uint64_t>(cb), nEnd - pCookie->nPos));
    if (pData) {
        std::memcpy(pbBuff, pData + pCookie->nPos, dwTake);
    } else {
        LARGE_INTEGER li = {};
        li.QuadPart = static_cast<LONGLONG>(pCookie->nPos);
        if (!::SetFilePointerEx(pCookie->hFile, li, nullptr, FILE_BEGIN) ||
            !::ReadFile(pCookie->hFile, pbBuff, dwTake, &dwTake, nullptr))
            return 1;
    }
    *pcb = static_cast<LONG>(dwTake);
    pCookie->nPos += dwTake;
    return 0;
}
