#include "platform/livetree.h"

#include <atomic>
#include <cstdint>
#include <cwctype>
#include <vector>

#include "platform/hive.h"
#include "platform/image/imagestate.h"
#include "platform/image/imagesystem.h"
#include "platform/ntspace.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"
#include "platform/volfiles.h"

// The live registry of the system (real disks only); one per build.
LONG PlatSystemSaveTree(const std::wstring& strKeyBelowHklm, const std::wstring& strPath);

namespace {

bool SameKeyName(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return i == a.size() && b[i] == 0;
}

// Copies one file of the volume-file seam to another, a block at a time; false with
// the reason in *pErr.
bool LiveTreeSeamCopy(const std::wstring& strFrom, const std::wstring& strTo, LONG* pErr)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    PlatVolFile hFrom = pFiles->OpenRead(strFrom);
    if (!hFrom) {
        *pErr = static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        return false;
    }
    uint64_t nSize = 0;
    PlatVolFile hTo = nullptr;
    bool bOk = pFiles->GetSize(hFrom, &nSize);
    if (bOk) {
        hTo = pFiles->OpenWrite(strTo);
        bOk = hTo != nullptr;
    }
    std::vector<uint8_t> buf(1u << 20);
    for (uint64_t nAt = 0; bOk && nAt < nSize;) {
        const DWORD nBlock = static_cast<DWORD>(nSize - nAt < buf.size() ? nSize - nAt : buf.size());
        DWORD nRead = 0;
        DWORD nWritten = 0;
        bOk = pFiles->ReadAt(hFrom, nAt, buf.data(), nBlock, &nRead) && nRead == nBlock &&
              pFiles->WriteAt(hTo, nAt, buf.data(), nBlock, &nWritten) && nWritten == nBlock;
        nAt += nBlock;
    }
    if (hTo)
        bOk = pFiles->Flush(hTo) && bOk;
    if (hTo)
        pFiles->Close(hTo);
    pFiles->Close(hFrom);
    if (!bOk) {
        pFiles->DeleteFile(strTo);
        *pErr = static_cast<LONG>(ERROR_CANTWRITE);
    }
    return bOk;
}

// The trees of the running Windows that image mode puts on the image disks:
// the SYSTEM hive file of its Windows folder and the store of its boot files
// (the boot manager loads "\EFI\Microsoft\Boot\BCD" on UEFI, "\Boot\BCD"
// otherwise). Their volumes are no host's: their files are reached through
// the volume-file seam while the caller holds them open (the engine's
// running-Windows files), and strPath too is a path of the seam.
LONG SaveImageWindowsTree(const ImageSystemOption& option, const std::wstring& strKey, const std::wstring& strPath)
{
    if (PlatGetVolFiles() == PlatGetHostVolFiles())
        return static_cast<LONG>(ERROR_PATH_NOT_FOUND);
    std::wstring strFolder;
    if (!PlatGetNtSpace()->GetWindowsFolder(&strFolder) || strFolder.empty())
        return static_cast<LONG>(ERROR_PATH_NOT_FOUND);
    if (strFolder.back() == L'\\')
        strFolder.pop_back();
    std::vector<std::wstring> vecSources;
    if (SameKeyName(strKey, L"SYSTEM")) {
        vecSources.push_back(strFolder + L"\\System32\\config\\SYSTEM");
    } else if (SameKeyName(strKey, L"BCD00000000")) {
        const std::wstring strRoot = option.bBootApart ? kImageBootFilesRoot : kImageWindowsFilesRoot;
        vecSources.push_back(strRoot + L"\\EFI\\Microsoft\\Boot\\BCD");
        vecSources.push_back(strRoot + L"\\Boot\\BCD");
    }
    LONG nErr = static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    for (const std::wstring& strSource : vecSources) {
        DWORD dwAttributes = 0;
        if (!PlatGetVolFiles()->GetAttributes(strSource, &dwAttributes) || (dwAttributes & PLAT_ATTR_DIRECTORY))
            continue;
        return LiveTreeSeamCopy(strSource, strPath, &nErr) ? static_cast<LONG>(ERROR_SUCCESS) : nErr;
    }
    return nErr;
}

class CPlatLiveTrees final : public IPlatLiveTrees {
public:
    LONG SaveTree(const std::wstring& strKey, const std::wstring& strPath) override
    {
        if (!ImageModeActive())
            return PlatSystemSaveTree(strKey, strPath);
        ImageSystemOption option;
        if (PlatGetImageSystem(&option))
            return SaveImageWindowsTree(option, strKey, strPath);
        if (!SameKeyName(strKey, L"SYSTEM"))
            return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        std::wstring strFolder;
        if (!PlatGetNtSpace()->GetWindowsFolder(&strFolder) || strFolder.empty())
            return static_cast<LONG>(ERROR_PATH_NOT_FOUND);
#ifdef _WIN32
        const std::wstring strHive = strFolder + L"\\System32\\config\\SYSTEM";
#else
        const std::wstring strHive = strFolder + L"/System32/config/SYSTEM";
#endif
        if (!PlatPathExists(strHive))
            return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        if (!PlatCopyFile(strHive, strPath, false)) {
            const DWORD dwErr = PlatGetLastError();
            return static_cast<LONG>(dwErr ? dwErr : ERROR_CANTWRITE);
        }
        return static_cast<LONG>(ERROR_SUCCESS);
    }
};

std::atomic<IPlatLiveTrees*> g_pLiveTreeReplacement {nullptr};

}  // namespace

IPlatLiveTrees* PlatGetLiveTrees()
{
    if (IPlatLiveTrees* p = g_pLiveTreeReplacement.load(std::memory_order_acquire))
        return p;
    static CPlatLiveTrees s_trees;
    return &s_trees;
}

IPlatLiveTrees* PlatSetLiveTrees(IPlatLiveTrees* pTrees)
{
    return g_pLiveTreeReplacement.exchange(pTrees, std::memory_order_acq_rel);
}
