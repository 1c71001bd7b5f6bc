// The namespace of image mode: a Windows 10 installed on C: (a volume of the
// host, on none of the image disks) with the image disks attached. The image
// disks have their disk objects and device numbers, so the disk driver's
// names resolve, but no partition of theirs is a mounted volume - unless
// ZELTRIX_SYSTEM puts the running Windows on them (imagesystem.h): then its
// partitions are the volumes C: and the boot files' one, which refuse to lock;
// and ZELTRIX_LETTERS gives partitions letters of their own (volumes that
// lock as any other).
#include <cwctype>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "platform/image/imagestate.h"
#include "platform/image/imagesystem.h"
#include "platform/ntspace_mem.h"
#include "platform/osenv.h"
#include "platform/textconv.h"

namespace {

// "\Device\HarddiskN" followed by exactly pszRest (ignoring case) -> N.
// Asked twice for each of the 256 disk numbers a start-up scan probes: the
// name is read in place.
bool ParseDiskName(std::wstring_view strName, const wchar_t* pszRest, uint32_t* pDisk)
{
    static constexpr wchar_t kPrefix[] = L"\\device\\harddisk";
    constexpr size_t nPrefix = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
    if (strName.size() <= nPrefix)
        return false;
    for (size_t i = 0; i < nPrefix; ++i)
        if (PlatFoldNameChar(strName[i]) != kPrefix[i])
            return false;
    size_t i = nPrefix;
    uint32_t n = 0;
    size_t nDigits = 0;
    for (; i < strName.size() && iswdigit(strName[i]) && nDigits < 4; ++i, ++nDigits)
        n = n * 10 + static_cast<uint32_t>(strName[i] - L'0');
    if (nDigits == 0)
        return false;
    for (; i < strName.size(); ++i, ++pszRest)
        if (*pszRest == 0 || PlatFoldNameChar(strName[i]) != PlatFoldNameChar(*pszRest))
            return false;
    if (*pszRest != 0)
        return false;
    *pDisk = n;
    return true;
}

const wchar_t* const kHostWindowsVolume = L"\\Device\\HarddiskVolume1";
const wchar_t* const kWindowsVolumeGuid = L"{6a1e0c4f-0000-0000-0000-200000000000}";
const wchar_t* const kBootVolumeGuid = L"{6a1e0c4f-0000-0000-0000-300000000000}";

std::wstring PartitionLinkName(const ImagePartRef& ref)
{
    return L"\\Device\\Harddisk" + std::to_wstring(ref.nDisk) + L"\\Partition" + std::to_wstring(ref.nPartition);
}

bool SameDeviceName(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    // From the end: the volume devices differ only in their numbers, and a
    // scan holds each of 128 volume names against all of them.
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i] && PlatFoldNameChar(a[i]) != PlatFoldNameChar(b[i]))
            return false;
    return true;
}

bool SamePartRef(const ImagePartRef& a, const ImagePartRef& b)
{
    return a.nDisk == b.nDisk && a.nPartition == b.nPartition;
}


class CImageNtSpace final : public CMemNtSpace {
public:
    CImageNtSpace()
    {
        m_bImageDisks = true;
        m_bMountManager = false;
        AddDirectory(L"\\GLOBAL??");
        AddDevice(kHostWindowsVolume);
        SetLetter(L'C', kHostWindowsVolume);
        SetVolumeGuid(kHostWindowsVolume, L"{6a1e0c4f-0000-0000-0000-100000000000}");
        // The running Windows' volumes when it lies on the image disks. A
        // running system's volumes are held open: locks and dismounts fail.
        for (const wchar_t* pszDevice : {kImageWindowsVolume, kImageBootVolume}) {
            Volume& vol = AddVolume(pszDevice, 0, 0, 0);
            vol.nLockRefusals = -1;
            vol.nDismountRefusals = -1;
        }
        // The volumes of image partitions given letters (ZELTRIX_LETTERS).
        for (wchar_t ch = L'D'; ch <= L'Z'; ++ch)
            AddVolume(ImageLetterVolumeDevice(ch), 0, 0, 0);
        AddFile(L"C:\\Windows\\System32\\ntdll.dll");
        SetRegString(L"Software\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuildNumber", L"19045");
        SetRegString(L"Software\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName", L"Windows 10 Pro");
        SetRegString(L"System\\CurrentControlSet\\Control", L"SystemStartOptions", L" NOEXECUTE=OPTIN");
        SetRegString(L"System\\Setup", L"SystemPartition", kHostWindowsVolume);
    }

