#include "services/accessor.h"

#include <cstdio>
#include <cwchar>

#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "platform/window.h"

IManager* GetCachedManager()
{
    return GetManager();
}

IOperation* GetCachedOperation()
{
    return GetOperation();
}

const wchar_t* FormatSize(int64_t nBytes)
{
    // Per thread: the disk views format on the UI thread, but a worker that
    // logs a size must not overwrite the text a dialog is about to show.
    thread_local wchar_t s_szText[256];
    // The unit is chosen on the integer, the value divided as a float, so a
    // count just below a gigabyte reads "1024.00MB".
    const float fBytes = static_cast<float>(nBytes);
    const wchar_t* pszUnit;
    float fValue;
    if (nBytes >= (int64_t(1) << 40)) {
        fValue = fBytes / static_cast<float>(int64_t(1) << 40);
        pszUnit = L"TB";
    } else if (nBytes >= (int64_t(1) << 30)) {
        fValue = fBytes / static_cast<float>(int64_t(1) << 30);
        pszUnit = L"GB";
    } else if (nBytes < (int64_t(1) << 20)) {
        fValue = fBytes / 1024.0f;
        pszUnit = L"KB";
    } else {
        fValue = fBytes / static_cast<float>(int64_t(1) << 20);
        pszUnit = L"MB";
    }
    std::swprintf(s_szText, sizeof(s_szText) / sizeof(s_szText[0]), L"%.2f%ls", static_cast<double>(fValue), pszUnit);
    return s_szText;
}

BOOL GetFileSystemName(wchar_t* pszBuffer, size_t nCapacity, int32_t nFileSystem)
{
    // The lists' own key where the row has one, else the row's fixed name.
    std::wstring strName;
    if (const FsRow* pRow = FindFs(nFileSystem)) {
        if (pRow->pszListNameKey)
            strName = GetObjectLang()->GetString(pRow->pszListNameKey);
        else if (pRow->pszName)
            strName = pRow->pszName;
    }
    // A language text longer than the working buffer of 128 characters is cut there.
    if (strName.size() > 127)
        strName.resize(127);
    if (!pszBuffer || strName.size() >= nCapacity)
        return FALSE;
    std::wmemcpy(pszBuffer, strName.c_str(), strName.size() + 1);
    return TRUE;
}

LRESULT ManagerScanCallback(LoadNotice* pNotice)
{
    if (!pNotice || !pNotice->pData)
        return 0;
    return PlatSendMessage(static_cast<HWND>(pNotice->pData), kMsgLoadNotice, reinterpret_cast<WPARAM>(pNotice), 0);
}

void ManagerScanNotify(LoadNotice* pNotice)
{
    ManagerScanCallback(pNotice);
}

BOOL IsPosAfterLinuxPart(IDisk* pDisk, int64_t nSector)
{
    IPartMgr* pPartMgr = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pPartMgr)
        return TRUE;
    bool bSwap = false;
    for (IPart* p = pPartMgr->GetFirstPart(); p; p = pPartMgr->GetNextPart()) {
        if (p->GetSystemId() == 0x82)
            bSwap = true;
    }
    if (!bSwap)
        return TRUE;
    for (IPart* p = pPartMgr->GetFirstPart(); p; p = pPartMgr->GetNextPart()) {
        if (FsIsExt(p->GetFileSystem()))
            return nSector >= p->GetStartSector() ? TRUE : FALSE;
    }
    return TRUE;
}

// The application's names for the snapshot lookups of the engine.
IDisk* FindDiskByIndex(IDiskMgr* pSnapshot, int32_t nDiskIndex)
{
    return FindDisk(pSnapshot, nDiskIndex);
}

IPartMgr* GetPartMgrByDiskIndex(IDiskMgr* pSnapshot, int32_t nDiskIndex)
{
    return FindPartMgr(pSnapshot, nDiskIndex);
}

IPart* FindPartByStart(IPartMgr* pPartMgr, int64_t nStartSector)
{
    return FindPartInMgr(pPartMgr, nStartSector);
}

IPart* FindPartByDiskAndStart(IDiskMgr* pSnapshot, int32_t nDiskIndex, int64_t nStartSector)
{
    return FindPart(pSnapshot, nDiskIndex, nStartSector);
}

int64_t GetPartStartByIndex(int32_t nDiskIndex, int32_t nNumber)
{
    IManager* pMgr = GetCachedManager();
    IDiskMgr* pLast = pMgr ? pMgr->GetLast() : nullptr;
    IDisk* pDisk = pLast ? pLast->GetDisk(nDiskIndex) : nullptr;
    IPartMgr* pPartMgr = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pPartMgr)
        return 0;
    for (IPart* p = pPartMgr->GetFirstPart(); p; p = pPartMgr->GetNextPart()) {
        if (p->GetIndex() == nNumber)
            return p->GetStartSector();
    }
    return 0;
}
