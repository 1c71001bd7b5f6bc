// BCD objects and boot-manager settings on stores made here (BIOS and UEFI),
// judged by hivexregedit --export and hivexget.
#include "baselib/bcdcontrol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <fstream>
#include <functional>
#include <tuple>
#include <map>
#include <sstream>

#include "failinghive.h"
#include "hiveexport.h"
#include "hivegen.h"
#include "ondisk/utf16le.h"
#include "testenv.h"
#include "toolrun.h"

using namespace NQBASE_STATIC;
using zxtest::RunTool;
using zxtest::ShellQuote;

namespace {

const char* const PREFIX = "HKEY_LOCAL_MACHINE\\BCD00000000";
const wchar_t* const OLD_LOADER = L"{aaaaaaaa-0000-4000-8000-000000000001}";

// The store of a machine that starts from BIOS or from UEFI: the boot
// manager with its application, one Windows loader listed and default.
std::string StoreReg(bool bUefi)
{
    const std::string strBootMgr = "HKEY_LOCAL_MACHINE\\BCD00000000\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
    const std::string strOld = "HKEY_LOCAL_MACHINE\\BCD00000000\\Objects\\{aaaaaaaa-0000-4000-8000-000000000001}";
    std::ostringstream s;
    // hivexregedit makes no parent key: every key is listed after its parent.
    s << "Windows Registry Editor Version 5.00\n\n"
      << "[HKEY_LOCAL_MACHINE\\BCD00000000\\Description]\n\"KeyName\"=\"BCD00000000\"\n\"System\"=dword:00000001\n\n"
      << "[HKEY_LOCAL_MACHINE\\BCD00000000\\Objects]\n\n"
      << "[" << strBootMgr << "]\n\n[" << strBootMgr << "\\Elements]\n\n"
      << "[" << strOld << "]\n\n[" << strOld << "\\Elements]\n\n"
      << "[" << strBootMgr << "\\Description]\n\"Type\"=dword:" << "10100002" << "\n\n"
      << "[" << strBootMgr << "\\Elements\\12000002]\n\"Element\"=\""
      << (bUefi ? "\\\\EFI\\\\Microsoft\\\\Boot\\\\bootmgfw.efi" : "\\\\bootmgr") << "\"\n\n"
      << "[" << strBootMgr << "\\Elements\\24000001]\n\"Element\"=hex(7):"
      << "7b,00,61,00,61,00,61,00,61,00,61,00,61,00,61,00,61,00,2d,00,30,00,30,00,30,00,30,00,2d,00,34,00,30,00,"
         "30,00,30,00,2d,00,38,00,30,00,30,00,30,00,2d,00,30,00,30,00,30,00,30,00,30,00,30,00,30,00,30,00,30,00,"
         "30,00,30,00,31,00,7d,00,00,00,00,00\n\n"
      << "[" << strOld << "\\Description]\n\"Type\"=dword:10200003\n\n"
      << "[" << strOld << "\\Elements\\12000004]\n\"Element\"=\"Windows 10\"\n\n";
    return s.str();
}

struct Store {
    zxtest::TempDir dir;
    std::filesystem::path path;
    std::unique_ptr<IPlatHive> pHive;

    explicit Store(bool bUefi)
    {
        path = dir / "BCD";
        zxtest::MakeEmptyHive(path);
        const auto reg = dir / "store.reg";
        std::ofstream(reg) << StoreReg(bUefi);
        const auto r = RunTool("hivexregedit --merge --prefix " + ShellQuote(PREFIX) + " " + ShellQuote(path.string()) +
                               " " + ShellQuote(reg.string()));
        EXPECT_EQ(0, r.nExit) << r.strOut;
        Reopen();
    }
    void Reopen()
    {
        pHive.reset();
        EXPECT_EQ(static_cast<LONG>(ERROR_SUCCESS), PlatOpenHiveFile(path.wstring(), true, &pHive));
    }
    void Commit() { ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->Commit()); }
    std::string Export(const std::string& strKey = "\\")
    {
        return RunTool("hivexregedit --export --prefix " + ShellQuote(PREFIX) + " " + ShellQuote(path.string()) + " " +
                       ShellQuote(strKey))
            .strOut;
    }
    std::string Get(const std::string& strKey, const std::string& strValue)
    {
        return zxtest::TrimLineEnds(
            RunTool("hivexget " + ShellQuote(path.string()) + " " + ShellQuote(strKey) + " " + ShellQuote(strValue)).strOut);
    }
};

std::string Narrow(const std::wstring& str)
{
    return std::string(str.begin(), str.end());
}

// Keys (below the prefix) and their values, read from an export.
zxtest::HiveExport ParseExport(const std::string& strText)
{
    return zxtest::ParseHiveExport(strText, PREFIX);
}

BcdPartitionId MbrId()
{
    BcdPartitionId id;
    id.isMbr = true;
    id.nByteOffset = 1024 * 1024;
    id.nSignature = 0x12345678;
    return id;
}

