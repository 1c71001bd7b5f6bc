// The restart-into-WinPE windows as their caller would run them: the
// progress window over a recording boot configuration (the store itself is
// judged in the boot unit tests) with its marker in a temporary folder, the
// restart asked of the power seam's recorder; a cancel by mouse and keys
// while the entry is being added takes the entry and marker back. The
// restart-mode choice by mouse, with PE mode refused before Windows 6.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "boot/pequick.h"
#include "guienv.h"
#include "guiharness.h"
#include "powerfake.h"
#include "services/procutil.h"
#include "testenv.h"
#include "ui/reboot/perestartmoddlg.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

// What the boot configuration was asked; the addition can be held until the
// test lets it go.
struct BootRecord {
    std::atomic<int> bEntry{0};
    std::atomic<int> nAdds{0};
    std::atomic<int> nOnce{0};
    std::atomic<int> nRemoves{0};
    std::atomic<int> bHoldAdd{0};
    std::atomic<int> bInAdd{0};
};

class RecordingCfg : public IBootQuickCfg {
public:
    explicit RecordingCfg(std::shared_ptr<BootRecord> p) : m_p(std::move(p)) {}
    int AddBootOption() override
    {
        m_p->bInAdd = 1;
        while (m_p->bHoldAdd.load())
            ::Sleep(5);
        ++m_p->nAdds;
        m_p->bEntry = 1;
        return 1;
    }
    int SetBootOnce(int) override { return ++m_p->nOnce, 1; }
    int AddToBootSequence() override { return 1; }
    int RemoveBootOption() override
    {
        ++m_p->nRemoves;
        const int bHad = m_p->bEntry.exchange(0);
        return bHad;
    }
    int IsBootOptionExist() override { return m_p->bEntry.load(); }

private:
    std::shared_ptr<BootRecord> m_p;
};

std::wstring Text(HWND h, int nId)
{
    wchar_t sz[256] = {};
    ::GetDlgItemTextW(h, nId, sz, 256);
    return sz;
}

HWND WaitQuestion(HWND hDlg)
{
    HWND hBox = nullptr;
    WaitUntil([&] {
        hBox = ::FindWindowW(L"#32770", L"Zeltrix");
        return hBox && hBox != hDlg && ::IsWindowVisible(hBox);
    });
    return hBox != hDlg ? hBox : nullptr;
}

TEST(PeRestartGui, LayoutRestartAndCancelTakenBack)
{
    TestLang().SetShipped({L"1340", L"1341", L"1342", L"1343", L"0264", L"0120", L"1609"});
    zxtest::TempDir dir;
    std::ofstream(dir.Path() / "kvpe.iso") << "image";
    const fs::path marker = dir.Path() / "ZxExeInPe.dat";
    struct Case {
        const char* pszName;
        bool bCancel;
        INT_PTR nWant;
    };
    const Case cases[] = {{"restart", false, 0}, {"cancelled while adding", true, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        auto pRec = std::make_shared<BootRecord>();
        pRec->bHoldAdd = 1;
        CPeRestartModDlg dlg;
        dlg.m_strProgramFolder = dir.Path().wstring();
        dlg.m_strMarker = marker.wstring();
        dlg.m_pfnMakeCfg = [pRec] { return std::unique_ptr<IBootQuickCfg>(new RecordingCfg(pRec)); };
        dlg.m_nTickMs = 50;
        dlg.Progress()->nPauseMs = 10;
        std::vector<std::string> vecLayout;
        std::wstring strPercent;
        bool bGoneWhileAdding = false;
        const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                             [&](HWND h) {
                                                 WaitUntil([&] { return pRec->bInAdd.load() != 0; });
                                                 WaitUntil([&] { return Text(h, IDC_PE_RESTART_PERCENT).find(L" 85%") != std::wstring::npos; });
                                                 strPercent = Text(h, IDC_PE_RESTART_PERCENT);
                                                 vecLayout = CheckLayout(h);
                                                 SaveWindowScreenshot(h, std::string("perestart_") + (c.bCancel ? "cancel" : "run"));
                                                 if (c.bCancel) {
                                                     const POINT pt = CenterOf(::GetDlgItem(h, IDC_PE_RESTART_CANCEL));
                                                     Click(pt.x, pt.y);
                                                     HWND hBox = WaitQuestion(h);
                                                     if (hBox)
                                                         PressAndWaitGone(hBox, VK_RETURN);
                                                     // The window ends at once, the worker still adding.
                                                     WaitUntil([&] { return !::IsWindow(h); });
                                                     bGoneWhileAdding = !::IsWindow(h) && pRec->nAdds.load() == 0;
                                                     pRec->bHoldAdd = 0;
                                                 } else {
                                                     pRec->bHoldAdd = 0;
                                                 }
                                                 WaitUntil([&] { return !::IsWindow(h); });
                                             },
                                             10000);
        EXPECT_EQ(c.nWant, n);
        EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
        EXPECT_EQ(L"Carrying out the operations 85%", strPercent);
        // The worker's record is still there for it once the window has gone.
        const auto pProgress = dlg.Progress();
        EXPECT_TRUE(WaitUntil([&] { return pProgress->nState.load() >= PeRestart_Done; }));
        if (c.bCancel) {
            EXPECT_TRUE(bGoneWhileAdding);
            EXPECT_EQ(PeRestart_Stopped, pProgress->nState.load());
            EXPECT_EQ(0, pRec->nOnce.load());
            EXPECT_EQ(0, pRec->bEntry.load()) << "the entry is taken back";
            EXPECT_FALSE(fs::exists(marker));
        } else {
            EXPECT_EQ(PeRestart_Done, pProgress->nState.load());
            EXPECT_EQ(1, pRec->bEntry.load());
            EXPECT_EQ(1, pRec->nOnce.load());
            ASSERT_TRUE(fs::exists(marker));
            EXPECT_EQ(0u, fs::file_size(marker));
            // The caller restarts; the recorder stands in for Windows.
            zxtest::PowerRecorder power;
            EXPECT_TRUE(RebootComputer());
            EXPECT_EQ((std::vector<std::string>{"privilege", "restart"}), power.m_vecAsked);
            fs::remove(marker);
        }
    }
}