    // The major version is the one image mode reports everywhere (a test may
    // choose it, PlatSetOsMajorVersionForTest).
    PlatNtVersionResult GetNtVersionNumbers(DWORD* pMajor, DWORD* pMinor, DWORD* pBuild) override
    {
        PlatNtVersionResult result = CMemNtSpace::GetNtVersionNumbers(pMajor, pMinor, pBuild);
        if (result == PlatNtVersion_Ok)
            *pMajor = ImageOsMajorVersion();
        return result;
    }

    // The running Windows' folder: "C:\Windows" of the fixed system or of
    // the image partition ZELTRIX_SYSTEM names; without that, a folder of the
    // host that ZELTRIX_WINDOWS names, so that what the program leaves in its
    // Windows folder (the hand-off file, the SYSTEM hive under
    // System32\config) can be made and judged by the tests.
    bool GetWindowsFolder(std::wstring* pPath) override
    {
        ImageSystemOption option;
        std::wstring strFolder;
        if (!PlatGetImageSystem(&option) && ImageReadEnvironment(L"ZELTRIX_WINDOWS", &strFolder) &&
            !strFolder.empty()) {
            *pPath = strFolder;
            return true;
        }
        return CMemNtSpace::GetWindowsFolder(pPath);
    }

    // Every way in to a name first brings the running Windows' objects in
    // line with the option in force.
    LONG OpenSymbolicLink(const wchar_t* pszName, HANDLE* phLink) override
    {
        SyncRunningWindows();
        // What the object directory answers for a disk number without a
        // disk, told without looking: a start-up scan asks it of nearly
        // every one of the 256 numbers it probes.
        if (NoSuchDisk(pszName, L"\\Partition0"))
            return PLAT_STATUS_OBJECT_PATH_NOT_FOUND;
        return CMemNtSpace::OpenSymbolicLink(pszName, phLink);
    }
    LONG OpenDirectory(const wchar_t* pszName, HANDLE* phDirectory) override
    {
        SyncRunningWindows();
        if (NoSuchDisk(pszName, L""))
            return PLAT_STATUS_OBJECT_NAME_NOT_FOUND;
        return CMemNtSpace::OpenDirectory(pszName, phDirectory);
    }
    LONG OpenFileNt(const wchar_t* pszName, DWORD dwAccess, HANDLE* phFile) override
    {
        SyncRunningWindows();
        if (pszName && !PlaceOwnVolume(pszName))
            return PLAT_STATUS_OBJECT_NAME_NOT_FOUND;
        return CMemNtSpace::OpenFileNt(pszName, dwAccess, phFile);
    }
    HANDLE OpenDosDevice(const wchar_t* pszPath, DWORD dwAccess) override
    {
        SyncRunningWindows();
        const std::wstring strPath = pszPath ? pszPath : L"";
        if (strPath.size() == 6 && strPath.compare(0, 4, L"\\\\.\\") == 0 && iswalpha(strPath[4]) &&
            strPath[5] == L':' &&
            !PlaceOwnVolume(LinkTarget(m_strDosDirectory + L"\\" + std::wstring(1, strPath[4]) + L":"))) {
            PlatSetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        return CMemNtSpace::OpenDosDevice(pszPath, dwAccess);
    }
    BOOL QueryVolumeName(const wchar_t* pszMountPoint, wchar_t* pszVolume, DWORD nCapacity) override
    {
        SyncRunningWindows();
        return CMemNtSpace::QueryVolumeName(pszMountPoint, pszVolume, nCapacity);
    }
    LONG RegOpen(const wchar_t* pszPath, bool b64BitView, PlatRegKey* phKey) override
    {
        SyncRunningWindows();
        SyncStartOptions();
        return CMemNtSpace::RegOpen(pszPath, b64BitView, phKey);
    }

    // The host's mount points are not ours to change.
    BOOL SetMountPoint(const wchar_t* pszMountPoint, const wchar_t* pszVolume) override
    {
        PlatSetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    BOOL DeleteMountPoint(const wchar_t* pszMountPoint) override
    {
        PlatSetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }

private:
    // Image mode is started inside WinPE when the host says so as WinPE
    // does: the key "MiniNT" below HKLM\SYSTEM\CurrentControlSet\Control.
    // The start options then read as those of a WinPE started from its
    // image file.
    void SyncStartOptions()
    {
        std::wstring strIgnored;
        const bool bWinPE =
            PlatGetOsEnv()->ReadMachineString(L"SYSTEM\\CurrentControlSet\\Control\\MiniNT", L"", &strIgnored) >= 0;
        SetRegString(L"System\\CurrentControlSet\\Control", L"SystemStartOptions",
                     bWinPE ? L" MININT RDPATH=X:\\SOURCES\\BOOT.WIM NOEXECUTE=OPTIN" : L" NOEXECUTE=OPTIN");
    }

    // C:, the system partition's name and the partitions' links as the
    // option in force says; nothing changes while the option stays the same.
    void SyncRunningWindows()
    {
        // Asked at every way in to a name, several times for each disk
        // number a scan probes: inside a scan, once for its settings.
        const uint64_t nStamp = ImageSettingsStamp();
        if (nStamp != 0) {
            std::lock_guard<std::mutex> lock(m_syncMutex);
            if (m_bSynced && m_nSyncedStamp == nStamp)
                return;
        }
        ImageSystemOption option;
        const bool bOn = PlatGetImageSystem(&option);
        const std::vector<ImageLetter> vecLetters = PlatGetImageLetters();
        std::lock_guard<std::mutex> lock(m_syncMutex);
        if (m_bSynced && bOn == m_bSyncedOn &&
            (!bOn || (SamePartRef(option.windows, m_synced.windows) && SamePartRef(option.boot, m_synced.boot))) &&
            SameLetters(vecLetters, m_vecSyncedLetters)) {
            m_nSyncedStamp = nStamp;
            return;
        }
        for (const std::wstring& strLink : m_vecPartitionLinks)
            RemoveObject(strLink);
        m_vecPartitionLinks.clear();
        if (bOn) {
            m_vecPartitionLinks.push_back(PartitionLinkName(option.windows));
            AddLink(m_vecPartitionLinks.back(), kImageWindowsVolume);
            m_vecPartitionLinks.push_back(m_strDosDirectory + L"\\Volume" + kWindowsVolumeGuid);
            AddLink(m_vecPartitionLinks.back(), kImageWindowsVolume);
            if (option.bBootApart) {
                m_vecPartitionLinks.push_back(PartitionLinkName(option.boot));
                AddLink(m_vecPartitionLinks.back(), kImageBootVolume);
                m_vecPartitionLinks.push_back(m_strDosDirectory + L"\\Volume" + kBootVolumeGuid);
                AddLink(m_vecPartitionLinks.back(), kImageBootVolume);
            }
            SetLetter(L'C', kImageWindowsVolume);
            SetRegString(L"System\\Setup", L"SystemPartition",
                         option.bBootApart ? kImageBootVolume : kImageWindowsVolume);
        } else {
            SetLetter(L'C', kHostWindowsVolume);
            SetRegString(L"System\\Setup", L"SystemPartition", kHostWindowsVolume);
        }
        // Lettered partitions; one the running Windows holds stays its own.
        for (const ImageLetter& l : vecLetters) {
            if (bOn && (SamePartRef(l.part, option.windows) || (option.bBootApart && SamePartRef(l.part, option.boot))))
                continue;
            const std::wstring strDevice = ImageLetterVolumeDevice(l.chLetter);
            m_vecPartitionLinks.push_back(PartitionLinkName(l.part));
            AddLink(m_vecPartitionLinks.back(), strDevice);
            m_vecPartitionLinks.push_back(m_strDosDirectory + L"\\Volume" + ImageLetterVolumeGuid(l.chLetter));
            AddLink(m_vecPartitionLinks.back(), strDevice);
            m_vecPartitionLinks.push_back(m_strDosDirectory + L"\\" + std::wstring(1, l.chLetter) + L":");
            AddLink(m_vecPartitionLinks.back(), strDevice);
        }
        m_bSynced = true;
        m_bSyncedOn = bOn;
        m_synced = option;
        m_vecSyncedLetters = vecLetters;
        m_nSyncedStamp = nStamp;
    }

    static bool SameLetters(const std::vector<ImageLetter>& a, const std::vector<ImageLetter>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].chLetter != b[i].chLetter || !SamePartRef(a[i].part, b[i].part))
                return false;
        return true;
    }

