// Volume lookups on the real namespace, read only.
//
// Run here: letter links, volume names of drive letters, and the liveness of
// a letter's device, all read from the object namespace and the mount-point
// names. Not run: lookups by disk and partition (they name this machine's
// disks, and Wine has no "\Device\HarddiskN\PartitionM" links), locks,
// dismounts, mount points, the mount manager and the driver (changes, which
// these tests never make; the in-memory namespace covers their logic).
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "diskimage.h"
#include "platform/device.h"
#include "platform/ntspace.h"
#include "engine/winsvc/symlink.h"
#include "testenv.h"
#include "engine/winsvc/vol.h"

using namespace zxtest;

namespace {

class VolWin32Test : public testing::Test {
protected:
    void SetUp() override
    {
        auto path = m_dir / "a.img";
        MakeImage(path, 512, 4096);
        m_pDisks = std::make_unique<ImageDiskList>(DiskEntry(path));
        ASSERT_TRUE(PlatIsImageMode());
    }
    // The volume GUID whose "Volume{...}" link points at the device, found by
    // walking the DOS device directory with the reader.
    std::wstring GuidOfDevice(const std::wstring& strDevice)
    {
        ISymLink* pLink = CreateObjectSymLink();
        const wchar_t* pszDirectory = L"\\GLOBAL??";
        wchar_t szName[260] = {};
        uint32_t nContext = 0;
        HANDLE h = pLink->QueryFirstDirectoryItem(pszDirectory, szName, 260, &nContext);
        if (h == INVALID_HANDLE_VALUE) {
            pszDirectory = L"\\??";
            h = pLink->QueryFirstDirectoryItem(pszDirectory, szName, 260, &nContext);
        }
        std::wstring strGuid;
        if (h != INVALID_HANDLE_VALUE) {
            do {
                wchar_t szTarget[512] = {};
                std::wstring strLink = std::wstring(pszDirectory) + L"\\" + szName;
                if (_wcsnicmp(szName, L"Volume{", 7) == 0 && pLink->SymLimkToTarget(szTarget, 512, strLink.c_str()) &&
                    _wcsicmp(szTarget, strDevice.c_str()) == 0)
                    strGuid = szName + 6;
            } while (strGuid.empty() && pLink->QueryNextDirectoryItem(szName, 260, &nContext, h));
            pLink->CloseDirectory(h);
        }
        pLink->ReleaseObject();
        return strGuid;
    }
    TempDir m_dir;
    std::unique_ptr<ImageDiskList> m_pDisks;
    CScopedNtSpace m_scope {PlatGetWin32NtSpace()};
    LogCapture m_log;
    CVol m_vol;
};

TEST_F(VolWin32Test, EveryDriveLetterNamesItsDeviceAndVolume)
{
    DWORD dwDrives = GetLogicalDrives();
    int nChecked = 0;
    for (wchar_t c = L'A'; c <= L'Z'; ++c) {
        if (!(dwDrives & (1u << (c - L'A'))))
            continue;
        SCOPED_TRACE(static_cast<char>(c));
        wchar_t szDevice[512] = {};
        ASSERT_EQ(m_vol.GetLetterDevice(szDevice, 512, c), 1);
        EXPECT_EQ(szDevice[0], L'\\');
        wchar_t szGuid[128] = {};
        if (!m_vol.GetVolumeGuidByLetter(szGuid, 128, c))
            continue;  // a letter without a volume name (a network or substituted drive)
        EXPECT_EQ(std::wcslen(szGuid), 38u);
        EXPECT_EQ(szGuid[0], L'{');
        EXPECT_EQ(szGuid[37], L'}');
        // The mount-point name and the namespace agree.
        EXPECT_EQ(GuidOfDevice(szDevice), szGuid);
        EXPECT_EQ(GetLetterState(c), LetterLive);
        ++nChecked;
    }
    EXPECT_GT(nChecked, 0);
    wchar_t szDevice[512] = {};
    EXPECT_EQ(m_vol.GetLetterDevice(szDevice, 512, L'A' + 26), 0);
}

TEST_F(VolWin32Test, ObjectsAreFoundInTheirDirectories)
{
    EXPECT_TRUE(NtObjectExists(L"\\Device"));
    EXPECT_TRUE(NtObjectExists(L"\\Device\\Null"));
    EXPECT_TRUE(NtObjectExists(L"\\DEVICE\\NULL"));
    EXPECT_FALSE(NtObjectExists(L"\\Device\\ZeltrixNoSuchVolume"));
    // A directory that cannot be read proves nothing.
    EXPECT_TRUE(NtObjectExists(L"\\ZeltrixNoSuchDirectory\\x"));
}

TEST_F(VolWin32Test, WindowsDriveLetterOutsideWinPE)
{
    wchar_t szWindows[MAX_PATH] = {};
    ASSERT_GT(GetSystemWindowsDirectoryW(szWindows, MAX_PATH), 0u);
    EXPECT_EQ(m_vol.GetWindowsDriveLetter(), szWindows[0]);
}

} // namespace
