// The everyday road through one main window on image disks, by real input
// only: blocks of the disk map are clicked, the context menus' items chosen
// with the mouse, the dialogs filled with keys, Undo, Redo and Apply clicked
// on the tool bar, and the whole Apply chain answered as a user would (lock
// dialog, summary, question, progress to the end, result, reload). The disks
// carry files put there by mcopy and ntfscp before the run; once the window
// is closed, tests/gui/judge-road.sh judges the images on the host.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/ops/optimpl.h"
#include "guienv.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/image/imagesystem.h"
#include "platform/sysinfo.h"
#include "testenv.h"
#include "services/powerstate.h"
#include "testdisks.h"
#include "ui/apply/applyshowdlg.h"
#include "ui/apply/progressdlg.h"
#include "ui/apply/resultdlg.h"
#include "ui/apply/richtext.h"
#include "ui/diskmap/diskpanel.h"
#include "ui/diskmap/diskpanelview.h"
#include "ui/diskmap/partitem.h"
#include "ui/opdlg/createdlg.h"
#include "uimodel/maincmds.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"

namespace roadtest {

using namespace gui;

// The disks' partitions (tests/fixtures/gen-road.sh).
constexpr int64_t kMbrFat16 = 2048;
constexpr int64_t kMbrNtfs = 67584;
constexpr int64_t kMbrFat32 = 165888;
constexpr int64_t kMbrFreeStart = 296960;
constexpr int64_t kGptFat32 = 2048;
constexpr int64_t kGptNtfs = 83968;
constexpr int64_t kGptFat16 = 149504;

class RoadMains : public IPowerState {
public:
    PowerState Read() override { return PowerState{1, 100}; }
};

// Each lock takes a while, so the lock dialog stays long enough to be seen;
// the locks themselves are the real ones.
class SlowLockOperation : public COperation {
public:
    int LockTask(int32_t i) override
    {
        ::Sleep(400);
        return COperation::LockTask(i);
    }
};

std::wstring TextOf(HWND h)
{
    wchar_t sz[4096] = {};
    ::GetWindowTextW(h, sz, 4096);
    return sz;
}

std::string Narrow(const std::wstring& str)
{
    std::string s;
    for (wchar_t ch : str)
        s += ch < 128 ? static_cast<char>(ch) : '?';
    return s;
}

// The shipped "Estimated time: %s" filled with hh:mm:ss.
bool IsEstimate(const std::wstring& str)
{
    const std::wstring& strFormat = Shipped(L"0114");
    if (strFormat.size() < 2 || strFormat.compare(strFormat.size() - 2, 2, L"%s") != 0)
        return false;
    const std::wstring strHead = strFormat.substr(0, strFormat.size() - 2);
    if (str.size() != strHead.size() + 8 || str.compare(0, strHead.size(), strHead) != 0)
        return false;
    for (size_t i = 0; i < 8; ++i) {
        const wchar_t ch = str[strHead.size() + i];
        if (i % 3 == 2 ? ch != L':' : (ch < L'0' || ch > L'9'))
            return false;
    }
    return true;
}


// What the driver of one Apply saw, step by step.
struct ApplyRoadSeen {
    bool bLockShown = false;
    std::wstring strList;
    std::wstring strEstimate;
    bool bAsked = false;
    std::wstring strPercentAtEnd;
    std::wstring strResult;
    bool bReloadShown = false;
    std::vector<std::string> vecLayout;
};

class RoadGui : public MainWindowTest {
protected:
    void SetUp() override
    {
        SetApplyChainTexts();
        TestLang().SetShipped({L"0232", L"0233", L"0042", L"0184", L"0175", L"0176", L"0178", L"0179", L"0180",
                               L"0181", L"0182", L"0183", L"0187", L"0188", L"0191", L"0129", L"0755", L"0586",
                               L"0587", L"0576", L"0049", L"1381", L"1382", L"1383", L"1384", L"3193", L"0053",
                               L"0054", L"0055", L"0222", L"0224", L"0285"});
        m_pPrevPower = SetPowerStateSource(&m_power);
    }
    void TearDown() override
    {
        SetPowerStateSource(m_pPrevPower);
        MainWindowTest::TearDown();
        PlatSetImageLetters(nullptr);
        ::SetEnvironmentVariableW(L"ZX_WINCHK_MODE", nullptr);
    }

