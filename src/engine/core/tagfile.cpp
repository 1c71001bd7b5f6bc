#include "engine/core/tagfile.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <vector>

#include "ondisk/lebytes.h"
#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "platform/device.h"
#include "engine/winsvc/vol.h"

namespace {

const wchar_t* const TAG_FILE_NAME = tagfile::kFileName;

#ifdef _WIN32
int SystemSetHidden(const wchar_t* pszPath, int bHidden)
{
    if (PlatIsImageMode())
        return 0;
    return SetFileAttributesW(pszPath, bHidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL) ? 1 : 0;
}

int SystemExists(const wchar_t* pszPath)
{
    if (PlatIsImageMode())
        return 0;
    return GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

TagWriteResult SystemWrite(const wchar_t* pszPath, const uint8_t* pData, uint32_t nBytes)
{
    if (PlatIsImageMode())
        return TagCreateFailed;
    HANDLE h = CreateFileW(pszPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return TagCreateFailed;
    DWORD dwWritten = 0;
    const BOOL bOk = WriteFile(h, pData, nBytes, &dwWritten, nullptr);
    CloseHandle(h);
    return bOk && dwWritten == nBytes ? TagWritten : TagWriteFailed;
}

int SystemRead(const wchar_t* pszPath, uint8_t* pData, uint32_t nBytes, uint32_t* pRead)
{
    *pRead = 0;
    if (PlatIsImageMode())
        return 0;
    HANDLE h = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    DWORD dwRead = 0;
    if (ReadFile(h, pData, nBytes, &dwRead, nullptr))
        *pRead = dwRead;
    CloseHandle(h);
    return 1;
}
#else
int SystemSetHidden(const wchar_t*, int)
{
    return 0;
}

int SystemExists(const wchar_t*)
{
    return 0;
}

TagWriteResult SystemWrite(const wchar_t*, const uint8_t*, uint32_t)
{
    return TagCreateFailed;
}

int SystemRead(const wchar_t*, uint8_t*, uint32_t, uint32_t* pRead)
{
    *pRead = 0;
    return 0;
}
#endif

const TagFileIo g_system = {&SystemSetHidden, &SystemExists, &SystemWrite, &SystemRead};
std::atomic<const TagFileIo*> g_pIo{&g_system};

const TagFileIo& Io()
{
    return *g_pIo.load();
}

bool AllZero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

void FillRecord(IPart* pPart, uint8_t* pRecord)
{
    IDisk* pDisk = pPart->GetDisk();
    if (!pDisk)
        return;
    if (pDisk->IsGpt()) {
        pRecord[tagfile::kStyle] = tagfile::kStyleGpt;
        const uint8_t* pGuid = pPart->GetGptEntry()->uniqueGuid;
        if (AllZero(pGuid, 16)) {
            std::unique_lock<std::recursive_mutex> lock = LockObjectGpt();
            IGptPartTable* pGpt = GetObjectGpt();
            const GptEntry* pEntry = pGpt->Init(pDisk->GetDiskIndex()) ? pGpt->FindEntry(pPart->GetStartSector())
                                                                        : nullptr;
            if (pEntry)
                std::memcpy(pRecord + tagfile::kGuid, pEntry->uniqueGuid, 16);
            return;
        }
        std::memcpy(pRecord + tagfile::kGuid, pGuid, 16);
        return;
    }
    if (pDisk->IsDynamic())
        return;
    pRecord[tagfile::kStyle] = tagfile::kStyleMbr;
    PutLe32(pRecord + tagfile::kSignature, pDisk->GetDiskSignature());
    PutLe64(pRecord + tagfile::kStart, static_cast<uint64_t>(pPart->GetStartSector()));
}

// Whether a part is the partition a record names. A zero record names none:
// it would otherwise name a whole-disk volume at sector 0 of a disk without
// a signature.
bool Matches(IPart* pPart, const uint8_t* pRecord)
{
    IDisk* pDisk = pPart->GetDisk();
    if (!pDisk || AllZero(pRecord, tagfile::kRecordBytes))
        return false;
    const uint8_t nStyle = pDisk->IsGpt() ? tagfile::kStyleGpt : tagfile::kStyleMbr;
    if (pRecord[tagfile::kStyle] != nStyle)
        return false;
    if (nStyle == tagfile::kStyleGpt)
        return std::memcmp(pPart->GetGptEntry()->uniqueGuid, pRecord + tagfile::kGuid, 16) == 0;
    return pDisk->GetDiskSignature() == GetLe32(pRecord + tagfile::kSignature) &&
           static_cast<uint64_t>(pPart->GetStartSector()) == GetLe64(pRecord + tagfile::kStart);
}

template <typename Fn>
void ForEachPart(IDiskMgr* pDiskMgr, Fn fn)
{
    for (IDisk* pDisk = pDiskMgr->GetFirstDisk(); pDisk; pDisk = pDiskMgr->GetNextDisk()) {
        IPartMgr* pPartMgr = pDisk->GetPartMgr();
        if (!pPartMgr)
            continue;
        for (IPart* pPart = pPartMgr->GetFirstPart(); pPart; pPart = pPartMgr->GetNextPart())
            if (!fn(pDisk, pPart))
                return;
    }
}

bool CarriesTagFile(int32_t nFileSystem)
{
    return FsIsWindows(nFileSystem);
}

} // namespace

void SetTagFileIo(const TagFileIo* pIo)
{
    g_pIo.store(pIo ? pIo : &g_system);
}

void BuildTagFile(IDiskMgr* pDiskMgr, uint8_t* pOut, IPart** ppBoot)
{
    std::memset(pOut, 0, tagfile::kFileBytes);
    IPart* pSystem = nullptr;
    IPart* pBoot = nullptr;
    if (pDiskMgr) {
        ForEachPart(pDiskMgr, [&](IDisk*, IPart* pPart) {
            if (pPart->IsSystem())
                pSystem = pPart;
            if (pPart->IsBoot())
                pBoot = pPart;
            return true;
        });
    }
    if (pSystem)
        FillRecord(pSystem, pOut + tagfile::kSystemRecord);
    if (pBoot)
        FillRecord(pBoot, pOut + tagfile::kBootRecord);
    if (ppBoot)
        *ppBoot = pBoot;
}

bool TagFileNamesBootPart(const uint8_t* pTag, IPart* pPart)
{
    return pTag && pPart && Matches(pPart, pTag + tagfile::kBootRecord);
}

int WriteTagFile(IDiskMgr* pDiskMgr)
{
    uint8_t tag[tagfile::kFileBytes];
    IPart* pBoot = nullptr;
    BuildTagFile(pDiskMgr, tag, &pBoot);
    if (!pBoot)
        return 1;
    wchar_t szPath[MAX_PATH];
    std::swprintf(szPath, MAX_PATH, L"%lc:\\%ls", static_cast<wint_t>(pBoot->GetDirveLetter()), TAG_FILE_NAME);
    Io().pfnSetHidden(szPath, 0);
    switch (Io().pfnWrite(szPath, tag, tagfile::kFileBytes)) {
    case TagWritten:
        break;
    case TagCreateFailed:
        GetObjectLog()->Write("%s: Crate file failed.", ZX_LOC);
        return 0;
    case TagWriteFailed:
        GetObjectLog()->Write("%s: Write file failed.", ZX_LOC);
        return 0;
    }
    Io().pfnSetHidden(szPath, 1);
    return 1;
}

void ApplyTagFile(IDiskMgr* pDiskMgr, const uint8_t* pTag)
{
    if (!pDiskMgr || !pTag)
        return;
    std::vector<IPart*> vecFlagged;
    ForEachPart(pDiskMgr, [&](IDisk*, IPart* pPart) {
        if (pPart->IsSystem() || pPart->IsBoot())
            vecFlagged.push_back(pPart);
        return true;
    });
    IPart* pSystem = nullptr;
    IPart* pBoot = nullptr;
    ForEachPart(pDiskMgr, [&](IDisk*, IPart* pPart) {
        pPart->SetBoot(0);
        pPart->SetSystem(0);
        const int32_t nFs = pPart->GetFileSystem();
        if (FsIsFree(nFs) || FsIsBlank(nFs) || FsIsUnknown(nFs))
            return true;
        if (Matches(pPart, pTag + tagfile::kSystemRecord)) {
            pPart->SetSystem(1);
            pSystem = pPart;
        }
        if (Matches(pPart, pTag + tagfile::kBootRecord)) {
            pPart->SetBoot(1);
            pBoot = pPart;
        }
        return true;
    });
    if (!pSystem || !pBoot)
        return;
    for (IPart* pPart : vecFlagged) {
        pPart->SetSystem(0);
        pPart->SetBoot(0);
    }
    pSystem->SetActiveFlag(1);
    pSystem->SetSystem(1);
    pBoot->SetBoot(1);
}

int ReadTagFile(IDiskMgr* pDiskMgr)
{
    if (!pDiskMgr)
        return 0;
    uint8_t tag[tagfile::kFileBytes];
    std::memset(tag, 0, sizeof(tag));
    bool bFound = false;
    ForEachPart(pDiskMgr, [&](IDisk* pDisk, IPart* pPart) {
        if (!CarriesTagFile(pPart->GetFileSystem()))
            return true;
        wchar_t szGuid[128] = {};
        if (!GetObjectVol()->GetVolumeGuid(szGuid, 128, static_cast<uint32_t>(pDisk->GetDiskIndex()),
                                           pPart->GetStartSector()))
            return true;
        szGuid[127] = 0;
        wchar_t szPath[MAX_PATH];
        std::swprintf(szPath, MAX_PATH, L"\\\\?\\Volume%ls\\%ls", szGuid, TAG_FILE_NAME);
        Io().pfnSetHidden(szPath, 0);
        if (Io().pfnExists(szPath)) {
            uint32_t nRead = 0;
            const int bOpened = Io().pfnRead(szPath, tag, tagfile::kFileBytes, &nRead);
            if (!bOpened)
                GetObjectLog()->Write("%s: Open config file failed.", ZX_LOC);
            if (!bOpened || nRead < tagfile::kFileBytes)
                GetObjectLog()->Write("%s: The config file dirty.", ZX_LOC);
            bFound = true;
        }
        Io().pfnSetHidden(szPath, 1);
        return !bFound;
    });
    if (!bFound) {
        GetObjectLog()->Write("%s: Not find tag file.", ZX_LOC);
        return 0;
    }
    ApplyTagFile(pDiskMgr, tag);
    return 1;
}