// Escape asks too; the work ends while the question is open, and the answer
// still cancels: the window takes the finished work back itself.
TEST(PeRestartGui, CancelAfterTheWorkTakesItBack)
{
    TestLang().SetShipped({L"1340", L"1341", L"1342", L"1343", L"0264", L"0120", L"1609"});
    zxtest::TempDir dir;
    std::ofstream(dir.Path() / "kvpe.iso") << "image";
    const fs::path marker = dir.Path() / "ZxExeInPe.dat";
    auto pRec = std::make_shared<BootRecord>();
    pRec->bHoldAdd = 1;
    CPeRestartModDlg dlg;
    dlg.m_strProgramFolder = dir.Path().wstring();
    dlg.m_strMarker = marker.wstring();
    dlg.m_pfnMakeCfg = [pRec] { return std::unique_ptr<IBootQuickCfg>(new RecordingCfg(pRec)); };
    dlg.m_nTickMs = 50;
    dlg.Progress()->nPauseMs = 0;
    bool bMarkerWhileAsked = false;
    const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                         [&](HWND h) {
                                             WaitUntil([&] { return pRec->bInAdd.load() != 0; });
                                             KeyPress(VK_ESCAPE);
                                             HWND hBox = WaitQuestion(h);
                                             pRec->bHoldAdd = 0;
                                             WaitUntil([&] { return dlg.Progress()->nState.load() == PeRestart_Done; });
                                             bMarkerWhileAsked = fs::exists(marker);
                                             if (hBox)
                                                 PressAndWaitGone(hBox, VK_RETURN);
                                             WaitUntil([&] { return !::IsWindow(h); });
                                         },
                                         10000);
    EXPECT_EQ(-1, n);
    EXPECT_TRUE(bMarkerWhileAsked);
    EXPECT_EQ(0, pRec->bEntry.load());
    EXPECT_FALSE(fs::exists(marker));
}

