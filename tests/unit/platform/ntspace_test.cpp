// The namespace seam: which namespace the process sees, what the image-mode
// namespace holds, and the limits the in-memory one keeps like Windows.
#include <gtest/gtest.h>

#include <string>

#include "diskimage.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "platform/ntspace_mem.h"
#include "platform/textconv.h"
#include "testenv.h"

using namespace zxtest;

namespace {

std::wstring Target(IPlatNtSpace* pNt, const wchar_t* pszLink, LONG* pStatus = nullptr)
{
    HANDLE h = nullptr;
    LONG nStatus = pNt->OpenSymbolicLink(pszLink, &h);
    std::wstring str;
    if (PlatNtSuccess(nStatus)) {
        wchar_t sz[256] = {};
        uint32_t cb = 0;
        nStatus = pNt->QuerySymbolicLink(h, sz, 510, &cb);
        if (PlatNtSuccess(nStatus))
            str.assign(sz, cb / 2);
        pNt->CloseObject(h);
    }
    if (pStatus)
        *pStatus = nStatus;
    return str;
}

TEST(NtSpaceTest, AReplacementIsSeenUntilItsScopeEnds)
{
    IPlatNtSpace* pDefault = PlatGetNtSpace();
    CMemNtSpace nt;
    {
        CScopedNtSpace scope(&nt);
        EXPECT_EQ(PlatGetNtSpace(), &nt);
        CMemNtSpace inner;
        {
            CScopedNtSpace innerScope(&inner);
            EXPECT_EQ(PlatGetNtSpace(), &inner);
        }
        EXPECT_EQ(PlatGetNtSpace(), &nt);
    }
    EXPECT_EQ(PlatGetNtSpace(), pDefault);
}

TEST(NtSpaceTest, ImageModeSeesTheImageNamespace)
{
    TempDir dir;
    auto path = dir / "a.img";
    MakeImage(path, 512, 4096);
    ImageDiskList disks(L";;" + DiskEntry(path));
    IPlatNtSpace* pNt = PlatGetNtSpace();
    ASSERT_EQ(pNt, PlatGetImageNtSpace());
    EXPECT_TRUE(pNt->VolumesAreImageDisks());

    // The image disk has its device object, so the driver's names resolve.
    EXPECT_EQ(Target(pNt, L"\\Device\\Harddisk2\\Partition0"), L"\\Device\\Harddisk2\\DR2");
    EXPECT_EQ(Target(pNt, L"\\DEVICE\\HARDDISK2\\PARTITION0"), L"\\Device\\Harddisk2\\DR2");
    LONG nStatus = 0;
    EXPECT_EQ(Target(pNt, L"\\Device\\Harddisk1\\Partition0", &nStatus), L"");
    EXPECT_FALSE(PlatNtSuccess(nStatus));
    // ...but none of its partitions is a volume.
    EXPECT_EQ(Target(pNt, L"\\Device\\Harddisk2\\Partition1", &nStatus), L"");
    EXPECT_FALSE(PlatNtSuccess(nStatus));

    HANDLE h = nullptr;
    ASSERT_TRUE(PlatNtSuccess(pNt->OpenDirectory(L"\\Device\\Harddisk2", &h)));
    ULONG nContext = 0;
    std::wstring strName;
    ASSERT_TRUE(PlatNtSuccess(pNt->QueryDirectory(h, 512, true, &nContext, &strName)));
    EXPECT_EQ(strName, L"DR2");
    pNt->CloseObject(h);

    // The system's own C: is there to be named, never to be opened or changed.
    EXPECT_EQ(Target(pNt, L"\\GLOBAL??\\C:"), L"\\Device\\HarddiskVolume1");
    wchar_t szVolume[64] = {};
    EXPECT_TRUE(pNt->QueryVolumeName(L"C:\\", szVolume, 64));
    EXPECT_EQ(pNt->OpenDosDevice(L"\\\\.\\C:", GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pNt->OpenDosDevice(L"\\\\.\\MountPointManager", GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(PlatNtSuccess(pNt->OpenFileNt(L"\\Device\\HarddiskVolume1", GENERIC_READ, &h)));
    EXPECT_FALSE(pNt->DeleteMountPoint(L"C:\\"));
    EXPECT_FALSE(pNt->SetMountPoint(L"D:\\", szVolume));
    EXPECT_EQ(Target(pNt, L"\\GLOBAL??\\C:"), L"\\Device\\HarddiskVolume1");
    EXPECT_EQ(Target(pNt, L"\\GLOBAL??\\D:"), L"");
}

// A scan probes every disk number; one without a disk answers as the object
// directory does (no directory of the disk, so no link in it), whether or
// not objects of other numbered disks are held.
TEST(NtSpaceTest, ADiskNumberWithoutADiskHasNoObjects)
{
    TempDir dir;
    auto path = dir / "a.img";
    MakeImage(path, 512, 4096);
    ImageDiskList disks(L";;" + DiskEntry(path));
    IPlatNtSpace* pNt = PlatGetNtSpace();
    // Numbers no other test gives a system or a letter (their objects stay).
    for (const wchar_t* pszDisk : {L"\\Device\\Harddisk3", L"\\DEVICE\\HARDDISK17", L"\\Device\\Harddisk254"}) {
        SCOPED_TRACE(testing::Message() << PlatWideToNarrow(pszDisk));
        LONG nStatus = 0;
        EXPECT_EQ(Target(pNt, (std::wstring(pszDisk) + L"\\Partition0").c_str(), &nStatus), L"");
        EXPECT_EQ(nStatus, PLAT_STATUS_OBJECT_PATH_NOT_FOUND);
        HANDLE h = nullptr;
        EXPECT_EQ(pNt->OpenDirectory(pszDisk, &h), PLAT_STATUS_OBJECT_NAME_NOT_FOUND);
    }
    EXPECT_EQ(Target(pNt, L"\\Device\\Harddisk2\\Partition0"), L"\\Device\\Harddisk2\\DR2");

    // In a namespace that holds a numbered disk's objects itself, they are found.
    struct Held : CMemNtSpace {
        using CMemNtSpace::HoldsNumberedDiskObjects;
    } nt;
    nt.AddDevice(L"\\Device\\HarddiskVolume1");
    EXPECT_FALSE(nt.HoldsNumberedDiskObjects());
    nt.AddLink(L"\\Device\\Harddisk9\\Partition0", L"\\Device\\Harddisk9\\DR9");
    EXPECT_TRUE(nt.HoldsNumberedDiskObjects());
    EXPECT_EQ(Target(&nt, L"\\device\\harddisk9\\partition0"), L"\\Device\\Harddisk9\\DR9");
}

TEST(NtSpaceTest, HandlesOfTheDeviceLayerArePassedOn)
{
    TempDir dir;
    auto path = dir / "a.img";
    MakeImage(path, 512, 4096);
    ImageDiskList disks(DiskEntry(path));
    PlatClearFaults();
    CMemNtSpace nt;
    HANDLE h = PlatCreateFile(L"\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(nt.IoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_LOCK_VOLUME), 1u);
    EXPECT_TRUE(nt.Flush(h));
    EXPECT_TRUE(nt.Close(h));
    EXPECT_FALSE(PlatCloseHandle(h));
    EXPECT_FALSE(nt.Close(INVALID_HANDLE_VALUE));
}

TEST(NtSpaceTest, RecordAndTargetLimitsAreThoseOfWindows)
{
    CMemNtSpace nt;
    nt.AddLink(L"\\D\\" + std::wstring(210, L'a'), L"\\Device\\" + std::wstring(247, L'x'));
    nt.AddDevice(L"\\D\\" + std::wstring(211, L'b'));
    HANDLE h = nullptr;
    ASSERT_TRUE(PlatNtSuccess(nt.OpenDirectory(L"\\D", &h)));
    ULONG nContext = 0;
    std::wstring strName;
    // 64 bytes of headers, the name and "SymbolicLink" with terminators.
    EXPECT_EQ(nt.QueryDirectory(h, 511, true, &nContext, &strName), PLAT_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(nContext, 0u);
    EXPECT_TRUE(PlatNtSuccess(nt.QueryDirectory(h, 512, false, &nContext, &strName)));
    EXPECT_EQ(strName.size(), 210u);
    // "Device" is shorter than "SymbolicLink": 211 characters fit.
    EXPECT_TRUE(PlatNtSuccess(nt.QueryDirectory(h, 512, false, &nContext, &strName)));
    EXPECT_EQ(nt.QueryDirectory(h, 512, false, &nContext, &strName), PLAT_STATUS_NO_MORE_ENTRIES);
    nt.CloseObject(h);

    ASSERT_TRUE(PlatNtSuccess(nt.OpenSymbolicLink((L"\\D\\" + std::wstring(210, L'a')).c_str(), &h)));
    wchar_t sz[256];
    uint32_t cb = 0;
    EXPECT_EQ(nt.QuerySymbolicLink(h, sz, 508, &cb), PLAT_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(cb, 510u);
    EXPECT_TRUE(PlatNtSuccess(nt.QuerySymbolicLink(h, sz, 510, &cb)));
    nt.CloseObject(h);
    EXPECT_EQ(nt.OpenSymbolicLink(L"\\D", &h), PLAT_STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(nt.OpenSymbolicLink(L"\\D\\none", &h), PLAT_STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(nt.OpenSymbolicLink(L"\\E\\none", &h), PLAT_STATUS_OBJECT_PATH_NOT_FOUND);
    EXPECT_EQ(nt.OpenHandleCount(), 0);
}

} // namespace
