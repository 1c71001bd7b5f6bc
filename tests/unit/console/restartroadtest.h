// The console's restart road on image disks: a command whose volume stays in
// use (as the running Windows' volumes do), a Windows folder of the test's
// own with the boot-time files, the boot-execute list in memory and the
// power seam recording what it is asked.
#pragma once

#include <fstream>

#include "bootruntest.h"
#include "console/cmdoperation.h"
#include "console/cmdtext.h"
#include "engine/winsvc/sys.h"
#include "inuseop.h"
#include "platform/sysinfo.h"
#include "powerfake.h"

namespace restartroadtest {

using namespace bootruntest;
namespace fs = std::filesystem;

constexpr const wchar_t* kCommand = L"/hd:0 /fmt:0 /fs:fat32 /label:CARRIED /q";
constexpr const wchar_t* kOurEntry = L"kvzx";
constexpr const wchar_t* kWindowsEntry = L"autocheck autochk *";

// The volumes the queue needs stay in use, as those of the running Windows.
using InUseOperation = zxtest::InUseOperation;

class InsideWinPE : public CSys {
public:
    int IsWinPE() override { return 1; }
};

class RestartRoad : public BootRun {
protected:
    void SetUp() override
    {
        BootRun::SetUp();
        PlatSetModulePathForTest(zxtest::NativePath(m_dir.Path() / "program" / "Zeltrix.exe"));
        fs::create_directories(m_dir.Path() / "program");
        const fs::path& win = m_pWindows->Folder();
        fs::create_directories(win / "system32");
        std::ofstream(win / "kvzx.exe") << "stand-in";
        std::ofstream(win / "system32" / "kvzx.sys") << "stand-in";
        std::ofstream(win / "bootstat.dat") << "status";
        m_store.Set({kWindowsEntry});
    }
    void TearDown() override
    {
        PlatSetModulePathForTest(L"");
        BootRun::TearDown();
    }
    // The console command on the set's disks through the given operation object.
    int Command(const DiskSet& set, COperation& op, CCmdOperation** ppCmd = nullptr)
    {
        zxtest::ImageDiskList list(set.List());
        ManagerPtr pMgr(CreateObjectMgr());
        EXPECT_EQ(pMgr->InitManager(), 1);
        op.Init(pMgr.get());
        CMDLINE_PARAMS p;
        InitCmdLineParams(p, kCommand);
        EXPECT_EQ(ParseCmdLine(p), 1);
        CCmdOperation cmd(pMgr.get(), &op);
        cmd.Run(p);
        return cmd.GetExitCode();
    }
    bool Has(const char* pszName) const { return fs::exists(m_pWindows->Folder() / pszName); }
    bool EntryRegistered() const
    {
        for (const std::wstring& str : m_store.List())
            if (str.find(kOurEntry) != std::wstring::npos)
                return true;
        return false;
    }
};

}  // namespace restartroadtest
