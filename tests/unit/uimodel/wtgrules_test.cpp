#include <gtest/gtest.h>

#include <set>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "testenv.h"
#include "uimodel/wtgrules.h"

using namespace uim;

namespace {

constexpr uint64_t kGiB = 1ull << 30;

WtgPartFacts Part(wchar_t chLetter, uint64_t nBytes, uint32_t nBps = 512, bool bPrimary = true)
{
    WtgPartFacts p;
    p.chLetter = chLetter;
    p.nTotalSector = static_cast<int64_t>(nBytes / nBps);
    p.bPrimary = bPrimary;
    return p;
}

WtgDiskFacts Disk(int nIndex, const wchar_t* pszBus, std::vector<WtgPartFacts> vecParts, uint32_t nBps = 512)
{
    WtgDiskFacts d;
    d.nDiskIndex = nIndex;
    d.bBusKnown = pszBus != nullptr;
    d.strBus = pszBus ? pszBus : L"";
    d.nBytesPerSector = nBps;
    d.nTotalSector = 64 * kGiB / nBps;
    d.strProduct = L"Stick";
    d.vecParts = std::move(vecParts);
    return d;
}

// Which disks and partitions are offered, in which order, with which text.
TEST(WtgRules, TargetListTakesUsbPartitionsButNotTheWindowsDrive)
{
    WtgDiskFacts dynamicUsb = Disk(4, L"USB", {Part(L'K', 20 * kGiB)});
    dynamicUsb.bDynamic = true;
    WtgPartFacts hole = Part(0, 5 * kGiB);
    hole.bUnallocated = true;
    const std::vector<WtgDiskFacts> disks = {
        Disk(0, L"SATA", {Part(L'D', 100 * kGiB)}),
        Disk(1, L"USB", {Part(L'c', 30 * kGiB), Part(L'E', 14 * kGiB), Part(L'*', 16 * kGiB), hole}),
        Disk(2, L"usb", {Part(L'F', 20 * kGiB)}),  // the name is exact: not "usb"
        Disk(3, nullptr, {Part(L'G', 20 * kGiB)}),
        dynamicUsb,
        Disk(5, L"USB", {Part(L'H', 16 * kGiB, 4096)}, 4096),
    };
    const WtgTargetList list = BuildWtgTargetList(disks, L"C:\\Windows", L"none");
    ASSERT_EQ(list.vecLettered.size(), 2u);
    EXPECT_EQ(list.vecLettered[0].chLetter, L'E');
    EXPECT_EQ(list.vecLettered[1].chLetter, L'H');
    EXPECT_EQ(list.vecLettered[1].nSize, 16 * kGiB);
    ASSERT_EQ(list.vecLetterless.size(), 1u);
    EXPECT_EQ(list.vecLetterless[0].strProductName, L"Stick");
    EXPECT_FALSE(list.bNoTarget);
    EXPECT_EQ(list.vecItems, (std::vector<std::wstring>{L"E: (Stick, 14.00GB)", L"H: (Stick, 16.00GB)",
                                                        L"(Stick 16.00GB)"}));

    const WtgTargetList none = BuildWtgTargetList({disks[0], disks[2]}, L"C:\\Windows", L"No target");
    EXPECT_TRUE(none.bNoTarget);
    EXPECT_EQ(none.vecItems, std::vector<std::wstring>{L"No target"});
    EXPECT_EQ(CheckWtgTarget(none, 0), L"0837");
}

// The creator's target test: the first check that fails decides.
TEST(WtgRules, TargetChecksInOrder)
{
    WtgTargetList list;
    auto entry = [](uint64_t nBytes, bool bPrimary, bool bGpt, bool bBitLocker) {
        WtgDeviceEntry e;
        e.nSize = nBytes;
        e.bPrimary = bPrimary;
        e.bGptDisk = bGpt;
        e.bBitLocker = bBitLocker;
        e.chLetter = L'E';
        return e;
    };
    const struct {
        const char* pszName;
        WtgDeviceEntry e;
        const wchar_t* pszKey;
    } cases[] = {
        {"13 GiB primary on MBR", entry(kWtgMinTargetBytes, true, false, false), L""},
        {"one byte short", entry(kWtgMinTargetBytes - 1, true, false, false), L"0833"},
        {"12.9 GiB", entry(129 * kGiB / 10, true, false, false), L"0833"},
        {"logical", entry(20 * kGiB, false, false, false), L"0832"},
        {"BitLocker", entry(20 * kGiB, true, false, true), L"0841"},
        {"GPT and BitLocker: GPT first", entry(20 * kGiB, true, true, true), L"0838"},
    };
    for (const auto& c : cases) {
        list.vecLettered = {c.e};
        WtgDeviceEntry letterless = c.e;
        letterless.chLetter = 0;
        list.vecLetterless = {letterless};
        EXPECT_EQ(CheckWtgTarget(list, 0), c.pszKey) << c.pszName;
        EXPECT_EQ(CheckWtgTarget(list, 1), L"0839") << c.pszName;
        EXPECT_EQ(CheckWtgTarget(list, -1), L"0810") << c.pszName;
    }
}

// 13 GiB counted in the disk's own sectors: the same sector count is 8 times
// the bytes on a 4096-byte disk.
TEST(WtgRules, SizesByTheDisksBytesPerSector)
{
    for (uint32_t nBps : {512u, 4096u}) {
        SCOPED_TRACE(nBps);
        const WtgTargetList ok =
            BuildWtgTargetList({Disk(1, L"USB", {Part(L'E', kWtgMinTargetBytes, nBps)}, nBps)}, L"C:\\Windows", L"");
        EXPECT_EQ(CheckWtgTarget(ok, 0), L"");
        const WtgTargetList shortOne = BuildWtgTargetList(
            {Disk(1, L"USB", {Part(L'E', kWtgMinTargetBytes - nBps, nBps)}, nBps)}, L"C:\\Windows", L"");
        EXPECT_EQ(CheckWtgTarget(shortOne, 0), L"0833");

        const WtgPartFacts twenty = Part(L'E', kWtgSelectMinBytes, nBps);
        EXPECT_EQ(CheckWtgSelectedPart(&twenty, nBps), L"");
        const WtgPartFacts under = Part(L'E', kWtgSelectMinBytes - nBps, nBps);
        EXPECT_EQ(CheckWtgSelectedPart(&under, nBps), L"0833");
    }
    const WtgPartFacts logical = Part(L'E', 40 * kGiB, 512, false);
    EXPECT_EQ(CheckWtgSelectedPart(&logical, 512), L"0832");
    EXPECT_EQ(CheckWtgSelectedPart(nullptr, 512), L"0828");
}

TEST(WtgRules, ProceedChecksInOrder)
{
    const WtgTargetList list =
        BuildWtgTargetList({Disk(1, L"USB", {Part(L'E', 14 * kGiB), Part(L'G', 4 * kGiB)})}, L"C:\\Windows", L"");
    auto facts = [&](const wchar_t* pszImage, int nSel = 0) {
        WtgProceedFacts f;
        f.bTargetFound = true;
        f.strSelectedText = list.vecItems[static_cast<size_t>(nSel)];
        f.strImagePath = pszImage;
        f.pList = &list;
        f.nSel = nSel;
        return f;
    };
    WtgProceedFacts notFound = facts(L"D:\\w.iso");
    notFound.bTargetFound = false;
    WtgProceedFacts oldRemovable = facts(L"D:\\w.iso");
    oldRemovable.bBeforeVista = oldRemovable.bTargetRemovable = true;
    WtgProceedFacts noText = facts(L"D:\\w.iso");
    noText.strSelectedText.clear();
    const struct {
        const char* pszName;
        WtgProceedFacts f;
        const wchar_t* pszRefusal;
        WtgSource source;
    } cases[] = {
        {"iso", facts(L"D:\\w10.iso"), L"", WtgSource_Iso},
        {"esd in mixed case", facts(L"D:\\sources\\install.EsD"), L"", WtgSource_Esd},
        {"a user's wim: its own text", facts(L"D:\\sources\\install.Wim"), L"8963", WtgSource_Wim},
        {"target not found", notFound, L"0810", WtgSource_Bad},
        {"before Vista on removable media", oldRemovable, L"1077", WtgSource_Bad},
        {"no item text", noText, L"0810", WtgSource_Bad},
        {"no image", facts(L""), L"0811", WtgSource_Bad},
        {"a path under four characters", facts(L"D:\\"), L"0811", WtgSource_Bad},
        {"image on the target", facts(L"E:\\w.iso"), L"0812", WtgSource_Bad},
        {"image on the target, other case", facts(L"e:\\w.iso"), L"0812", WtgSource_Bad},
        {"image on the target by a long path", facts(L"\\\\?\\e:\\w.iso"), L"0812", WtgSource_Bad},
        {"network image", facts(L"\\\\srv\\e\\w.iso"), L"", WtgSource_Iso},
        {"target too small", facts(L"D:\\w.iso", 1), L"0833", WtgSource_Bad},
    };
    for (const auto& c : cases) {
        const WtgProceedCheck check = CheckWtgProceed(c.f);
        EXPECT_EQ(check.strRefusal, c.pszRefusal) << c.pszName;
        EXPECT_EQ(check.bAsk, check.strRefusal.empty()) << c.pszName;
        if (check.strRefusal.empty() || c.source == WtgSource_Wim) {
            EXPECT_EQ(check.source, c.source) << c.pszName;
        }
    }
}

TEST(WtgRules, WizardListsNonDynamicUsbDisksInWholeGib)
{
    WtgDiskFacts small = Disk(2, L"USB", {});
    small.nTotalSector = 79 * kGiB / 10 / 512;  // 7.9 GiB
    small.strProduct = L"Cruzer";
    WtgDiskFacts big4k = Disk(3, L"USB", {}, 4096);
    big4k.nTotalSector = 16 * kGiB / 4096;
    WtgDiskFacts dyn = Disk(4, L"USB", {});
    dyn.bDynamic = true;
    const std::vector<WtgDeviceItem> items =
        BuildWtgWizardDevices({Disk(0, L"SATA", {}), small, dyn, big4k, Disk(5, nullptr, {})}, L"Disk %d", L"Size");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].nDiskIndex, 2);
    EXPECT_EQ(items[0].strText, L"Disk 3 (Cruzer Size:7GB)");
    EXPECT_EQ(items[1].nSize, 16 * kGiB);
    EXPECT_EQ(items[1].strText, L"Disk 4 (Stick Size:16GB)");
    // A language text with other conversions is not trusted with the numbers.
    const std::vector<WtgDeviceItem> odd = BuildWtgWizardDevices({small}, L"Disk %s", L"Size");
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].strText, L"Disk 3 (Cruzer Size:7GB)");
}