BcdPartitionId GptId()
{
    BcdPartitionId id;
    for (int i = 0; i < 16; ++i) {
        id.partGuid[i] = static_cast<uint8_t>(i + 1);
        id.diskGuid[i] = static_cast<uint8_t>(0xF0 + i);
    }
    return id;
}

// What each builder leaves: the object type and, per element key, the
// registry type and length ("none" for a key without value).
struct BuiltRow {
    const char* pszCase;
    bool bUefi;
    std::function<bool(BcdControl&, BcdObjectId*)> build;
    const char* pszObjectType;  // as hivexregedit writes the dword's bytes
    std::vector<std::tuple<std::string, std::string, size_t>> elements;
    std::vector<std::pair<std::string, std::string>> texts;  // element, its text as hivexget prints it
};

TEST(BcdStore, ObjectBuildersOnBiosAndUefiStores)
{
    const BuiltRow rows[] = {
        {"os loader, mbr", false, [](BcdControl& c, BcdObjectId* p) { return c.CreateOsLoader(L"Windows", MbrId(), p); },
         "10200003",
         {{"11000001", "hex(3)", 88}, {"12000002", "hex(1)", 60}, {"12000004", "hex(1)", 14}, {"14000006", "hex(7)", 80},
          {"21000001", "hex(3)", 88}, {"22000002", "hex(1)", 18}, {"23000003", "none", 0}, {"25000020", "hex(3)", 8}},
         {{"12000002", "\\windows\\system32\\winload.exe"}, {"12000004", "Windows"}, {"22000002", "\\windows"}}},
        {"os loader, gpt", true, [](BcdControl& c, BcdObjectId* p) { return c.CreateOsLoader(L"Windows", GptId(), p); },
         "10200003",
         {{"11000001", "hex(3)", 88}, {"12000002", "hex(1)", 60}, {"12000004", "hex(1)", 14}, {"14000006", "hex(7)", 80},
          {"21000001", "hex(3)", 88}, {"22000002", "hex(1)", 18}, {"23000003", "none", 0}, {"25000020", "hex(3)", 8}},
         {{"12000002", "\\windows\\system32\\winload.efi"}}},
        {"locate loader", true,
         [](BcdControl& c, BcdObjectId* p) { return c.CreateLocateLoader(L"Windows", MbrId(), L"\\vhd\\disk-image1.vhd", p); },
         "10200003",
         {{"11000001", "hex(3)", 232}, {"12000002", "hex(1)", 70}, {"12000004", "hex(1)", 16}, {"14000006", "hex(7)", 80},
          {"21000001", "hex(3)", 232}, {"22000002", "hex(1)", 18}, {"23000003", "none", 0}, {"25000020", "hex(3)", 8}},
         {{"12000002", "\\windows\\system32\\boot\\winload.exe"}}},
        {"resume", false, [](BcdControl& c, BcdObjectId* p) { return c.CreateResumeObject(GptId(), p); }, "10200004",
         {{"11000001", "hex(3)", 88}, {"12000002", "hex(1)", 64}, {"12000004", "hex(1)", 256}, {"14000006", "hex(7)", 80},
          {"21000001", "hex(3)", 88}, {"22000002", "hex(1)", 28}, {"26000006", "hex(3)", 1}},
         {{"12000002", "\\windows\\system32\\winresume.efi"}, {"12000004", "Windows Resume Object"},
          {"22000002", "\\hiberfil.sys"}}},
        {"legacy loader", false,
         [](BcdControl& c, BcdObjectId* p) { return c.CreateLegacyLoader(L"Earlier Windows", MbrId(), L"\\ntldr", p); },
         "10300006", {{"11000001", "hex(3)", 88}, {"12000002", "hex(1)", 1024}, {"12000004", "hex(1)", 256}},
         {{"12000002", "\\ntldr"}}},
        {"ramdisk options", true,
         [](BcdControl& c, BcdObjectId* p) { return c.CreateRamdiskOptionsObject(GptId(), L"\\boot\\boot.sdi", p); },
         "30000000", {{"31000003", "hex(3)", 88}, {"32000004", "hex(1)", 1024}}, {{"32000004", "\\boot\\boot.sdi"}}},
        {"winpe, first form", false,
         [](BcdControl& c, BcdObjectId* p) {
             BcdObjectId options;
             options.strText = L"{bbbbbbbb-0000-4000-8000-000000000002}";
             ParseObjectIdText(&options);
             return c.CreatePeLoaderObject(BcdPeForm::First, true, L"WinPE", MbrId(), L"\\sources\\boot.wim", options, p);
         },
         "10200003",
         {{"11000001", "hex(3)", 176}, {"12000002", "hex(1)", 60}, {"12000004", "hex(1)", 256}, {"14000006", "hex(7)", 80},
          {"21000001", "hex(3)", 176}, {"22000002", "hex(1)", 18}, {"25000020", "hex(3)", 8}, {"26000022", "hex(3)", 1},
          {"46000010", "hex(3)", 1}},
         {{"12000002", "\\windows\\system32\\winload.exe"}}},
        {"winpe, second form", true,
         [](BcdControl& c, BcdObjectId* p) {
             BcdObjectId options;
             options.strText = L"{bbbbbbbb-0000-4000-8000-000000000002}";
             ParseObjectIdText(&options);
             return c.CreatePeLoaderObject(BcdPeForm::Second, false, L"WinPE", GptId(), L"\\sources\\boot.wim", options, p);
         },
         "10200003",
         {{"11000001", "hex(3)", 176}, {"12000002", "hex(1)", 70}, {"12000004", "hex(1)", 256}, {"21000001", "hex(3)", 176},
          {"22000002", "hex(1)", 18}, {"26000010", "hex(3)", 1}, {"26000022", "hex(3)", 1}},
         {{"12000002", "\\windows\\system32\\boot\\winload.efi"}}},
    };
    for (const BuiltRow& r : rows) {
        Store store(r.bUefi);
        BcdControl bcd(store.pHive.get());
        BcdObjectId id;
        ASSERT_TRUE(r.build(bcd, &id)) << r.pszCase;
        store.Commit();
        const std::string strObject = "Objects\\" + Narrow(id.strText);
        const auto keys = ParseExport(store.Export("\\" + strObject));
        ASSERT_TRUE(keys.count(strObject)) << r.pszCase << store.Export();
        EXPECT_TRUE(keys.at(strObject).empty()) << r.pszCase;
        EXPECT_EQ(std::to_string(std::stoul(r.pszObjectType, nullptr, 16)), store.Get(strObject + "\\Description", "Type"))
            << r.pszCase;
        // Exactly the listed element keys, each with its type and length.
        size_t nElementKeys = 0;
        for (const auto& [strKey, values] : keys) {
            if (strKey.rfind(strObject + "\\Elements\\", 0) == 0)
                ++nElementKeys;
        }
        EXPECT_EQ(r.elements.size(), nElementKeys) << r.pszCase;
        for (const auto& [strElement, strType, nLen] : r.elements) {
            const std::string strKey = strObject + "\\Elements\\" + strElement;
            ASSERT_TRUE(keys.count(strKey)) << r.pszCase << " " << strElement;
            const auto& values = keys.at(strKey);
            if (strType == "none") {
                EXPECT_TRUE(values.empty()) << r.pszCase << " " << strElement;
                continue;
            }
            ASSERT_TRUE(values.count("Element")) << r.pszCase << " " << strElement;
            EXPECT_EQ(strType, values.at("Element").strType) << r.pszCase << " " << strElement;
            EXPECT_EQ(nLen, values.at("Element").bytes.size()) << r.pszCase << " " << strElement;
        }
        for (const auto& [strElement, strText] : r.texts)
            EXPECT_EQ(strText, store.Get(strObject + "\\Elements\\" + strElement, "Element")) << r.pszCase;
        // The two devices of an object are one value.
        const std::string strDevice = strObject + "\\Elements\\11000001";
        const std::string strOsDevice = strObject + "\\Elements\\21000001";
        if (keys.count(strOsDevice)) {
            EXPECT_EQ(keys.at(strDevice).at("Element").bytes, keys.at(strOsDevice).at("Element").bytes) << r.pszCase;
        }
        // The store's other objects are untouched.
        EXPECT_EQ("Windows 10", store.Get("Objects\\{aaaaaaaa-0000-4000-8000-000000000001}\\Elements\\12000004", "Element"));
    }
}