    // Answers each question the dialog asks with Yes until it closes.
    static void YesUntilClosed(HWND hDlg)
    {
        const auto closed = [&] { return !::IsWindow(hDlg) || !::IsWindowVisible(hDlg); };
        for (int i = 0; i < 4 && !closed(); ++i) {
            if (HWND hBox = AwaitDialog(Shipped(L"1609").c_str(), 2000, hDlg))
                PressAndWaitGone(hBox, 'Y');
            WaitUntil(closed, 1000);
        }
    }
    // Clicks a tool bar button (on the driver's thread).
    void ClickTool(int nId)
    {
        HWND h = FindChildById(m_pFrame->m_hWnd, nId);
        if (!h)
            return;
        RECT rc;
        ::GetWindowRect(h, &rc);
        // Left of the centre and low: away from the count badge at the top right.
        Click(rc.left + (rc.right - rc.left) / 3, rc.top + (rc.bottom - rc.top) * 2 / 3);
        ::Sleep(300);
    }

    // Apply clicked and its whole chain answered: the lock dialog seen, the
    // summary read and proceeded, the question answered, the progress
    // followed to its end, the result box read and closed, the reload seen.
    ApplyRoadSeen ApplyAndProceed(const std::string& strShots)
    {
        ApplyRoadSeen seen;
        HWND hApply = FindChildById(m_pFrame->m_hWnd, uim::CmdApply);
        EXPECT_TRUE(hApply && ::IsWindowEnabled(hApply));
        Drive(
            [&] {
                ClickTool(uim::CmdApply);
                if (HWND hLock = AwaitDialog(Shipped(L"0231").c_str(), 5000, nullptr, 5)) {
                    seen.bLockShown = true;
                    SaveWindowScreenshot(hLock, strShots + "_lock");
                }
                HWND hSummary = AwaitDialog(Shipped(L"0102").c_str(), 15000);
                if (!hSummary)
                    return;
                ::Sleep(300);
                seen.strList = GetRichText(::GetDlgItem(hSummary, IDC_APPLY_LIST));
                seen.strEstimate = TextOf(::GetDlgItem(hSummary, IDC_APPLY_ESTIMATE));
                seen.vecLayout = CheckLayout(hSummary);
                SaveWindowScreenshot(hSummary, strShots + "_summary");
                ClickOn(::GetDlgItem(hSummary, IDC_APPLY_PROCEED));
                if (HWND hAsk = AwaitDialog(Shipped(L"1609").c_str(), 5000, hSummary)) {
                    seen.bAsked = MessageText(hAsk) == Shipped(L"0108");
                    PressAndWaitGone(hAsk, VK_RETURN);
                }
                HWND hProgress = AwaitDialog(Shipped(L"0264").c_str(), 10000);
                if (!hProgress)
                    return;
                HWND hBox = AwaitDialog(Shipped(L"1609").c_str(), 90000, hProgress);
                if (!hBox) {
                    if (HWND hNote = AwaitDialog(Shipped(L"0144").c_str(), 1000)) {
                        seen.strResult = TextOf(::GetDlgItem(hNote, IDC_RESULT_TEXT));
                        PressAndWaitGone(hNote, VK_RETURN);
                    }
                    return;
                }
                ::Sleep(300);
                seen.strPercentAtEnd = TextOf(::GetDlgItem(hProgress, IDC_PRG_TOTAL_PERCENT));
                SaveWindowScreenshot(hProgress, strShots + "_progress_done");
                seen.strResult = MessageText(hBox);
                PressAndWaitGone(hBox, VK_RETURN);
                if (HWND hReload = AwaitDialog(Shipped(L"0282").c_str(), 5000, nullptr, 5)) {
                    seen.bReloadShown = true;
                    SaveWindowScreenshot(hReload, strShots + "_reload");
                }
            },
            120000);
        return seen;
    }
    void ExpectCompleted(const ApplyRoadSeen& seen, int nOps)
    {
        EXPECT_TRUE(seen.bLockShown);
        const std::wstring strLast = FormatLangText(Shipped(L"0105"), nOps, nOps);
        EXPECT_NE(seen.strList.find(FormatLangText(Shipped(L"0105"), 1, nOps)), std::wstring::npos)
            << Narrow(seen.strList);
        EXPECT_NE(seen.strList.find(strLast), std::wstring::npos) << Narrow(seen.strList);
        EXPECT_TRUE(IsEstimate(seen.strEstimate)) << Narrow(seen.strEstimate);
        EXPECT_TRUE(seen.vecLayout.empty()) << seen.vecLayout.front();
        EXPECT_TRUE(seen.bAsked);
        EXPECT_EQ(seen.strPercentAtEnd, L"100%");
        EXPECT_EQ(seen.strResult, Shipped(L"0928")) << Narrow(seen.strResult);
        EXPECT_TRUE(seen.bReloadShown);
        // The queue and the lists are empty, the disks were read again.
        EXPECT_EQ(m_pOp->GetCount(), 0);
        EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
        EXPECT_EQ(m_pFrame->m_lstPending.RedoCount(), 0u);
        EXPECT_EQ(PanelItems(), 0);
        EXPECT_EQ(m_pMgr->GetCount(), 1u);
    }