TEST(WtgRules, SizeTextOfTheDiskList)
{
    EXPECT_EQ(WtgDiskSizeText(3ull << 40), L"3.00TB");
    EXPECT_EQ(WtgDiskSizeText(kGiB + kGiB / 2), L"1.50GB");
    EXPECT_EQ(WtgDiskSizeText((1ull << 30) - 1), L"1024.00MB");
    EXPECT_EQ(WtgDiskSizeText(1536), L"1.50KB");
    EXPECT_EQ(WtgDiskSizeText(512), L"0.50KB");
}

TEST(WtgRules, ImageSearch)
{
    EXPECT_EQ(WtgImageCandidates(L"D:"),
              (std::vector<std::wstring>{L"D:\\sources\\install.wim", L"D:\\sources\\install.esd",
                                         L"D:\\x86\\sources\\install.wim", L"D:\\x86\\sources\\install.esd",
                                         L"D:\\x64\\sources\\install.wim", L"D:\\x64\\sources\\install.esd"}));
    // A DVD with x86 and x64 folders and no top-level sources: the x86 image.
    const std::set<std::wstring> dvd = {L"D:\\x64\\sources\\install.wim", L"D:\\x86\\sources\\install.esd"};
    auto on = [](const std::set<std::wstring>& files) {
        return [files](const std::wstring& s) { return files.count(s) != 0; };
    };
    EXPECT_EQ(WtgFindImageOnDrive(L"D:", on(dvd)), L"D:\\x86\\sources\\install.esd");
    EXPECT_EQ(WtgFindImageOnDrive(L"D:", on({})), L"");

    const std::vector<std::wstring> rows = {L"D:\\sources\\install.wim", L"E:\\Images\\Win10.iso"};
    EXPECT_TRUE(WtgIsPathListed(L"d:\\SOURCES\\Install.WIM", rows));
    EXPECT_TRUE(WtgIsPathListed(L"e:\\images\\win10.ISO", rows));
    EXPECT_FALSE(WtgIsPathListed(L"D:\\sources\\install.esd", rows));
    EXPECT_FALSE(WtgIsPathListed(L"D:\\sources\\install.wim", {}));

    EXPECT_TRUE(WtgIsInstallWim(L"\\\\.\\systmp8\\RecoveryImage\\Install.wim"));
    EXPECT_TRUE(WtgIsInstallWim(L"\\\\.\\systmp8\\a\\b\\INSTALL.WIM"));
    EXPECT_FALSE(WtgIsInstallWim(L"\\\\.\\systmp8\\sources\\boot.wim"));
    EXPECT_FALSE(WtgIsInstallWim(L"\\\\.\\systmp8\\install.wim\\x.txt"));
    EXPECT_FALSE(WtgIsInstallWim(L"\\\\.\\systmp8\\notinstall.wim"));

    EXPECT_EQ(WtgSearchBar(0, 1), 40);
    EXPECT_EQ(WtgSearchBar(0, 3), 13);
    EXPECT_EQ(WtgSearchBar(2, 3), 39);
    EXPECT_EQ(WtgSearchBar(0, 0), 0);
}