TEST(BcdStore, AFailingWriteLeavesNoHalfMadeObject)
{
    Store store(false);
    const std::string strBefore = store.Export();
    int nFailAt = 1;
    for (;; ++nFailAt) {
        zxtest::FailingHive failing(store.pHive.get(), nFailAt, zxtest::FailingHive::kSetValue | zxtest::FailingHive::kCreateKey);
        BcdControl bcd(&failing);
        BcdObjectId id;
        const bool bOk = bcd.CreateOsLoader(L"Windows", MbrId(), &id);
        if (!failing.Failed()) {
            ASSERT_TRUE(bOk);
            break;
        }
        EXPECT_FALSE(bOk) << nFailAt;
        EXPECT_EQ(static_cast<LONG>(ERROR_CANTWRITE), bcd.LastError());
        store.Commit();
        EXPECT_EQ(strBefore, store.Export()) << "write " << nFailAt;
    }
    // Keys: Description, Elements, eight element keys; values: Type and seven elements.
    EXPECT_EQ(19, nFailAt);
}

TEST(BcdStore, DisplayOrderDefaultAndBootManagerSettings)
{
    Store store(true);
    BcdControl bcd(store.pHive.get());
    const std::wstring A = OLD_LOADER;
    const std::wstring X = L"{cccccccc-0000-4000-8000-000000000003}";
    std::vector<std::wstring> order;

    ASSERT_TRUE(bcd.AddToDisplayOrder(X, true));
    ASSERT_TRUE(bcd.GetDisplayOrder(&order));
    EXPECT_EQ((std::vector<std::wstring>{X, A}), order);
    ASSERT_TRUE(bcd.AddToDisplayOrder(A, false));
    ASSERT_TRUE(bcd.GetDisplayOrder(&order));
    EXPECT_EQ((std::vector<std::wstring>{X, A, A}), order);
    // Removal compares exactly; the lookup ignores case.
    std::wstring strUpper = A;
    for (wchar_t& c : strUpper)
        c = static_cast<wchar_t>(std::towupper(c));
    ASSERT_TRUE(bcd.RemoveFromDisplayOrder(strUpper));
    ASSERT_TRUE(bcd.GetDisplayOrder(&order));
    EXPECT_EQ(3u, order.size());
    EXPECT_TRUE(bcd.IsInDisplayOrder(strUpper));
    ASSERT_TRUE(bcd.RemoveFromDisplayOrder(A));
    ASSERT_TRUE(bcd.GetDisplayOrder(&order));
    EXPECT_EQ((std::vector<std::wstring>{X}), order);

    ASSERT_TRUE(bcd.SetDefault(X));
    std::wstring strDefault;
    ASSERT_TRUE(bcd.GetDefault(&strDefault));
    EXPECT_EQ(X, strDefault);
    ASSERT_TRUE(bcd.ClearBootSequence());
    ASSERT_TRUE(bcd.SetBootMgrDevice(GptId()));
    EXPECT_FALSE(bcd.SetTimeout(30));  // no timeout element in this store: not created
    EXPECT_FALSE(bcd.GetResumeObject(&strDefault));
    store.Commit();

    const std::string strBootMgr = "Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Elements\\";
    auto keys = ParseExport(store.Export());
    const zxtest::ExportedValue& def = keys.at(strBootMgr + "23000003").at("Element");
    EXPECT_EQ("hex(1)", def.strType);
    ASSERT_EQ(128u, def.bytes.size());
    EXPECT_EQ(Utf16LeEncode(X), std::vector<uint8_t>(def.bytes.begin(), def.bytes.begin() + 76));
    EXPECT_EQ(std::vector<uint8_t>(52, 0), std::vector<uint8_t>(def.bytes.begin() + 76, def.bytes.end()));
    const zxtest::ExportedValue& seq = keys.at(strBootMgr + "24000002").at("Element");
    EXPECT_EQ("hex(7)", seq.strType);
    EXPECT_EQ(std::vector<uint8_t>(256, 0), seq.bytes);
    EXPECT_EQ(88u, keys.at(strBootMgr + "11000001").at("Element").bytes.size());
    EXPECT_EQ(keys.at(strBootMgr + "24000001").at("Element").bytes,
              Utf16LeEncode(X + std::wstring(1, L'\0') + std::wstring(1, L'\0')));

    ASSERT_TRUE(bcd.ClearDisplayOrder());
    store.Commit();
    keys = ParseExport(store.Export());
    EXPECT_EQ(std::vector<uint8_t>(4, 0), keys.at(strBootMgr + "24000001").at("Element").bytes);
    EXPECT_FALSE(bcd.IsInDisplayOrder(X));
}