    // The window closed as a user closes it, the queue empty: no question,
    // the window and its frame go (its place is kept in a folder of the
    // test's own).
    void CloseWindow()
    {
        zxtest::TempDir dir;
        PlatSetModulePathForTest((dir.Path() / "Zeltrix.exe").wstring());
        const HWND hFrame = m_pFrame->m_hWnd;
        AfxSetMainWnd(nullptr);     // the test's own message loop goes on afterwards
        ::PostMessageW(hFrame, WM_CLOSE, 0, 0);
        const bool bGone = PumpUntil([&] { return !::IsWindow(hFrame) || FindOwnMessageBox(); }, 5000);
        HWND hBox = FindOwnMessageBox();
        EXPECT_EQ(hBox, nullptr) << "a question at the close: " << Narrow(hBox ? MessageText(hBox) : L"");
        if (hBox)
            ::PostMessageW(hBox, WM_COMMAND, IDNO, 0);
        EXPECT_TRUE(bGone && PumpUntil([&] { return !::IsWindow(hFrame); }, 5000));
        if (!::IsWindow(hFrame))
            m_pFrame = nullptr;     // the frame deleted itself with its window
        PlatSetModulePathForTest(L"");
    }

    RoadMains m_power;
    IPowerState* m_pPrevPower = nullptr;
};

// A FAT32 partition created in the free space, the old FAT32 partition
// formatted to NTFS, that format undone and done again, all applied at once.
TEST_F(RoadGui, CreateFormatUndoRedoApplyInOneWindow)
{
    Open("road-mbr.img", "road-run1-mbr.img", 0, std::string(), std::make_unique<SlowLockOperation>());
    ASSERT_NE(Block(0, -1), nullptr);
    SaveWindowScreenshot(m_pFrame->m_hWnd, "road_run1_before");

    // The free block: the context menu's create, FAT32 chosen, a label, OK.
    bool bDone = false;
    Drive([&] {
        bDone = BlockCommand(Block(0, -1), uim::CmdCreatePartition, [&](HWND h) {
            ClickOn(::GetDlgItem(h, IDC_CREATE_FS));   // the list drops down
            KeyPress(VK_HOME);
            KeyPress(VK_DOWN);
            KeyPress(VK_RETURN);
            ::Sleep(300);
            // The label lies in the advanced part.
            ClickOn(::GetDlgItem(h, IDC_CREATE_ADVANCED));
            ::Sleep(200);
            ClickOn(::GetDlgItem(h, IDC_CREATE_LABEL));
            TypeText("ROAD");
            ::Sleep(200);
            SaveWindowScreenshot(h, "road_create_filled");
            ClickOn(::GetDlgItem(h, IDOK));
        });
    });
    ASSERT_TRUE(bDone);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    ASSERT_EQ(m_pOp->GetLastRecord()->Type, Opt_CreatePart);
    const PendingOpRecord* pCreate = m_pFrame->m_lstPending.GetLast();
    ASSERT_NE(pCreate, nullptr);
    const CreatePartRequest req = uim::GetPayload<CreatePartRequest>(*pCreate);
    EXPECT_EQ(req.nFileSystem, FSys_Fat32);
    EXPECT_EQ(std::wstring(req.szLabel), L"road");
    EXPECT_GE(req.nStartSector, kMbrFreeStart);
    const int64_t nNewStart = pCreate->nStart;
    ASSERT_NE(PartAt(nNewStart), nullptr);
    EXPECT_EQ(PanelItems(), 1);

    // The old FAT32 partition: format to NTFS with the keyboard.
    bDone = false;
    Drive([&] {
        bDone = BlockCommand(Block(0, kMbrFat32), uim::CmdFormatPartition, [&](HWND) {
            // The label has the focus; the first file system is NTFS.
            FormatFirstFsWithLabel("ROADNTFS");
            KeyPress(VK_RETURN);
        });
    });
    ASSERT_TRUE(bDone);
    ASSERT_EQ(m_pOp->GetCount(), 2);
    EXPECT_EQ(m_pOp->GetLastRecord()->Type, Opt_Format);
    ASSERT_NE(PartAt(kMbrFat32), nullptr);
    EXPECT_EQ(PartAt(kMbrFat32)->GetFileSystem(), FSys_Ntfs);

    // Undo takes the format back, Redo queues it again.
    Drive([&] { ClickTool(uim::CmdUndo); });
    EXPECT_EQ(m_pOp->GetCount(), 1);
    EXPECT_EQ(m_pFrame->m_lstPending.RedoCount(), 1u);
    EXPECT_EQ(PanelItems(), 1);
    ASSERT_NE(PartAt(kMbrFat32), nullptr);
    EXPECT_EQ(PartAt(kMbrFat32)->GetFileSystem(), FSys_Fat32);
    Drive([&] { ClickTool(uim::CmdRedo); });
    ASSERT_EQ(m_pOp->GetCount(), 2);
    EXPECT_EQ(m_pOp->GetLastRecord()->Type, Opt_Format);
    EXPECT_EQ(m_pFrame->m_lstPending.RedoCount(), 0u);
    EXPECT_EQ(PanelItems(), 2);
    EXPECT_EQ(PartAt(kMbrFat32)->GetFileSystem(), FSys_Ntfs);

    const ApplyRoadSeen seen = ApplyAndProceed("road_run1");
    ExpectCompleted(seen, 2);
    ASSERT_NE(PartAt(nNewStart), nullptr);
    EXPECT_EQ(PartAt(nNewStart)->GetFileSystem(), FSys_Fat32);
    ASSERT_NE(PartAt(kMbrFat32), nullptr);
    EXPECT_EQ(PartAt(kMbrFat32)->GetFileSystem(), FSys_Ntfs);
    ASSERT_NE(PartAt(kMbrNtfs), nullptr);
    EXPECT_EQ(PartAt(kMbrNtfs)->GetFileSystem(), FSys_Ntfs);
    SaveWindowScreenshot(m_pFrame->m_hWnd, "road_run1_after");
    // The judge finds the new partition at this start.
    std::ofstream(GuiImagesDir() / "road-run1-mbr.img.start") << nNewStart << "\n";
    CloseWindow();
}

// On an MBR and a GPT disk in one window: set active, hide and delete on
// the MBR disk, hide and delete on the GPT disk, applied at once.
TEST_F(RoadGui, DeleteHideAndActiveOnAnMbrAndAGptDisk)
{
    OpenDisks({{"road-mbr.img", "road-run2-mbr.img"}, {"road-gpt.img", "road-run2-gpt.img"}},
              std::make_unique<SlowLockOperation>());
    ASSERT_NE(Block(1, kGptNtfs), nullptr);
    const auto okButton = [](HWND h) { ClickOn(::GetDlgItem(h, IDOK)); };
    const auto deleteOnly = [](HWND h) {
        KeyPress(VK_RETURN);
        YesUntilClosed(h);
    };
    struct Step {
        const char* pszWhat;
        int nDisk;
        int64_t nStart;
        UINT nCmd;
        std::function<void(HWND)> dialog;
        int nType;
    };
    const Step steps[] = {
        {"MBR: set the FAT16 partition active", 0, kMbrFat16, uim::CmdSetActive, okButton, Opt_SetActive},
        {"MBR: hide the NTFS partition", 0, kMbrNtfs, uim::CmdHidePartition, okButton, Opt_SetHide},
        {"MBR: delete the FAT32 partition", 0, kMbrFat32, uim::CmdDeletePartition, deleteOnly, Opt_DeletePart},
        {"GPT: delete the FAT16 partition", 1, kGptFat16, uim::CmdDeletePartition, deleteOnly, Opt_DeletePart},
        {"GPT: hide the NTFS partition", 1, kGptNtfs, uim::CmdHidePartition, okButton, Opt_SetHide},
    };
    int nQueued = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pszWhat);
        bool bDone = false;
        Drive([&] { bDone = BlockCommand(Block(s.nDisk, s.nStart), s.nCmd, s.dialog); });
        ASSERT_TRUE(bDone);
        ASSERT_EQ(m_pOp->GetCount(), ++nQueued);
        EXPECT_EQ(m_pOp->GetLastRecord()->Type, s.nType);
        EXPECT_EQ(m_pOp->GetLastRecord()->DiskIndex, s.nDisk);
        EXPECT_EQ(PanelItems(), nQueued);
    }

    const ApplyRoadSeen seen = ApplyAndProceed("road_run2");
    ExpectCompleted(seen, nQueued);
    ASSERT_NE(PartOn(0, kMbrFat16), nullptr);
    EXPECT_EQ(PartOn(0, kMbrFat16)->IsActive(), 1);
    ASSERT_NE(PartOn(0, kMbrNtfs), nullptr);
    EXPECT_TRUE(PartOn(0, kMbrNtfs)->IsHidden());
    EXPECT_EQ(PartOn(0, kMbrFat32) ? PartOn(0, kMbrFat32)->GetSystemId() : 0, 0);
    ASSERT_NE(PartOn(1, kGptNtfs), nullptr);
    EXPECT_TRUE(PartOn(1, kGptNtfs)->IsHidden());
    EXPECT_EQ(PartOn(1, kGptFat16) ? PartOn(1, kGptFat16)->GetSystemId() : 0, 0);
    ASSERT_NE(PartOn(1, kGptFat32), nullptr);
    EXPECT_EQ(PartOn(1, kGptFat32)->GetFileSystem(), FSys_Fat32);
    SaveWindowScreenshot(m_pFrame->m_hWnd, "road_run2_after");
    CloseWindow();
}

