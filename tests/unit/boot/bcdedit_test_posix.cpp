// The offline store editor on fixture stores (BIOS and UEFI) over disks made
// by sgdisk, sfdisk and fdisk; every store it wrote is judged by
// hivexregedit --export and hivexget, the patched ones also by hivexsh.
#include "boot/bcdedit.h"
#include "boot/bcdfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bootstore.h"
#include "hiveexport.h"
#include "toolrun.h"

using namespace NQBASE_STATIC;
using namespace boottest;
using zxtest::RunTool;
using zxtest::ShellQuote;

namespace {

const wchar_t* const RECOVERY_IMAGE = L"\\Recovery\\WindowsRE\\Winre.wim";

std::vector<uint8_t> OptGuid()
{
    return zxtest::GuidBytes(std::string(OPT).substr(1, 36));
}

// The partitions of the old machine and of the repair's target.
struct Machine {
    BcdPartitionId oldSystem, oldWindows, newSystem, newWindows;
};

Machine MachineOf(bool bUefi)
{
    if (bUefi)
        return {GptId(GPT_DISK, GPT_PART1), GptId(GPT_DISK, GPT_PART2), GptId(GPT_DISK, GPT_PART2),
                GptId(GPT_DISK, GPT_PART1)};
    return {MbrId(MBR_SLOT_START[0]), MbrId(MBR_SLOT_START[1]), MbrId(MBR_SLOT_START[2]), MbrId(MBR_SLOT_START[3])};
}

BcdFixParam RepairParam(const Machine& m)
{
    BcdFixParam param {};
    param.entries[BCD_FIX_SYSTEM] = MakeFixEntry(m.newSystem);
    param.entries[BCD_FIX_BOOT] = MakeFixEntry(m.newWindows);
    param.entries[BCD_FIX_RECOVERY] = MakeFixEntry(m.newWindows);
    return param;
}

BcdFixParam TemplateParam(bool bUefi)
{
    BcdFixParam param {};
    for (BcdFixEntry& entry : param.entries)
        entry.nStyle = bUefi ? BCD_FIX_STYLE_GPT : BCD_FIX_STYLE_MBR;
    return param;
}

std::vector<uint8_t> Sz(const std::wstring& str)
{
    return EncodeText(str, true);
}

// A device value with placeholders over its partition fields (at nAt) as the
// template mode leaves them; nOrdinal < 0: without ordinal.
std::vector<uint8_t> WithPlaceholders(std::vector<uint8_t> device, size_t nAt, bool bUefi, const char* pszDisk,
                                      const char* pszPart, int nOrdinal)
{
    device[nAt + 20] = bUefi ? 0 : 1;
    std::memcpy(&device[nAt], pszPart, 8);
    std::memcpy(&device[nAt + 24], pszDisk, 8);
    if (nOrdinal >= 0) {
        std::memset(&device[nAt + 8], 0, 8);
        std::memset(&device[nAt + 32], 0, 8);
        device[nAt + 8] = static_cast<uint8_t>(nOrdinal);
        device[nAt + 32] = static_cast<uint8_t>(nOrdinal);
    }
    return device;
}

using Expected = std::map<std::string, std::vector<uint8_t>>;  // key of an element -> its bytes

// What a repair leaves (and a template filled for the same target).
Expected RepairedValues(bool bUefi)
{
    const Machine m = MachineOf(bUefi);
    const std::wstring strExt = bUefi ? L".efi" : L".exe";
    const auto sys = EncodePartitionDevice(m.newSystem);
    const auto win = EncodePartitionDevice(m.newWindows);
    Expected e;
    e[KeyOf(BOOTMGR, "11000001")] = sys;
    e[KeyOf(BOOTMGR, "12000002")] = Sz(bUefi ? L"\\EFI\\Microsoft\\Boot\\bootmgfw.efi" : L"\\bootmgr");
    for (const char* p : {L1, L2, RES}) {
        e[KeyOf(p, "11000001")] = win;
        e[KeyOf(p, "21000001")] = win;
    }
    e[KeyOf(L1, "12000002")] = Sz(L"\\Windows\\system32\\winload" + strExt);
    e[KeyOf(L2, "12000002")] = Sz(L"\\Windows\\system32\\winload" + strExt);
    e[KeyOf(L2, "42000002")] = Sz(L"\\system32\\winload" + strExt);
    e[KeyOf(RES, "12000002")] = Sz(L"\\Windows\\system32\\winresume" + strExt);
    // A loader without description keeps its old device.
    e[KeyOf(L3, "11000001")] = EncodePartitionDevice(m.oldWindows);
    const auto ramdisk = EncodeRamdiskDevice(OptGuid().data(), m.newWindows, RECOVERY_IMAGE);
    e[KeyOf(RE, "11000001")] = ramdisk;
    e[KeyOf(RE, "21000001")] = ramdisk;
    e[KeyOf(RE, "12000002")] = Sz(L"\\Windows\\system32\\winload" + strExt);
    e[KeyOf(OPT, "31000003")] = win;
    e[KeyOf(OPT, "32000004")] = Sz(L"\\Recovery\\Old\\boot.sdi");
    e[KeyOf(MEM, "11000001")] = sys;
    e[KeyOf(MEM, "12000002")] = Sz(bUefi ? L"\\EFI\\Microsoft\\Boot\\memtest.efi" : L"\\boot\\memtest.exe");
    return e;
}

Expected TemplateValues(bool bUefi)
{
    const Machine m = MachineOf(bUefi);
    Expected e = RepairedValues(bUefi);
    const auto mgr = WithPlaceholders(EncodePartitionDevice(m.oldSystem), 32, bUefi, "kvsysdsk", "kvsyspat", -1);
    e[KeyOf(BOOTMGR, "11000001")] = mgr;
    e[KeyOf(MEM, "11000001")] = mgr;
    const auto oldWin = EncodePartitionDevice(m.oldWindows);
    for (const auto& [p, n] : {std::pair {L1, 0}, std::pair {L2, 1}, std::pair {RES, 0}}) {
        e[KeyOf(p, "11000001")] = WithPlaceholders(oldWin, 32, bUefi, "kvbotdsk", "kvbotpat", n);
        e[KeyOf(p, "21000001")] = e[KeyOf(p, "11000001")];
    }
    const auto ramdisk = WithPlaceholders(EncodeRamdiskDevice(OptGuid().data(), m.oldWindows, RECOVERY_IMAGE), 84, bUefi,
                                          "kvbotdsk", "kvbotpat", 0);
    e[KeyOf(RE, "11000001")] = ramdisk;
    e[KeyOf(RE, "21000001")] = ramdisk;
    e[KeyOf(OPT, "31000003")] = WithPlaceholders(oldWin, 32, bUefi, "kvbotdsk", "kvbotpat", -1);
    return e;
}

class BcdEditStores : public ::testing::Test {
protected:
    std::filesystem::path Store(bool bUefi)
    {
        const auto path = m_disks.Dir() / (bUefi ? "uefi.bcd" : "bios.bcd");
        MakeFixtureStore(path, bUefi);
        return path;
    }
    static zxtest::HiveExport Export(const std::filesystem::path& path)
    {
        return zxtest::ParseHiveExport(zxtest::ExportHive(path, STORE_PREFIX), STORE_PREFIX);
    }
    // Every expected element holds exactly the expected bytes.
    static void ExpectValues(const std::filesystem::path& path, const Expected& expected, const std::string& strCase)
    {
        const zxtest::HiveExport keys = Export(path);
        for (const auto& [strKey, bytes] : expected) {
            ASSERT_TRUE(keys.count(strKey) && keys.at(strKey).count("Element")) << strCase << " " << strKey;
            EXPECT_EQ(bytes, keys.at(strKey).at("Element").bytes) << strCase << " " << strKey;
        }
    }

