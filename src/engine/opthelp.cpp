#include "opthelp.h"

#include "logfile.h"
#include "operation.h"
#include "platform/ntspace.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"
#include "progress.h"

void LogCheckFailure(const char* pszExpression, uint32_t nValue, const char* pszLocation)
{
    GetObjectLog()->Write("%s return code: 0x%08X, %s.", pszExpression ? pszExpression : "",
                          static_cast<unsigned>(nValue), pszLocation ? pszLocation : "");
}

uint16_t Fat32ClusterSectors(uint64_t nTotalSectors)
{
    if (nTotalSectors >= 4294967295ull)
        return 128;
    if (nTotalSectors >= 67108864ull)
        return 64;
    if (nTotalSectors >= 33554432ull)
        return 32;
    if (nTotalSectors >= 16777216ull)
        return 16;
    return 2;
}

int WindowsFolderHasFile(const wchar_t* pszName)
{
    std::wstring strFolder;
    if (!pszName || !PlatGetNtSpace()->GetWindowsFolder(&strFolder) || strFolder.empty())
        return 0;
    if (strFolder.back() != L'\\' && strFolder.back() != L'/')
        strFolder += PLAT_PATH_SEP_W;
    return PlatPathExists(strFolder + pszName) ? 1 : 0;
}

void SetProgressSizeText(uint32_t nBytesPerSector, uint64_t nTotalSectors, uint64_t nDoneSectors,
                         IProgress* pProgress, int nPass)
{
    if (!pProgress)
        return;
    wchar_t szDone[64];
    wchar_t szTotal[64];
    SizeToText(szDone, static_cast<int64_t>(nDoneSectors * nBytesPerSector));
    SizeToText(szTotal, static_cast<int64_t>(nTotalSectors * nBytesPerSector));
    std::wstring str;
    if (nPass == 0)
        str = FormatCheckedKey(L"0032", "ss", L"%s of %s", static_cast<const wchar_t*>(szDone), static_cast<const wchar_t*>(szTotal));
    else
        str = FormatCheckedKey(L"0033", "dss", L"Pass %d: %s of %s", nPass, static_cast<const wchar_t*>(szDone),
                               static_cast<const wchar_t*>(szTotal));
    if (str.size() > 1023)
        str.resize(1023);
    pProgress->SetStatusText(str.c_str());
}
