// What a restart that carries the queue over prepares from the running
// Windows: the boot store's template and the SYSTEM hive's copy, in the
// Windows folder of the image-mode Windows, judged by hivexregedit and
// hivexget. The live trees come from a stand-in of the system's registry.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "boot/carryprep.h"
#include "bootstore.h"
#include "handofftest.h"
#include "hiveexport.h"
#include "platform/livetree.h"
#include "platform/plainfile.h"
#include "testenv.h"
#include "toolrun.h"

using namespace boottest;
namespace fs = std::filesystem;

namespace {

// The running system's registry: each tree a file of the test, or an answer.
class CarryLiveTrees : public IPlatLiveTrees {
public:
    CarryLiveTrees() { m_pPrevious = PlatSetLiveTrees(this); }
    ~CarryLiveTrees() override { PlatSetLiveTrees(m_pPrevious); }
    CarryLiveTrees(const CarryLiveTrees&) = delete;
    CarryLiveTrees& operator=(const CarryLiveTrees&) = delete;

    LONG SaveTree(const std::wstring& strKey, const std::wstring& strPath) override
    {
        m_vecAsked.push_back(strKey);
        if (m_nAnswer)
            return m_nAnswer;
        std::error_code ec;
        fs::copy_file(strKey == L"SYSTEM" ? m_system : m_store, fs::path(strPath), fs::copy_options::overwrite_existing,
                      ec);
        return ec ? static_cast<LONG>(ERROR_CANTWRITE) : static_cast<LONG>(ERROR_SUCCESS);
    }

    fs::path m_store, m_system;
    LONG m_nAnswer = 0;
    std::vector<std::wstring> m_vecAsked;

private:
    IPlatLiveTrees* m_pPrevious = nullptr;
};

class CarryPrep : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_windows.Folder() / "Temp");
        m_template = m_windows.Folder() / "DIZAVAZA";
    }
    std::vector<uint8_t> Bytes(const std::string& strKey)
    {
        const auto keys = zxtest::ParseHiveExport(zxtest::ExportHive(m_template, STORE_PREFIX), STORE_PREFIX);
        return keys.count(strKey) && keys.at(strKey).count("Element") ? keys.at(strKey).at("Element").bytes
                                                                      : std::vector<uint8_t>();
    }
    static std::string Text(const std::vector<uint8_t>& v, size_t nAt)
    {
        return v.size() >= nAt + 8 ? std::string(v.begin() + static_cast<long>(nAt), v.begin() + static_cast<long>(nAt) + 8)
                                   : std::string();
    }

    BootDisks m_disks;
    zxtest::LogCapture m_log;
    handofftest::WindowsFolder m_windows {m_disks.Dir() / "Windows"};
    CarryLiveTrees m_trees;
    fs::path m_template;
};

// The live store becomes a template: the boot manager's device carries the
// system partition's placeholders, every loader the boot partition's, in
// the target's partition style; the rest of the store stays.
TEST_F(CarryPrep, TheLiveStoreBecomesTheTemplate)
{
    for (bool bUefi : {false, true}) {
        SCOPED_TRACE(bUefi ? "UEFI store, GPT target" : "BIOS store, MBR target");
        m_trees.m_store = m_disks.Dir() / "live.bcd";
        fs::remove(m_trees.m_store);
        MakeFixtureStore(m_trees.m_store, bUefi);
        std::ofstream(m_template) << "an old template";
        ASSERT_EQ(1, BackupAndFixBcdStore(bUefi, CarrySystemPart()));
        EXPECT_EQ(m_trees.m_vecAsked.back(), L"BCD00000000");

        const std::vector<uint8_t> mgr = Bytes(KeyOf(BOOTMGR, "11000001"));
        ASSERT_EQ(88u, mgr.size());
        EXPECT_EQ("kvsyspat", Text(mgr, 32));
        EXPECT_EQ("kvsysdsk", Text(mgr, 56));
        EXPECT_EQ(bUefi ? 0 : 1, mgr[52]);
        for (const char* pszLoader : {L1, L2}) {
            const std::vector<uint8_t> device = Bytes(KeyOf(pszLoader, "21000001"));
            ASSERT_EQ(88u, device.size()) << pszLoader;
            EXPECT_EQ("kvbotpat", Text(device, 32).substr(0, 8)) << pszLoader;
            EXPECT_EQ(bUefi ? 0 : 1, device[52]) << pszLoader;
        }
        const auto keys = zxtest::ParseHiveExport(zxtest::ExportHive(m_template, STORE_PREFIX), STORE_PREFIX);
        const auto& name = keys.at(KeyOf(L1, "12000004")).at("Element").bytes;
        EXPECT_EQ(name, zxtest::ParseHiveExport(zxtest::ExportHive(m_trees.m_store, STORE_PREFIX), STORE_PREFIX)
                            .at(KeyOf(L1, "12000004"))
                            .at("Element")
                            .bytes);
    }
}