    BootDisks m_disks;
    zxtest::LogCapture m_log;
};

TEST_F(BcdEditStores, ReadTemplateRepairOnBiosAndUefiStores)
{
    enum class Mode { Read, Template, Repair };
    for (bool bUefi : {false, true}) {
        for (Mode mode : {Mode::Read, Mode::Template, Mode::Repair}) {
            const std::string strCase = std::string(bUefi ? "uefi " : "bios ") +
                                        (mode == Mode::Read ? "read" : mode == Mode::Template ? "template" : "repair");
            const auto path = Store(bUefi);
            const zxtest::HiveExport before = Export(path);
            CBcdEdit edit;
            edit.SetParam(mode == Mode::Repair ? RepairParam(MachineOf(bUefi)) : TemplateParam(bUefi), 0, nullptr);
            EXPECT_EQ(BCD_EDIT_DONE, edit.ParaseAndFixBCD(path.wstring(), mode != Mode::Read, mode == Mode::Template))
                << strCase;
            zxtest::HiveExport after = Export(path);
            // Every mode drops the old machine's firmware variable, and only that in read mode.
            const std::string strMgrDescription = std::string("Objects\\") + BOOTMGR + "\\Description";
            EXPECT_EQ(1u, before.at(strMgrDescription).count("FirmwareVariable")) << strCase;
            EXPECT_EQ(0u, after.at(strMgrDescription).count("FirmwareVariable")) << strCase;
            EXPECT_EQ("269484034", zxtest::HiveGet(path, strMgrDescription, "Type")) << strCase;
            if (mode == Mode::Read) {
                zxtest::HiveExport expect = before;
                expect[strMgrDescription].erase("FirmwareVariable");
                EXPECT_EQ(expect.size(), after.size()) << strCase;
                for (const auto& [strKey, values] : expect) {
                    ASSERT_TRUE(after.count(strKey)) << strCase << strKey;
                    for (const auto& [strName, value] : values)
                        EXPECT_EQ(value.bytes, after[strKey][strName].bytes) << strCase << strKey << strName;
                }
                ASSERT_EQ(2u, edit.Loaders().size()) << strCase;
                EXPECT_EQ(std::wstring(L1, L1 + 38), edit.Loaders()[0].strObject);
                continue;
            }
            ExpectValues(path, mode == Mode::Repair ? RepairedValues(bUefi) : TemplateValues(bUefi), strCase);
            EXPECT_EQ(bUefi ? "\\EFI\\Microsoft\\Boot\\bootmgfw.efi" : "\\bootmgr",
                      zxtest::HiveGet(path, KeyOf(BOOTMGR, "12000002"), "Element"))
                << strCase;
            if (mode != Mode::Template)
                continue;
            // The template filled in the raw file names what the repair names.
            const Machine m = MachineOf(bUefi);
            CBcdFile file;
            if (bUefi)
                ASSERT_TRUE(file.UpdateBcd2GptForWin8(path.wstring(), m.newSystem.diskGuid, m.newSystem.partGuid,
                                                      m.newWindows.partGuid, nullptr));
            else
                ASSERT_TRUE(file.UpdateBcd2MbrForWin8(path.wstring(), MBR_SIGNATURE, MBR_SLOT_START[2],
                                                      MBR_SLOT_START[3], nullptr));
            EXPECT_EQ(0, RunTool("printf 'cd \\\\Objects\\nls\\n' | hivexsh " + ShellQuote(path.string())).nExit);
            ExpectValues(path, RepairedValues(bUefi), strCase + " filled");
        }
    }
}

TEST_F(BcdEditStores, FailedRunsLeaveTheStoreAsItWas)
{
    const struct {
        const char* pszCase;
        bool bUefi;
        std::function<void(BcdFixParam*)> change;
        int nResult;
    } rows[] = {
        // A Windows partition that no disk has: never an all-zero disk GUID written as success.
        {"unknown gpt partition", true,
         [](BcdFixParam* p) {
             p->entries[BCD_FIX_BOOT] = MakeFixEntry(GptId(GPT_DISK, "EEEEEEEE-0001-4002-8003-000000000009"));
         },
         BCD_EDIT_ENTRY_FAILED},
        {"unknown system partition", true,
         [](BcdFixParam* p) {
             p->entries[BCD_FIX_SYSTEM] = MakeFixEntry(GptId(GPT_DISK, "EEEEEEEE-0001-4002-8003-000000000009"));
         },
         BCD_EDIT_BOOTMGR_FAILED},
        {"unknown recovery partition", true,
         [](BcdFixParam* p) {
             p->entries[BCD_FIX_RECOVERY] = MakeFixEntry(GptId(GPT_DISK, "EEEEEEEE-0001-4002-8003-000000000009"));
         },
         BCD_EDIT_ENTRY_FAILED},
    };
    for (const auto& r : rows) {
        const auto path = Store(r.bUefi);
        const std::string strBefore = zxtest::ReadWholeFile(path);
        BcdFixParam param = RepairParam(MachineOf(r.bUefi));
        r.change(&param);
        CBcdEdit edit;
        edit.SetParam(param, 0, nullptr);
        EXPECT_EQ(r.nResult, edit.ParaseAndFixBCD(path.wstring(), true, false)) << r.pszCase;
        EXPECT_EQ(strBefore, zxtest::ReadWholeFile(path)) << r.pszCase;
    }
    CBcdEdit edit;
    EXPECT_EQ(BCD_EDIT_LOAD_FAILED, edit.ParaseAndFixBCD((m_disks.Dir() / "none.bcd").wstring(), true, false));
}

}  // namespace