TEST(BcdStore, DisplayOrderIsCreatedWhenMissing)
{
    Store store(false);
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS),
              store.pHive->DeleteTree(L"Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Elements\\24000001"));
    BcdControl bcd(store.pHive.get());
    EXPECT_FALSE(bcd.ClearDisplayOrder());
    ASSERT_TRUE(bcd.AddToDisplayOrder(OLD_LOADER, false));
    std::vector<std::wstring> order;
    ASSERT_TRUE(bcd.GetDisplayOrder(&order));
    EXPECT_EQ((std::vector<std::wstring>{OLD_LOADER}), order);
    // A hive without the Objects key is no store: nothing is built in it.
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), store.pHive->DeleteTree(L"Objects"));
    BcdObjectId id;
    EXPECT_FALSE(bcd.CreateOsLoader(L"Windows", MbrId(), &id));
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND), store.pHive->KeyExists(L"Objects"));
}


TEST(BcdStore, VolumeMatchTable)
{
    BcdPartitionId otherDisk = GptId();
    otherDisk.diskGuid[0] ^= 1;
    BcdPartitionId otherPart = GptId();
    otherPart.partGuid[15] ^= 1;
    BcdPartitionId otherOffset = MbrId();
    otherOffset.nByteOffset += 512;
    BcdPartitionId otherSignature = MbrId();
    otherSignature.nSignature ^= 0x100;
    const struct {
        const char* pszCase;
        BcdPartitionId device;
        BcdPartitionId volume;
        int nExpect;
    } rows[] = {
        {"gpt, the volume", GptId(), GptId(), 1},
        {"gpt, equal partition guid on another disk", GptId(), otherDisk, 0},
        {"gpt, another partition", GptId(), otherPart, 0},
        {"gpt device, mbr volume", GptId(), MbrId(), 0},
        {"mbr, the volume", MbrId(), MbrId(), 1},
        {"mbr, another offset", MbrId(), otherOffset, 0},
        {"mbr, another disk", MbrId(), otherSignature, 0},
        {"mbr device, gpt volume", MbrId(), GptId(), 0},
    };
    Store store(true);
    BcdControl bcd(store.pHive.get());
    EXPECT_EQ(-1, bcd.IsBootMgrOnVolume(GptId()));  // no device element yet
    for (const auto& r : rows) {
        ASSERT_TRUE(bcd.SetBootMgrDevice(r.device));
        EXPECT_EQ(r.nExpect, bcd.IsBootMgrOnVolume(r.volume)) << r.pszCase;
    }
    // A device value of another length names nothing.
    const std::vector<uint8_t> longer(96, 0);
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS),
              store.pHive->SetValue(BcdElementKey(BCD_BOOTMGR, BCD_ELEM_DEVICE), L"Element", PLAT_REG_BINARY,
                                    longer.data(), longer.size()));
    EXPECT_EQ(-1, bcd.IsBootMgrOnVolume(GptId()));
}

