// The worker of the restart into WinPE on a fixture store with the stand-in
// archiver: a finished run leaves the one-time entry (read back through
// hivexregedit and hivexget) and an empty marker; a cancel seen at any of its
// checks, a late cancel and a failure leave the store's objects and the
// drive as they were.
#include "boot/perestart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "boot/pequick.h"
#include "bootstore.h"
#include "hiveexport.h"

using namespace boottest;
namespace fs = std::filesystem;

namespace {

// The real configuration, with a cancel arriving right after one of its calls.
class CancellingCfg : public IBootQuickCfg {
public:
    CancellingCfg(IBootQuickCfg* pReal, PeRestartProgress* p, std::string strAfter)
        : m_pReal(pReal), m_p(p), m_strAfter(std::move(strAfter)) {}
    int AddBootOption() override { return After("add", m_pReal->AddBootOption()); }
    int SetBootOnce(int n) override { return After("once", m_pReal->SetBootOnce(n)); }
    int AddToBootSequence() override { return m_pReal->AddToBootSequence(); }
    int RemoveBootOption() override
    {
        ++m_nRemoves;
        return After("remove", m_pReal->RemoveBootOption());
    }
    int IsBootOptionExist() override { return m_pReal->IsBootOptionExist(); }
    int m_nRemoves = 0;

private:
    int After(const char* pszCall, int n)
    {
        if (m_strAfter == pszCall)
            PeRestartRequestCancel(m_p);
        return n;
    }
    IBootQuickCfg* m_pReal;
    PeRestartProgress* m_p;
    std::string m_strAfter;
};

class PeRestartWorker : public testing::Test {
protected:
    void SetUp() override
    {
        m_prog = m_dir.Path() / "prog";
        m_root = m_dir.Path() / "C";
        fs::create_directories(m_prog);
        fs::create_directories(m_root / "Windows");
        std::ofstream(m_prog / "kvpe.iso") << "image";
        const fs::path standin = fs::current_path() / "zx-standin";
        ASSERT_TRUE(fs::exists(standin)) << standin;
        fs::copy_file(standin, m_prog / "7z.exe");
        std::ofstream(m_prog / "7z.exe.make1") << "boot/boot.sdi\n";
        std::ofstream(m_prog / "7z.exe.make2") << "sources/boot.wim\n";
        m_store = m_dir.Path() / "bcd";
        MakeFixtureStore(m_store, true);
        m_places.strProgramFolder = m_prog.wstring();
        m_places.strWindowsFolder = (m_root / "Windows").wstring();
        m_places.strDriveRoot = m_root.wstring();
        m_places.strLogPath = (m_dir.Path() / "PeRestart.log").wstring();
        m_places.nWindowsDisk = 0;
        m_places.nWindowsStart = 2048;
        m_places.openStore = [this](std::unique_ptr<IPlatHive>* p) {
            return PlatOpenHiveFile(m_store.wstring(), true, p);
        };
        m_marker = m_root / "ZxExeInPe.dat";
        m_original = Objects();
        m_rec.nPauseMs = 0;
    }
    std::set<std::string> Objects() const
    {
        std::set<std::string> out;
        for (const auto& entry : zxtest::ParseHiveExport(zxtest::ExportHive(m_store, STORE_PREFIX), STORE_PREFIX)) {
            const std::string& strKey = entry.first;
            if (strKey.rfind("Objects\\", 0) == 0 && strKey.find('\\', 8) == std::string::npos)
                out.insert(strKey.substr(8));
        }
        return out;
    }
    std::string BootSequence() const
    {
        return zxtest::HiveGet(m_store, std::string("Objects\\") + BOOTMGR + "\\Elements\\24000002", "Element");
    }
    // The archiver counts its calls from the first again.
    void FreshArchiver() { fs::remove(m_prog / "calls.txt"); }
    void ExpectUntouched(const std::string& strCase)
    {
        EXPECT_EQ(m_original, Objects()) << strCase;
        EXPECT_FALSE(fs::exists(m_marker)) << strCase;
        EXPECT_FALSE(fs::exists(m_root / "Kavro" / "KavroBoot.wim")) << strCase;
    }