// The check-first road: a FAT32 partition with a drive letter, queued to
// grow, is checked first by our check tool (the stand-in reports problems);
// the summary's box adds a third to the estimate, the repair question comes
// in the progress dialog, OK repairs and the run goes on to the end.
TEST_F(RoadGui, CheckFirstRunsTheCheckToolAndAsksToRepair)
{
    TestLang().SetShipped(
        {L"1058", L"1059", L"0809", L"1060", L"1061", L"1062", L"1064", L"0038", L"0039", L"0040", L"0041"});
    ::SetEnvironmentVariableW(L"ZX_WINCHK_MODE", L"problems");
    PlatSetImageLetters(L"E=disk:0:part:3");
    zxtest::LogCapture log;
    Open("road-mbr.img", "road-check-mbr.img", 0, std::string(), std::make_unique<SlowLockOperation>());
    ASSERT_NE(PartAt(kMbrFat32), nullptr);
    ASSERT_EQ(PartAt(kMbrFat32)->GetDirveLetter(), L'E');
    // The grow is queued as the move and resize dialog queues it (that
    // dialog's own tests drive it by the mouse and keys).
    constexpr int64_t kGrownTo = 196608;
    ASSERT_EQ(m_pOp->MoveResize(0, kMbrFat32, kMbrFat32, kGrownTo, nullptr, 0, 1, 0, 0, 1), 1);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    PendingOpRecord pending;
    pending.nType = Opt_Movsize;
    pending.nDisk = 0;
    pending.nStart = kMbrFat32;
    m_pFrame->m_lstPending.Push(pending);
    m_pFrame->ShowQueuedOnPartition(PartAt(kMbrFat32));
    m_pFrame->UpdateToolbarStates();
    Pump(200);

    bool bBoxShown = false, bBoxTicked = false, bYesToAllShown = false;
    std::wstring strWithCheck, strWithout, strAgain, strPromptTitle, strPrompt, strResult;
    std::vector<std::string> vecLayout;
    Drive(
        [&] {
            ClickTool(uim::CmdApply);
            HWND hSummary = AwaitDialog(Shipped(L"0102").c_str(), 15000);
            if (!hSummary) {
                HWND hAny = AwaitDialog(nullptr, 100);
                ADD_FAILURE() << "no summary; shown: " << (hAny ? Narrow(TextOf(hAny)) : "nothing")
                              << " apply enabled " << ::IsWindowEnabled(FindChildById(m_pFrame->m_hWnd, uim::CmdApply));
                if (hAny)
                    SaveWindowScreenshot(hAny, "road_check_unexpected");
                return;
            }
            ::Sleep(300);
            HWND hBox = ::GetDlgItem(hSummary, IDC_APPLY_CHECK);
            HWND hEstimate = ::GetDlgItem(hSummary, IDC_APPLY_ESTIMATE);
            bBoxShown = ::IsWindowVisible(hBox) != FALSE;
            bBoxTicked = ::IsDlgButtonChecked(hSummary, IDC_APPLY_CHECK) == BST_CHECKED;
            strWithCheck = TextOf(hEstimate);
            // Off and on again by the mouse: the estimate follows the box.
            RECT rc;
            ::GetWindowRect(hBox, &rc);
            Click(rc.left + 6, (rc.top + rc.bottom) / 2);
            ::Sleep(300);
            strWithout = TextOf(hEstimate);
            Click(rc.left + 6, (rc.top + rc.bottom) / 2);
            ::Sleep(300);
            strAgain = TextOf(hEstimate);
            SaveWindowScreenshot(hSummary, "road_check_summary");
            ClickOn(::GetDlgItem(hSummary, IDC_APPLY_PROCEED));
            if (HWND hAsk = AwaitDialog(Shipped(L"1609").c_str(), 5000, hSummary))
                PressAndWaitGone(hAsk, VK_RETURN);
            HWND hProgress = AwaitDialog(Shipped(L"0264").c_str(), 10000);
            if (!hProgress)
                return;
            HWND hPrompt = AwaitDialog(Shipped(L"0809").c_str(), 30000, hProgress);
            bYesToAllShown = ::IsWindowVisible(::GetDlgItem(hProgress, IDC_PRG_YES_TO_ALL)) != FALSE;
            if (hPrompt) {
                ::Sleep(300);
                strPromptTitle = TextOf(hPrompt);
                strPrompt = TextOf(::GetDlgItem(hPrompt, IDC_RESULT_TEXT));
                vecLayout = CheckLayout(hPrompt);
                SaveWindowScreenshot(hPrompt, "apply_prompt");
                ClickOn(::GetDlgItem(hPrompt, IDOK));
            }
            HWND hEnd = AwaitDialog(Shipped(L"1609").c_str(), 90000, hProgress);
            if (!hEnd) {
                if (HWND hNote = AwaitDialog(Shipped(L"0144").c_str(), 1000)) {
                    strResult = TextOf(::GetDlgItem(hNote, IDC_RESULT_TEXT));
                    PressAndWaitGone(hNote, VK_RETURN);
                }
                return;
            }
            ::Sleep(200);
            strResult = MessageText(hEnd);
            PressAndWaitGone(hEnd, VK_RETURN);
        },
        150000);
    EXPECT_TRUE(bBoxShown);
    EXPECT_TRUE(bBoxTicked);
    EXPECT_TRUE(IsEstimate(strWithCheck)) << Narrow(strWithCheck);
    EXPECT_TRUE(IsEstimate(strWithout)) << Narrow(strWithout);
    EXPECT_EQ(strAgain, strWithCheck);
    EXPECT_GE(strWithCheck, strWithout);
    EXPECT_TRUE(bYesToAllShown);
    EXPECT_EQ(strPromptTitle, Shipped(L"0809"));
    EXPECT_EQ(strPrompt, Shipped(L"1060"));
    EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
    EXPECT_EQ(strResult, Shipped(L"0928")) << Narrow(strResult);
    EXPECT_EQ(log.Count("Call Winchk function failed."), 0u);
    EXPECT_EQ(m_pOp->GetCount(), 0);
    ASSERT_NE(PartAt(kMbrFat32), nullptr);
    EXPECT_EQ(PartAt(kMbrFat32)->GetTotalSector(), kGrownTo);
    CloseWindow();
}

} // namespace roadtest