TEST(BcdStore, SelectDefaultOnVolume)
{
    Store store(true);
    BcdControl bcd(store.pHive.get());
    // The old loader is displayed and default but names no partition: none found.
    ASSERT_TRUE(bcd.SetDefault(OLD_LOADER));
    EXPECT_EQ(0, bcd.SelectDefaultOnVolume(GptId()));

    // A displayed entry whose two devices name the volume becomes the default.
    BcdObjectId onVolume;
    ASSERT_TRUE(bcd.CreateOsLoader(L"Windows", GptId(), &onVolume));
    ASSERT_TRUE(bcd.AddToDisplayOrder(onVolume.strText, false));
    // The default's two devices differ: it is passed over.
    ASSERT_TRUE(bcd.SetObjectDevices(OLD_LOADER, GptId()));
    BcdPartitionId elsewhere = GptId();
    elsewhere.partGuid[0] ^= 1;
    const std::vector<uint8_t> other = EncodePartitionDevice(elsewhere);
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS),
              store.pHive->SetValue(BcdElementKey(OLD_LOADER, BCD_ELEM_OS_DEVICE), L"Element", PLAT_REG_BINARY,
                                    other.data(), other.size()));
    EXPECT_EQ(1, bcd.SelectDefaultOnVolume(GptId()));
    std::wstring strDefault;
    ASSERT_TRUE(bcd.GetDefault(&strDefault));
    EXPECT_EQ(onVolume.strText, strDefault);

    // A default on the volume that is not displayed is put at the head of the list.
    ASSERT_TRUE(bcd.ClearDisplayOrder());
    ASSERT_TRUE(bcd.AddToDisplayOrder(OLD_LOADER, false));
    EXPECT_EQ(1, bcd.SelectDefaultOnVolume(GptId()));
    std::vector<std::wstring> order;
    ASSERT_TRUE(bcd.GetDisplayOrder(&order));
    EXPECT_EQ((std::vector<std::wstring>{onVolume.strText, OLD_LOADER}), order);
}

// What the move executors leave in the store after moving Windows' partition
// (which is also the system partition), on both kinds of store.
TEST(BcdStore, SequenceAfterAMoveOfTheWindowsPartition)
{
    for (bool bUefi : {false, true}) {
        Store store(bUefi);
        BcdControl bcd(store.pHive.get());
        const BcdPartitionId moved = bUefi ? GptId() : MbrId();
        BcdObjectId loader;
        ASSERT_TRUE(bcd.AfterPartitionMove(moved, true, true, &loader)) << bUefi;
        store.Commit();
        const std::string strLoader = Narrow(loader.strText);
        const std::string strBootMgr = "Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Elements\\";
        auto keys = ParseExport(store.Export());
        // The new loader alone in the display order, and the default.
        EXPECT_EQ(EncodeMultiString({loader.strText}), keys.at(strBootMgr + "24000001").at("Element").bytes);
        EXPECT_EQ(strLoader, store.Get(strBootMgr + "23000003", "Element"));
        // Its resume object linked both ways.
        const std::string strResume = store.Get("Objects\\" + strLoader + "\\Elements\\23000003", "Element");
        EXPECT_EQ(38u, strResume.size());
        EXPECT_EQ(256u, keys.at("Objects\\" + strLoader + "\\Elements\\23000003").at("Element").bytes.size());
        EXPECT_EQ(strResume, store.Get(strBootMgr + "23000006", "Element"));
        EXPECT_EQ(std::to_string(BCD_OBJ_RESUME), store.Get("Objects\\" + strResume + "\\Description", "Type"));
        // The boot manager's device is the moved partition.
        EXPECT_EQ(1, bcd.IsBootMgrOnVolume(moved));
        EXPECT_EQ(1, bcd.SelectDefaultOnVolume(moved));
    }
}