    BootDisks m_disks;
    zxtest::TempDir m_dir;
    zxtest::LogCapture m_log;
    fs::path m_prog, m_root, m_store, m_marker;
    PeBootPlaces m_places;
    std::set<std::string> m_original;
    PeRestartProgress m_rec;
};

TEST_F(PeRestartWorker, FinishedRunLeavesEntryAndEmptyMarker)
{
    std::vector<int> states;
    m_rec.pfnNotify = [](PeRestartProgress* p) {
        reinterpret_cast<std::vector<int>*>(p->nNotifyTarget.load())->push_back(p->nState.load());
    };
    m_rec.nNotifyTarget = reinterpret_cast<uintptr_t>(&states);
    // A marker left from an earlier run is truncated, not appended to.
    std::ofstream(m_marker) << "old";
    {
        GptBootQuickCfg cfg(m_places);
        EXPECT_EQ(1, PeBootOptionThread(&m_rec, &cfg, m_marker.wstring()));
    }
    EXPECT_EQ(PeRestart_Done, m_rec.nState.load());
    EXPECT_EQ((std::vector<int>{PeRestart_Adding, PeRestart_Done}), states);
    ASSERT_TRUE(fs::exists(m_marker));
    EXPECT_EQ(0u, fs::file_size(m_marker));
    std::set<std::string> added = Objects();
    for (const auto& str : m_original)
        added.erase(str);
    ASSERT_EQ(2u, added.size());
    std::string strLoader;
    for (const auto& str : added) {
        if (zxtest::HiveGet(m_store, "Objects\\" + str + "\\Elements\\12000004", "Element") == "Kavro PE")
            strLoader = str;
    }
    ASSERT_FALSE(strLoader.empty());
    EXPECT_NE(std::string::npos, BootSequence().find(strLoader));
    // A cancel that comes once the work is complete is not the worker's any
    // more: the caller takes it back.
    EXPECT_FALSE(PeRestartRequestCancel(&m_rec));
    {
        GptBootQuickCfg cfg(m_places);
        PeRestartTakeBack(&cfg, m_marker.wstring());
    }
    ExpectUntouched("late cancel");
}

TEST_F(PeRestartWorker, CancelAtEachCheckTakesTheRunBack)
{
    struct Case {
        const char* pszAfter;  // the call after which the user cancels
        int nRemoves;          // the worker's removals of the entry
    };
    const Case cases[] = {
        {"before start", 0},
        {"remove", 1},   // the leftover's removal; nothing added yet
        {"add", 2},      // the added entry is removed again
        {"once", 2},     // the marker is never left behind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszAfter);
        FreshArchiver();
        PeRestartProgress rec;
        rec.nPauseMs = 0;
        if (std::string(c.pszAfter) == "before start") {
            EXPECT_TRUE(PeRestartRequestCancel(&rec));
        }
        GptBootQuickCfg real(m_places);
        CancellingCfg cfg(&real, &rec, c.pszAfter);
        EXPECT_EQ(1, PeBootOptionThread(&rec, &cfg, m_marker.wstring()));
        EXPECT_EQ(PeRestart_Stopped, rec.nState.load());
        EXPECT_EQ(c.nRemoves, cfg.m_nRemoves);
        ExpectUntouched(c.pszAfter);
        // A second request is still taken as the same cancel.
        EXPECT_TRUE(PeRestartRequestCancel(&rec));
    }
}

TEST_F(PeRestartWorker, FailuresEndFailedAndLeaveNothing)
{
    struct Case {
        const char* pszName;
        bool bNoImage;
        bool bMarkerUnwritable;
        const char* pszLog;
    };
    const Case cases[] = {
        {"entry not added", true, false, "Add Boot Option Fail"},
        {"marker not written", false, true, "Write zx auto exe pe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        FreshArchiver();
        m_log.Clear();
        if (c.bNoImage)
            fs::remove(m_prog / "kvpe.iso");
        const fs::path marker = c.bMarkerUnwritable ? m_root / "missing" / "ZxExeInPe.dat" : m_marker;
        PeRestartProgress rec;
        rec.nPauseMs = 0;
        {
            GptBootQuickCfg cfg(m_places);
            EXPECT_EQ(0, PeBootOptionThread(&rec, &cfg, marker.wstring()));
        }
        EXPECT_EQ(PeRestart_Failed, rec.nState.load());
        EXPECT_EQ(1u, m_log.Count(c.pszLog));
        EXPECT_FALSE(fs::exists(marker));
        ExpectUntouched(c.pszName);
        std::ofstream(m_prog / "kvpe.iso") << "image";
    }
}

} // namespace