    // The lettered partition whose volume device this is; false when none.
    static bool LetterOfDevice(const std::wstring& strDevice, ImageLetter* pLetter)
    {
        for (const ImageLetter& l : PlatGetImageLetters()) {
            if (SameDeviceName(strDevice, ImageLetterVolumeDevice(l.chLetter))) {
                *pLetter = l;
                return true;
            }
        }
        return false;
    }

    // For one of the running Windows' volume devices: false when it is not in
    // use or its partition is not on the disk now, else its extents are set
    // to where the partition lies now. Any other name: true.
    bool PlaceOwnVolume(const std::wstring& strDevice)
    {
        const bool bWindows = SameDeviceName(strDevice, kImageWindowsVolume);
        const bool bBoot = SameDeviceName(strDevice, kImageBootVolume);
        ImageSystemOption option;
        ImageLetter letter;
        ImagePartRef ref;
        if (bWindows || bBoot) {
            if (!PlatGetImageSystem(&option) || (bBoot && !option.bBootApart))
                return false;
            ref = bWindows ? option.windows : option.boot;
        } else if (IsLetterDevice(strDevice)) {
            if (!LetterOfDevice(strDevice, &letter))
                return false;
            ref = letter.part;
            // Given to the running Windows too: the letter does not take it.
            if (PlatGetImageSystem(&option) &&
                (SamePartRef(ref, option.windows) || (option.bBootApart && SamePartRef(ref, option.boot))))
                return false;
        } else {
            return true;
        }
        ImagePartPlace place;
        Volume* pVol = FindVolume(strDevice);
        if (!pVol || !PlatFindImagePartition(ref, &place))
            return false;
        pVol->nDisk = ref.nDisk;
        pVol->nOffset = place.nStartSector * place.nSectorSize;
        pVol->nLength = place.nSectors * place.nSectorSize;
        pVol->nBytesPerSector = place.nSectorSize;
        return true;
    }