TEST(BcdStore, InitStoreObjectsTwiceEqualsOnce)
{
    for (bool bFirmware : {false, true}) {
        Store store(bFirmware);
        BcdControl bcd(store.pHive.get());
        ASSERT_TRUE(bcd.InitStoreObjects(bFirmware));
        store.Commit();
        const std::string strOnce = store.Export();
        ASSERT_TRUE(bcd.InitStoreObjects(bFirmware));
        store.Commit();
        EXPECT_EQ(strOnce, store.Export());
        EXPECT_EQ("1", store.Get("Description", "System"));
        EXPECT_EQ("1", store.Get("Description", bFirmware ? "FirmwareModified" : "TreatAsSystem"));
        EXPECT_EQ(std::string::npos, strOnce.find(bFirmware ? "TreatAsSystem" : "FirmwareModified"));
        const auto keys = ParseExport(strOnce);
        const auto& inherit = keys.at("Objects\\{1afa9c49-16ab-4a5c-901b-212802da9460}\\Elements\\14000006").at("Element");
        EXPECT_EQ("hex(7)", inherit.strType);
        EXPECT_EQ(256u, inherit.bytes.size());
        EXPECT_EQ((std::vector<std::wstring>{BCD_GLOBAL_SETTINGS}), DecodeMultiString(inherit.bytes));
        EXPECT_EQ(std::vector<uint8_t>{1},
                  keys.at("Objects\\{0ce4991b-e6b3-4b16-b23c-5e0d9250e5d9}\\Elements\\16000020").at("Element").bytes);
        EXPECT_EQ("537919488", store.Get("Objects\\{5189b25c-5558-4bf2-bca4-289b11bd29e2}\\Description", "Type"));
    }
    // A resume-loader settings object that exists is left as it is, unrepaired.
    Store store(false);
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS),
              store.pHive->CreateKey(L"Objects\\{1afa9c49-16ab-4a5c-901b-212802da9460}\\Elements"));
    BcdControl bcd(store.pHive.get());
    ASSERT_TRUE(bcd.InitStoreObjects(false));
    EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND),
              store.pHive->KeyExists(L"Objects\\{1afa9c49-16ab-4a5c-901b-212802da9460}\\Description"));
    // Nothing written at all is a failure.
    Store bare(false);
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), bare.pHive->DeleteTree(L"Objects"));
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), bare.pHive->DeleteTree(L"Description"));
    EXPECT_FALSE(BcdControl(bare.pHive.get()).InitStoreObjects(true));
}

TEST(BcdStore, LinksBetweenObjects)
{
    Store store(false);
    BcdControl bcd(store.pHive.get());
    const std::wstring strNoElements = L"{eeeeeeee-0000-4000-8000-000000000005}";
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), store.pHive->CreateKey(BcdObjectKey(strNoElements)));
    EXPECT_FALSE(bcd.SetRecovery(strNoElements, OLD_LOADER));
    std::vector<std::wstring> names;
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), store.pHive->ListSubkeys(BcdObjectKey(strNoElements), &names));
    EXPECT_TRUE(names.empty());

    ASSERT_TRUE(bcd.SetRecovery(OLD_LOADER, strNoElements));
    ASSERT_TRUE(bcd.SetObjectDevices(OLD_LOADER, MbrId()));
    store.Commit();
    const auto keys = ParseExport(store.Export());
    const std::string strOld = "Objects\\{aaaaaaaa-0000-4000-8000-000000000001}\\Elements\\";
    EXPECT_EQ("hex(7)", keys.at(strOld + "14000008").at("Element").strType);
    EXPECT_EQ(128u, keys.at(strOld + "14000008").at("Element").bytes.size());
    EXPECT_EQ(std::vector<uint8_t>{1}, keys.at(strOld + "16000009").at("Element").bytes);
    EXPECT_EQ(EncodePartitionDevice(MbrId()), keys.at(strOld + "11000001").at("Element").bytes);
    EXPECT_EQ(EncodePartitionDevice(MbrId()), keys.at(strOld + "21000001").at("Element").bytes);
}

}  // namespace

namespace {

void SetRaw(Store& store, const std::wstring& strObject, uint32_t nElement, uint32_t nType,
            const std::vector<uint8_t>& data)
{
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), store.pHive->CreateKey(BcdElementKey(strObject, nElement)));
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), store.pHive->SetValue(BcdElementKey(strObject, nElement), L"Element",
                                                                     nType, data.data(), data.size()));
}

std::string ElementKeyOf(const std::wstring& strObject, uint32_t nElement)
{
    return Narrow(BcdElementKey(strObject, nElement));
}

BcdRepointRequest RamdiskRequest()
{
    BcdRepointRequest request;
    request.bBootIsMbr = false;
    request.target = GptId();
    request.strFilePath = L"\\sources\\boot.wim";
    request.sdiPartition = MbrId();
    request.strSdiPath = L"\\boot\\boot.sdi";
    return request;
}

bool SamePartition(const BcdPartitionId& a, const BcdPartitionId& b)
{
    return EncodePartitionDevice(a) == EncodePartitionDevice(b);
}

}  // namespace

TEST(BcdStore, LoaderFlagsReadAsOneByte)
{
    Store store(false);
    BcdControl bcd(store.pHive.get());
    EXPECT_FALSE(bcd.IsWinPeLoader(OLD_LOADER));
    const std::tuple<uint32_t, std::vector<uint8_t>, bool> cases[] = {
        {BCD_ELEM_WINPE, {0}, false},
        {BCD_ELEM_WINPE, {1}, true},
        {BCD_ELEM_WINPE, {1, 0}, false},
        {BCD_ELEM_DETECT_HAL, {2}, false},
        {BCD_ELEM_DETECT_HAL, {1}, true},
    };
    for (const auto& [nElement, data, bExpect] : cases) {
        SetRaw(store, OLD_LOADER, nElement, PLAT_REG_BINARY, data);
        EXPECT_EQ(bExpect, nElement == BCD_ELEM_WINPE ? bcd.IsWinPeLoader(OLD_LOADER) : bcd.IsDetectHalSet(OLD_LOADER))
            << std::hex << nElement << " " << data.size();
    }
}

