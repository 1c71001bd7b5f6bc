#include "afx/afxdtctl.h"

#include <commctrl.h>

void CDateTimeCtrl::InitClass()
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_DATE_CLASSES};
    ::InitCommonControlsEx(&icc);
}

BOOL CDateTimeCtrl::GetTime(SYSTEMTIME* pTime) const
{
    return ::SendMessageW(m_hWnd, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(pTime)) == GDT_VALID;
}

BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME& time)
{
    return ::SendMessageW(m_hWnd, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time)) != 0;
}

BOOL CDateTimeCtrl::GetTime(int64_t* pllTime) const
{
    SYSTEMTIME local{}, utc{};
    if (!GetTime(&local) || !::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc))
        return FALSE;
    FILETIME ft{};
    if (!::SystemTimeToFileTime(&utc, &ft))
        return FALSE;
    const uint64_t n = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // 100-ns units since 1601 to seconds since 1970.
    *pllTime = static_cast<int64_t>(n / 10000000ull) - 11644473600ll;
    return TRUE;
}