    // pszName is "\Device\HarddiskN" followed by pszRest, N is no image
    // disk, and nothing else put an object of that disk's there.
    bool NoSuchDisk(const wchar_t* pszName, const wchar_t* pszRest) const
    {
        uint32_t nDisk = 0;
        return pszName && ParseDiskName(pszName, pszRest, &nDisk) && PlatGetDiskDrNumber(nDisk) < 0 &&
               !HoldsNumberedDiskObjects();
    }

    // One of the lettered partitions' volume devices, in force or not.
    static bool IsLetterDevice(const std::wstring& strDevice)
    {
        // Asked at every open of a name: the names are made once.
        static const std::vector<std::wstring> s_vecNames = [] {
            std::vector<std::wstring> vec;
            for (wchar_t ch = L'D'; ch <= L'Z'; ++ch)
                vec.push_back(ImageLetterVolumeDevice(ch));
            return vec;
        }();
        for (const std::wstring& strName : s_vecNames)
            if (SameDeviceName(strDevice, strName))
                return true;
        return false;
    }

    std::mutex m_syncMutex;
    std::vector<ImageLetter> m_vecSyncedLetters;
    bool m_bSynced = false;
    bool m_bSyncedOn = false;
    uint64_t m_nSyncedStamp = 0;
    ImageSystemOption m_synced;
    std::vector<std::wstring> m_vecPartitionLinks;

protected:
    bool DynamicLink(const std::wstring& strName, std::wstring* pTarget) override
    {
        uint32_t nDisk = 0;
        if (!ParseDiskName(strName, L"\\Partition0", &nDisk))
            return false;
        int32_t nDr = PlatGetDiskDrNumber(nDisk);
        if (nDr < 0)
            return false;
        *pTarget = L"\\Device\\Harddisk" + std::to_wstring(nDisk) + L"\\DR" + std::to_wstring(nDr);
        return true;
    }

    bool DynamicDirectory(const std::wstring& strName, std::vector<DirEntry>* pEntries) override
    {
        uint32_t nDisk = 0;
        if (!ParseDiskName(strName, L"", &nDisk))
            return false;
        int32_t nDr = PlatGetDiskDrNumber(nDisk);
        if (nDr < 0)
            return false;
        pEntries->push_back({L"DR" + std::to_wstring(nDr), L"Device"});
        pEntries->push_back({L"Partition0", L"SymbolicLink"});
        ImageSystemOption option;
        const bool bSystem = PlatGetImageSystem(&option);
        if (bSystem) {
            for (const ImagePartRef* pRef : {&option.windows, &option.boot}) {
                if (pRef->nDisk == nDisk && (pRef == &option.windows || option.bBootApart))
                    pEntries->push_back({L"Partition" + std::to_wstring(pRef->nPartition), L"SymbolicLink"});
            }
        }
        for (const ImageLetter& l : PlatGetImageLetters()) {
            const bool bSystemsOwn = bSystem && (SamePartRef(l.part, option.windows) ||
                                                 (option.bBootApart && SamePartRef(l.part, option.boot)));
            if (l.part.nDisk == nDisk && !bSystemsOwn)
                pEntries->push_back({L"Partition" + std::to_wstring(l.part.nPartition), L"SymbolicLink"});
        }
        return true;
    }
};

} // namespace

IPlatNtSpace* PlatGetImageNtSpace()
{
    static CImageNtSpace s_space;
    return &s_space;
}

bool PlatImageWindowsStandsIn()
{
    ImageSystemOption option;
    std::wstring strFolder;
    return PlatIsImageMode() && !PlatGetImageSystem(&option) && ImageReadEnvironment(L"ZELTRIX_WINDOWS", &strFolder) &&
           !strFolder.empty();
}