// A loader repointed to a partition and twice to a ramdisk, judged by the
// export; a loader that lacks one of the keys is left as it was.
TEST(BcdStore, LoaderRepointedToPartitionAndRamdisk)
{
    Store store(true);
    BcdControl bcd(store.pHive.get());
    BcdObjectId loader;
    ASSERT_TRUE(bcd.CreateOsLoader(L"Windows", MbrId(), &loader));
    BcdRepointRequest request;
    request.bBootIsMbr = false;
    request.target = GptId();
    ASSERT_TRUE(bcd.RepointLoaderToPartition(loader.strText, request));
    store.Commit();
    auto keys = ParseExport(store.Export());
    EXPECT_EQ(EncodePartitionDevice(GptId()), keys.at(ElementKeyOf(loader.strText, BCD_ELEM_DEVICE)).at("Element").bytes);
    EXPECT_EQ(EncodePartitionDevice(GptId()), keys.at(ElementKeyOf(loader.strText, BCD_ELEM_OS_DEVICE)).at("Element").bytes);
    EXPECT_EQ("hex(1)", keys.at(ElementKeyOf(loader.strText, BCD_ELEM_PATH)).at("Element").strType);
    EXPECT_EQ(58u, keys.at(ElementKeyOf(loader.strText, BCD_ELEM_PATH)).at("Element").bytes.size());
    EXPECT_EQ("\\Windows\\system32\\winload.efi", store.Get(ElementKeyOf(loader.strText, BCD_ELEM_PATH), "Element"));

    // The old loader has a path but no devices: nothing of it changes.
    SetRaw(store, OLD_LOADER, BCD_ELEM_PATH, PLAT_REG_SZ, EncodeText(L"\\old", true));
    store.Commit();
    const std::string strBefore = store.Export();
    EXPECT_FALSE(bcd.RepointLoaderToPartition(OLD_LOADER, request));
    EXPECT_FALSE(bcd.RepointLoaderToRamdisk(OLD_LOADER, RamdiskRequest()));
    store.Commit();
    EXPECT_EQ(strBefore, store.Export());

    BcdObjectId first;
    BcdObjectId second;
    ASSERT_TRUE(bcd.RepointLoaderToRamdisk(loader.strText, RamdiskRequest(), &first));
    ASSERT_TRUE(bcd.RepointLoaderToRamdisk(loader.strText, RamdiskRequest(), &second));
    store.Commit();
    keys = ParseExport(store.Export());
    EXPECT_NE(first.strText, second.strText);
    for (const BcdObjectId* p : {&first, &second})
        EXPECT_EQ(std::to_string(BCD_OBJ_DEVICE_OPTIONS),
                  store.Get("Objects\\" + Narrow(p->strText) + "\\Description", "Type"));
    const std::vector<uint8_t> device = EncodeRamdiskDevice(second.guid, GptId(), L"\\sources\\boot.wim");
    EXPECT_EQ(176u, device.size());
    EXPECT_EQ(device, keys.at(ElementKeyOf(loader.strText, BCD_ELEM_DEVICE)).at("Element").bytes);
    EXPECT_EQ(device, keys.at(ElementKeyOf(loader.strText, BCD_ELEM_OS_DEVICE)).at("Element").bytes);
    EXPECT_EQ(1024u, keys.at(ElementKeyOf(loader.strText, BCD_ELEM_PATH)).at("Element").bytes.size());
    EXPECT_EQ("\\Windows\\system32\\winload.efi", store.Get(ElementKeyOf(loader.strText, BCD_ELEM_PATH), "Element"));

    BcdRamdiskSource source;
    ASSERT_TRUE(bcd.ReadRamdiskSource(loader.strText, &source));
    EXPECT_TRUE(SamePartition(GptId(), source.wimPartition));
    EXPECT_EQ(L"\\sources\\boot.wim", source.strWimPath);
    EXPECT_TRUE(SamePartition(MbrId(), source.sdiPartition));
    EXPECT_EQ(L"\\boot\\boot.sdi", source.strSdiPath);
    // A partition device is not a ramdisk's.
    EXPECT_FALSE(bcd.ReadRamdiskSource(OLD_LOADER, &source));
}