// Without the image beside the program nothing can be prepared: the window
// ends as failed at once instead of waiting out its ten minutes, and the
// boot configuration is never asked.
TEST(PeRestartGui, MissingImageFailsAtOnce)
{
    TestLang().SetShipped({L"1340", L"1341", L"1342", L"1343", L"0264", L"0120", L"1609"});
    zxtest::TempDir dir;
    auto pRec = std::make_shared<BootRecord>();
    CPeRestartModDlg dlg;
    dlg.m_strProgramFolder = dir.Path().wstring();
    dlg.m_strMarker = (dir.Path() / "ZxExeInPe.dat").wstring();
    dlg.m_pfnMakeCfg = [pRec] { return std::unique_ptr<IBootQuickCfg>(new RecordingCfg(pRec)); };
    // The dialog's own time: it may end before the driver ever finds it.
    DWORD dwModal = 0;
    const INT_PTR n = RunModalWithDriver(
        [&] {
            const DWORD dwStart = ::GetTickCount();
            const INT_PTR nResult = dlg.DoModal();
            dwModal = ::GetTickCount() - dwStart;
            return nResult;
        },
        [&](HWND h) { WaitUntil([&] { return !::IsWindow(h); }, 5000); }, 10000);
    EXPECT_EQ(IDCANCEL, n);
    EXPECT_LT(dwModal, 5000u);
    EXPECT_EQ(0, pRec->nAdds.load() + pRec->nRemoves.load());
    EXPECT_FALSE(fs::exists(dir.Path() / "ZxExeInPe.dat"));
}

TEST(RestartOkGui, LayoutModesBackAndOldSystems)
{
    struct Case {
        const char* pszName;
        DWORD dwMajor;
        int bAllowPe;
        int bDisableBack;
        const char* pszDo;  // "preos" clicks PreOS then OK, "pe" clicks PE then OK, "back" clicks Back
        INT_PTR nWant;
        int nMode;
        bool bPeEnabled;
    };
    const Case cases[] = {
        {"PreOS chosen", 10, 1, 0, "preos", IDOK, 1, true},
        {"PE chosen again", 10, 1, 1, "pe", IDOK, 0, true},
        {"back", 10, 1, 0, "back", CRestartOkDlg::kBack, 0, true},
        {"Windows XP", 5, 1, 0, "pe", IDOK, 1, false},
        {"PE not allowed", 10, 0, 0, "pe", IDOK, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CRestartOkDlg dlg;
        dlg.m_dwMajorVersion = c.dwMajor;
        dlg.m_bAllowPe = c.bAllowPe;
        dlg.m_bDisableBack = c.bDisableBack;
        dlg.m_strText = L"The operations need a restart.";
        std::vector<std::string> vecLayout;
        bool bPeEnabled = false, bBackEnabled = false;
        std::wstring strText;
        const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                             [&](HWND h) {
                                                 vecLayout = CheckLayout(h);
                                                 bPeEnabled = ::IsWindowEnabled(::GetDlgItem(h, IDC_RESTART_OK_PE));
                                                 bBackEnabled = ::IsWindowEnabled(::GetDlgItem(h, IDC_RESTART_OK_BACK));
                                                 strText = Text(h, IDC_RESTART_OK_TEXT);
                                                 if (&c == &cases[0])
                                                     SaveWindowScreenshot(h, "restart_ok");
                                                 const std::string strDo = c.pszDo;
                                                 const int nId = strDo == "back" ? IDC_RESTART_OK_BACK
                                                                 : strDo == "pe" ? IDC_RESTART_OK_PE : IDC_RESTART_OK_PREOS;
                                                 POINT pt = CenterOf(::GetDlgItem(h, nId));
                                                 if (nId != IDC_RESTART_OK_BACK) {
                                                     // The radio's box, at its left.
                                                     RECT rc;
                                                     ::GetWindowRect(::GetDlgItem(h, nId), &rc);
                                                     pt.x = rc.left + 6;
                                                 }
                                                 Click(pt.x, pt.y);
                                                 Pump(50);
                                                 if (nId != IDC_RESTART_OK_BACK) {
                                                     const POINT ok = CenterOf(::GetDlgItem(h, IDOK));
                                                     Click(ok.x, ok.y);
                                                 }
                                                 WaitUntil([&] { return !::IsWindow(h); });
                                             });
        EXPECT_EQ(c.nWant, n);
        EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
        EXPECT_EQ(c.bPeEnabled, bPeEnabled);
        EXPECT_EQ(!c.bDisableBack, bBackEnabled);
        EXPECT_EQ(L"The operations need a restart.", strText);
        if (n == IDOK) {
            EXPECT_EQ(c.nMode, dlg.m_nMode);
        }
    }
}

} // namespace
