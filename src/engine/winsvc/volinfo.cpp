#include "engine/winsvc/volinfo.h"

#include <atomic>

#include "platform/device.h"

namespace {

#ifdef _WIN32
int SystemGetInfo(wchar_t chLetter, wchar_t* pszFsName, uint32_t nFsChars, wchar_t* pszLabel, uint32_t nLabelChars)
{
    if (PlatIsImageMode())
        return 0;
    const wchar_t szRoot[4] = {chLetter, L':', L'\\', 0};
    return GetVolumeInformationW(szRoot, pszLabel, nLabelChars, nullptr, nullptr, nullptr, pszFsName, nFsChars) ? 1
                                                                                                                : 0;
}

int SystemGetFree(wchar_t chLetter, uint32_t* pSecPerClus, uint32_t* pBytesPerSector, uint32_t* pFreeClusters,
                  uint32_t* pTotalClusters)
{
    if (PlatIsImageMode())
        return 0;
    const wchar_t szRoot[4] = {chLetter, L':', L'\\', 0};
    DWORD dwSpc = 0, dwBps = 0, dwFree = 0, dwTotal = 0;
    if (!GetDiskFreeSpaceW(szRoot, &dwSpc, &dwBps, &dwFree, &dwTotal))
        return 0;
    *pSecPerClus = dwSpc;
    *pBytesPerSector = dwBps;
    *pFreeClusters = dwFree;
    *pTotalClusters = dwTotal;
    return 1;
}
#else
int SystemGetInfo(wchar_t, wchar_t*, uint32_t, wchar_t*, uint32_t)
{
    return 0;
}

int SystemGetFree(wchar_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*)
{
    return 0;
}
#endif

const VolumeInfoQueries g_system = {&SystemGetInfo, &SystemGetFree};
std::atomic<const VolumeInfoQueries*> g_pQueries{&g_system};

} // namespace

const VolumeInfoQueries& GetVolumeInfoQueries()
{
    return *g_pQueries.load();
}

void SetVolumeInfoQueries(const VolumeInfoQueries* pQueries)
{
    g_pQueries.store(pQueries ? pQueries : &g_system);
}

int QueryVolumeFsName(wchar_t chLetter, wchar_t* pszFsName, uint32_t nChars)
{
    if (!pszFsName || nChars == 0)
        return 0;
    pszFsName[0] = 0;
    if (!IsQueryableLetter(chLetter))
        return 0;
    wchar_t szLabel[64] = {};
    if (!GetVolumeInfoQueries().pfnGetInfo(chLetter, pszFsName, nChars, szLabel, 64)) {
        pszFsName[0] = 0;
        return 0;
    }
    pszFsName[nChars - 1] = 0;
    return 1;
}

int QueryVolumeLabel(wchar_t chLetter, wchar_t* pszLabel, uint32_t nChars)
{
    if (!pszLabel || nChars == 0)
        return 0;
    pszLabel[0] = 0;
    if (!IsQueryableLetter(chLetter))
        return 0;
    wchar_t szFs[64] = {};
    if (!GetVolumeInfoQueries().pfnGetInfo(chLetter, szFs, 64, pszLabel, nChars)) {
        pszLabel[0] = 0;
        return 0;
    }
    pszLabel[nChars - 1] = 0;
    return 1;
}

int QueryVolumeFree(wchar_t chLetter, uint32_t* pSecPerClus, uint32_t* pFreeClusters, uint32_t* pTotalClusters)
{
    if (!IsQueryableLetter(chLetter))
        return 0;
    uint32_t nBps = 0;
    return GetVolumeInfoQueries().pfnGetFree(chLetter, pSecPerClus, &nBps, pFreeClusters, pTotalClusters);
}