// The default's recovery loader: the first of its recovery sequence, where
// its files lie, and repointed to a new ramdisk.
TEST(BcdStore, RecoveryLoaderReadersAndRepoint)
{
    Store store(true);
    BcdControl bcd(store.pHive.get());
    ASSERT_TRUE(bcd.SetDefault(OLD_LOADER));
    BcdObjectId recovery;
    EXPECT_FALSE(bcd.GetDefaultRecoveryObject(&recovery));
    BcdPartitionId partition;
    EXPECT_FALSE(bcd.GetRecoveryDevice(&partition));

    BcdObjectId options;
    BcdObjectId pe;
    ASSERT_TRUE(bcd.CreateRamdiskOptionsObject(MbrId(), L"\\Recovery\\boot.sdi", &options));
    ASSERT_TRUE(bcd.CreatePeLoaderObject(BcdPeForm::First, false, L"Recovery", GptId(), L"\\Recovery\\winre.wim",
                                         options, &pe));
    SetRaw(store, OLD_LOADER, BCD_ELEM_RECOVERY_SEQUENCE, PLAT_REG_MULTI_SZ, EncodeMultiString({pe.strText, OLD_LOADER}));
    ASSERT_TRUE(bcd.GetDefaultRecoveryObject(&recovery));
    EXPECT_EQ(pe.strText, recovery.strText);
    EXPECT_EQ(0, std::memcmp(pe.guid, recovery.guid, 16));

    ASSERT_TRUE(bcd.GetRecoveryDevice(&partition));
    EXPECT_TRUE(SamePartition(GptId(), partition));
    BcdRamdiskSource source;
    ASSERT_TRUE(bcd.GetRecoverySource(&source));
    EXPECT_EQ(L"\\Recovery\\winre.wim", source.strWimPath);
    EXPECT_EQ(L"\\Recovery\\boot.sdi", source.strSdiPath);

    ASSERT_TRUE(bcd.RepointRecoveryToRamdisk(RamdiskRequest()));
    ASSERT_TRUE(bcd.GetRecoverySource(&source));
    EXPECT_EQ(L"\\sources\\boot.wim", source.strWimPath);
    EXPECT_TRUE(SamePartition(MbrId(), source.sdiPartition));
    EXPECT_EQ(L"\\boot\\boot.sdi", source.strSdiPath);
}

// What the repair of a copied system does to the default, by its kind.
TEST(BcdStore, RepointDefaultEntryByKind)
{
    enum Kind { Plain, WinPe, HalOnly, Legacy, BootSector, Resume, NoDefault };
    const struct {
        Kind kind;
        bool bResult;
        const char* pszDevice;  // "partition", "ramdisk" or "same"
    } cases[] = {
        {Plain, true, "partition"}, {WinPe, true, "ramdisk"},  {HalOnly, true, "same"},   {Legacy, true, "same"},
        {BootSector, true, "same"}, {Resume, false, "same"},   {NoDefault, false, "same"},
    };
    for (const auto& c : cases) {
        Store store(false);
        BcdControl bcd(store.pHive.get());
        BcdObjectId loader;
        ASSERT_TRUE(bcd.CreateOsLoader(L"Windows", MbrId(), &loader));
        if (c.kind != NoDefault) {
            ASSERT_TRUE(bcd.SetDefault(loader.strText));
        }
        if (c.kind == WinPe || c.kind == HalOnly)
            SetRaw(store, loader.strText, BCD_ELEM_DETECT_HAL, PLAT_REG_BINARY, {1});
        if (c.kind == WinPe)
            SetRaw(store, loader.strText, BCD_ELEM_WINPE, PLAT_REG_BINARY, {1});
        const uint32_t nType = c.kind == Legacy ? BCD_OBJ_LEGACY_LOADER
                               : c.kind == BootSector ? BCD_OBJ_BOOT_SECTOR
                               : c.kind == Resume ? BCD_OBJ_RESUME
                                                  : BCD_OBJ_OS_LOADER;
        uint8_t type[4] = {static_cast<uint8_t>(nType), static_cast<uint8_t>(nType >> 8),
                           static_cast<uint8_t>(nType >> 16), static_cast<uint8_t>(nType >> 24)};
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), store.pHive->SetValue(BcdObjectKey(loader.strText) + L"\\Description",
                                                                         L"Type", PLAT_REG_DWORD, type, 4));
        PlatHiveValue before;
        ASSERT_TRUE(bcd.GetElement(loader.strText, BCD_ELEM_DEVICE, &before));

        BcdRepointRequest request = RamdiskRequest();
        request.bBootIsMbr = true;
        EXPECT_EQ(c.bResult, bcd.RepointDefaultEntry(request)) << c.kind;
        PlatHiveValue after;
        ASSERT_TRUE(bcd.GetElement(loader.strText, BCD_ELEM_DEVICE, &after));
        const std::string strDevice = c.pszDevice;
        if (strDevice == "same") {
            EXPECT_EQ(before.data, after.data) << c.kind;
        } else if (strDevice == "partition") {
            EXPECT_EQ(EncodePartitionDevice(GptId()), after.data) << c.kind;
        } else {
            BcdRamdiskSource source;
            ASSERT_TRUE(bcd.ReadRamdiskSource(loader.strText, &source)) << c.kind;
            EXPECT_EQ(L"\\sources\\boot.wim", source.strWimPath);
        }
        if (strDevice != "same") {
            store.Commit();
            EXPECT_EQ("\\Windows\\system32\\winload.exe", store.Get(ElementKeyOf(loader.strText, BCD_ELEM_PATH), "Element"))
                << c.kind;
        }
    }
}