// Every road that cannot make the template logs why and leaves none, not
// even the one of an earlier run.
TEST_F(CarryPrep, NoTemplateIsLeftWhenItCannotBeMade)
{
    m_trees.m_store = m_disks.Dir() / "garbage.bcd";
    std::ofstream(m_trees.m_store) << "not a hive at all";
    struct Case {
        const char* pszName;
        LONG nAnswer;           // the live registry's answer to the save
        bool bSystemPart;       // the layout names a system partition
        const char* pszLine;
    } cases[] = {
        {"no store loaded, no system partition", ERROR_FILE_NOT_FOUND, false, "get pCurSysPart failed!"},
        {"no store loaded, the system partition has no volume name", ERROR_FILE_NOT_FOUND, true,
         "GetVolumeGuid failed."},
        {"the save is refused", ERROR_ACCESS_DENIED, false, "RegSaveKeyW failed!"},
        {"the saved store cannot be read", 0, false, "ParaseAndFixBCD failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::ofstream(m_template) << "an old template";
        m_trees.m_nAnswer = c.nAnswer;
        CarrySystemPart system;
        system.bFound = c.bSystemPart;
        system.nDisk = 1;
        system.nStartSector = MBR_SLOT_START[0];
        m_log.Clear();
        EXPECT_EQ(0, BackupAndFixBcdStore(false, system));
        EXPECT_EQ(1u, m_log.Count(c.pszLine));
        EXPECT_FALSE(fs::exists(m_template));
    }
}

// The SYSTEM hive of the image-mode Windows saved with its storage drivers
// reset, in a folder only its owner can open; the live hive stays as it was.
// A folder that holds someone else's file is not used.
TEST_F(CarryPrep, TheSystemHiveIsSavedWithTheStorageDriversReset)
{
    PlatSetLiveTrees(nullptr);  // the image-mode Windows' own files
    const fs::path live = m_windows.Folder() / "System32" / "config" / "SYSTEM";
    fs::create_directories(live.parent_path());
    const std::string P = "HKEY_LOCAL_MACHINE\\SYSTEM";
    const std::string S = P + "\\ControlSet001\\Services";
    const std::string strReg = "[" + P + "\\Select]\n\"Current\"=dword:00000001\n\n[" + P + "\\ControlSet001]\n\n[" + S +
                               "]\n\n[" + S + "\\storahci]\n\"Start\"=dword:00000003\n\n[" + S +
                               "\\iaStorV]\n\"Start\"=dword:00000003\n\n[" + S +
                               "\\iaStorV\\StartOverride]\n\"0\"=dword:00000003\n\n";
    ASSERT_EQ(0, zxtest::MakeHiveFromReg(live, P, strReg));
    const std::string strLiveBefore = zxtest::ExportHive(live, P);
    const fs::path folder = m_windows.Folder() / "Temp" / "ZX1122332211";
    const fs::path copy = folder / "backup";
    auto start = [&](const fs::path& hive) {
        return zxtest::TrimLineEnds(
            zxtest::RunTool("hivexget " + zxtest::ShellQuote(hive.string()) + " 'ControlSet001\\Services\\storahci' Start",
                            false)
                .strOut);
    };

    // An earlier run's copy is replaced.
    fs::create_directories(folder);
    std::ofstream(copy) << "an old copy";
    ASSERT_EQ(1, SaveSystemHiveCopy()) << m_log.Lines().back();
    EXPECT_EQ("0", start(copy));
    EXPECT_EQ("3", start(live));
    EXPECT_EQ(strLiveBefore, zxtest::ExportHive(live, P));
    EXPECT_EQ(std::string::npos, zxtest::ExportHive(copy, P).find("StartOverride"));
    EXPECT_EQ(fs::perms::owner_all, fs::status(folder).permissions() & fs::perms::all);

    // Someone else's file in the folder: nothing is saved there.
    std::ofstream(folder / "planted") << "x";
    m_log.Clear();
    EXPECT_EQ(0, SaveSystemHiveCopy());
    EXPECT_EQ(1u, m_log.Count("Failed to CreateDirectoryW."));
    EXPECT_FALSE(fs::exists(copy));
    fs::remove(folder / "planted");

    // No SYSTEM hive: nothing to save.
    fs::remove(live);
    m_log.Clear();
    EXPECT_EQ(0, SaveSystemHiveCopy());
    EXPECT_EQ(1u, m_log.Count("Failed to open regkey."));
    EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
