// The running Windows put on the image disks: a disk read marks its Windows
// partition as the boot partition (letter C:) and its boot files' partition
// as the system partition, the disk holding them as the system disk, and
// their volumes refuse the locks an operation asks for.
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"
#include "opttest.h"
#include "runningwindows.h"

namespace {

const char* const kRwBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
const char* const kRwEsp = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr int64_t kEspStart = 2048;
constexpr int64_t kWinStart = 4096;
constexpr int64_t kDataStart = 30000;

class RunningWindowsOnDisks : public opttest::OptFixture {
protected:
    void SetUp() override
    {
        const std::filesystem::path sys = NewImage(40960);
        NewImage(8192);
        zxtest::WriteGpt(sys, 512, 40960,
                         {{kRwEsp, kEspStart, 4095, "EFI"},
                          {kRwBasicData, kWinStart, kWinStart + 8191, "Windows"},
                          {kRwBasicData, kDataStart, 34999, "Data"}},
                         "11111111-2222-3333-4444-555555555555");
    }
    IDisk* DiskAt(int32_t nDisk)
    {
        for (IDisk* p = Last()->GetFirstDisk(); p; p = Last()->GetNextDisk())
            if (p->GetDiskIndex() == nDisk)
                return p;
        return nullptr;
    }
    // 1 when the volume at the start locks (the lock is given back), else 0.
    int Locks(int64_t nStart)
    {
        HANDLE h = INVALID_HANDLE_VALUE;
        const int n = GetObjectVol()->LockVolume(&h, 0, nStart);
        if (n)
            GetObjectVol()->ReleaseLock(h);
        return n;
    }
};

} // namespace

TEST_F(RunningWindowsOnDisks, ItsPartitionsAreMarkedAndRefuseLocks)
{
    ASSERT_FALSE(GetObjectSys()->IsWinPE()) << "image mode's Windows is not WinPE";
    struct Case {
        const wchar_t* pszOption;  // null: the host's Windows
        int bSystemDisk;
        // boot flag, system flag, letter, locks: ESP, Windows, data
        int bBoot[3];
        int bSystem[3];
        wchar_t chLetter[3];
        int nLocks[3];
    } cases[] = {
        {nullptr, 0, {0, 0, 0}, {0, 0, 0}, {L'*', L'*', L'*'}, {1, 1, 1}},
        {L"disk:0:part:2;boot=disk:0:part:1", 1, {0, 1, 0}, {1, 0, 0}, {L'*', L'C', L'*'}, {0, 0, 1}},
        {L"disk:0:part:2", 1, {0, 1, 0}, {0, 1, 0}, {L'*', L'C', L'*'}, {1, 0, 1}},
        {L"disk:0:part:3;boot=disk:0:part:1", 1, {0, 0, 1}, {1, 0, 0}, {L'*', L'*', L'C'}, {0, 1, 0}},
    };
    const int64_t starts[3] = {kEspStart, kWinStart, kDataStart};
    for (const Case& c : cases) {
        std::unique_ptr<zxtest::RunningWindowsOnImages> pSystem;
        if (c.pszOption)
            pSystem = std::make_unique<zxtest::RunningWindowsOnImages>(c.pszOption);
        const std::string strCase = c.pszOption ? std::string(c.pszOption, c.pszOption + std::wcslen(c.pszOption))
                                                : std::string("host Windows");
        Load();
        ASSERT_NE(DiskAt(0), nullptr);
        EXPECT_EQ(DiskAt(0)->IsSystemDisk(), c.bSystemDisk) << strCase;
        EXPECT_EQ(DiskAt(1)->IsSystemDisk(), 0) << strCase;
        for (int i = 0; i < 3; ++i) {
            IPart* pPart = LastPart(0, starts[i]);
            ASSERT_NE(pPart, nullptr) << strCase << " partition " << i + 1;
            EXPECT_EQ(pPart->IsBoot() ? 1 : 0, c.bBoot[i]) << strCase << " partition " << i + 1;
            EXPECT_EQ(pPart->IsSystem() ? 1 : 0, c.bSystem[i]) << strCase << " partition " << i + 1;
            EXPECT_EQ(pPart->GetDirveLetter(), c.chLetter[i]) << strCase << " partition " << i + 1;
            EXPECT_EQ(Locks(starts[i]), c.nLocks[i]) << strCase << " partition " << i + 1;
        }
    }
}