// The facts come from the snapshot as the engine reads the disks: the bus
// name, the sector size and the partitions of an image disk on the USB bus.
TEST(WtgRules, FactsFromTheSnapshot)
{
    zxtest::TempDir dir;
    const auto sata = dir / "d0.img";
    const auto usb = dir / "d1.img";
    zxtest::MakeImage(sata, 512, 65536);
    zxtest::WriteSector(sata, 512, 0, zxtest::MakeMbrSector(512, {{0, 0x07, 2048, 32768}}));
    // 13 GiB in 4096-byte sectors: 1.625 GiB if the sectors were counted as 512 bytes.
    const uint32_t nPartSectors = static_cast<uint32_t>(kWtgMinTargetBytes / 4096);
    zxtest::MakeImage(usb, 4096, nPartSectors + 2048);
    zxtest::WriteSector(usb, 4096, 0, zxtest::MakeMbrSector(4096, {{0x80, 0x07, 256, nPartSectors}}));
    zxtest::ImageDiskList disks(zxtest::DiskEntry(sata) + L";" +
                                zxtest::DiskEntry(usb, "sector=4096&bus=usb&product=Stick"));
    zxtest::LogCapture log;
    ManagerPtr pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    const std::vector<WtgDiskFacts> facts = ReadWtgDisks(pMgr->GetLast());
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_FALSE(IsWtgUsbDisk(facts[0]));
    ASSERT_TRUE(IsWtgUsbDisk(facts[1]));
    EXPECT_EQ(facts[1].nBytesPerSector, 4096u);
    EXPECT_EQ(facts[1].strProduct, L"Stick");
    bool bFound = false;
    for (const WtgPartFacts& p : facts[1].vecParts) {
        if (p.bUnallocated)
            continue;
        bFound = true;
        EXPECT_TRUE(p.bPrimary);
        EXPECT_EQ(static_cast<uint64_t>(p.nTotalSector) * 4096, kWtgMinTargetBytes);
        EXPECT_EQ(CheckWtgSelectedPart(&p, facts[1].nBytesPerSector), L"0833");  // under 20 GiB
    }
    EXPECT_TRUE(bFound);
    // Image disks carry no letters: the partition is offered without one.
    const WtgTargetList list = BuildWtgTargetList(facts, L"C:\\Windows", L"");
    ASSERT_EQ(list.vecLetterless.size(), 1u);
    EXPECT_EQ(list.vecLetterless[0].nSize, kWtgMinTargetBytes);
    EXPECT_EQ(list.vecItems, std::vector<std::wstring>{L"(Stick 13.00GB)"});
    EXPECT_EQ(CheckWtgTarget(list, 0), L"0839");
}

}  // namespace
