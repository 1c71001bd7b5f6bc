// The restart dialog's decisions: the controls it opens with for each set of
// flags, the alignment that rules the boot-time mode out on the two service
// packs, and what OK ends it with; the restart-mode progress window's tick.
#include "applyqueue.h"
#include "uimodel/rebootmode.h"
#include "uimodel/restartmod.h"

using namespace uim;

namespace {

TEST(RebootDialog, ControlsForEachSetOfFlags)
{
    struct Case {
        const char* pszName;
        RebootDlgFlags f;
        // retry shown/checked, heading, PE enabled/checked, boot-time enabled/shown/checked, description, OK
        bool bRetryShown, bRetryChecked;
        std::wstring strHeading;
        bool bPeEnabled, bPeChecked, bPreOsEnabled, bPreOsShown, bPreOsChecked;
        std::wstring strDescription;
        bool bOk, bPreOsAllowed;
    };
    auto flags = [](bool bAllowPe, bool bRestartOnly) {
        RebootDlgFlags f;
        f.bAllowPe = bAllowPe;
        f.bRestartOnly = bRestartOnly;
        return f;
    };
    RebootDlgFlags win10Hint = flags(true, true);
    win10Hint.bWin10 = true;
    win10Hint.bBootDiskChanged = true;
    RebootDlgFlags hintBefore10 = win10Hint;
    hintBefore10.bWin10 = false;
    RebootDlgFlags hintNoPe = win10Hint;
    hintNoPe.bAllowPe = false;
    RebootDlgFlags alignPe = flags(true, false);
    alignPe.bAlignOnBootDisk = true;
    RebootDlgFlags alignNoPe = flags(false, true);
    alignNoPe.bAlignOnBootDisk = true;
    RebootDlgFlags hidden = flags(false, false);
    hidden.bPreOsHidden = true;
    RebootDlgFlags forced = flags(true, false);
    forced.bForcePreOs = true;
    const Case cases[] = {
        {"first pass: retry offered, boot time only", flags(false, false), true, true, L"1669", false, false, true,
         true, true, L"1670", true, true},
        {"restart only with the mode choice", flags(true, true), false, false, L"1668", true, true, true, true, false,
         L"1661", true, true},
        {"restart only, no WinPE (the apply worker's)", flags(false, true), false, false, L"1668", false, false, true,
         true, true, L"1670", true, true},
        {"Windows 10, resize on Windows' disk: WinPE only", win10Hint, false, false, L"1668", true, true, false, true,
         false, L"1661", true, true},
        {"the same before Windows 10: both", hintBefore10, false, false, L"1668", true, true, true, true, false,
         L"1661", true, true},
        {"the hint without WinPE changes nothing", hintNoPe, false, false, L"1668", false, false, true, true, true,
         L"1670", true, true},
        {"alignment on the service packs, WinPE allowed", alignPe, true, true, L"1669", true, true, false, false,
         false, L"1661", true, false},
        {"alignment on the service packs, no WinPE: OK disabled", alignNoPe, false, false, L"1668", false, true,
         false, false, false, L"1670", false, false},
        {"boot-time mode hidden, no WinPE", hidden, false, true, L"1784", false, false, false, false, true, L"1670",
         false, true},
        {"boot-time mode forced", forced, false, true, L"1668", false, false, true, true, true, L"1661", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const RebootDlgState s = PlanRebootDialog(c.f);
        EXPECT_EQ(s.bRetryShown, c.bRetryShown);
        EXPECT_EQ(s.bRetryChecked, c.bRetryChecked);
        EXPECT_EQ(std::wstring(s.pszHeading), c.strHeading);
        EXPECT_EQ(s.bPeEnabled, c.bPeEnabled);
        EXPECT_EQ(s.bPeChecked, c.bPeChecked);
        EXPECT_EQ(s.bPreOsEnabled, c.bPreOsEnabled);
        EXPECT_EQ(s.bPreOsShown, c.bPreOsShown);
        EXPECT_EQ(s.bPreOsChecked, c.bPreOsChecked);
        EXPECT_EQ(std::wstring(s.pszDescription), c.strDescription);
        EXPECT_EQ(s.bOkEnabled, c.bOk);
        EXPECT_EQ(s.bPreOsAllowed, c.bPreOsAllowed);
    }
}

TEST(RebootDialog, WhatOkEndsWith)
{
    struct Case {
        const char* pszName;
        bool bRestartOnly, bRetry;
        std::vector<wchar_t> vecLetters;
        wchar_t chProgram, chWindows;
        int nResult;
        bool bBootStore, bEvent;
    };
    const Case cases[] = {
        {"restart only: restart, boot store, event", true, true, {L'D'}, L'D', L'C', kRebootDlgRestart, true, true},
        {"retry box clear: restart, boot store, event", false, false, {L'E'}, L'D', L'C', kRebootDlgRestart, true,
         true},
        {"retry box ticked: lock again", false, true, {L'E', L'*', 0}, L'D', L'C', kRebootDlgTryAgain, false, false},
        {"the program's own drive is queued: restart, boot store", false, true, {L'E', L'd'}, L'D', L'C',
         kRebootDlgRestart, true, false},
        {"the program runs from the Windows drive: lock again", false, true, {L'C'}, L'C', L'C', kRebootDlgTryAgain,
         false, false},
        {"no letters at all (image disks): lock again", false, true, {L'*', L'*'}, 0, L'C', kRebootDlgTryAgain, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const RebootOkAction a = DecideRebootOk(c.bRestartOnly, c.bRetry, c.vecLetters, c.chProgram, c.chWindows);
        EXPECT_EQ(a.nResult, c.nResult);
        EXPECT_EQ(a.bPrepareBootStore, c.bBootStore);
        EXPECT_EQ(a.bSendEvent, c.bEvent);
    }
}

// The older note: the lock prompt's answer, the WinPE box by version and
// permission, and the volumes it names.
TEST(RebootNote, PromptBoxAndVolumes)
{
    EXPECT_EQ(RebootNoteAfterLockPrompt(kLockPromptRetry), kRebootDlgTryAgain);
    EXPECT_EQ(RebootNoteAfterLockPrompt(kLockPromptClosed), 0);
    EXPECT_EQ(RebootNoteAfterLockPrompt(0), kRebootNoteGoOn);

    struct Case {
        const char* pszName;
        bool bAllowPe;
        uint32_t nMajor, nMinor;
        bool bBox;
    };
    const Case cases[] = {
        {"Windows 7 with WinPE allowed", true, 6, 1, true},
        {"Windows 10", true, 10, 0, true},
        {"Vista: no box", true, 6, 0, false},
        {"XP: no box", true, 5, 1, false},
        {"WinPE not allowed", false, 10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const RebootNoteState s = PlanRebootNote(c.bAllowPe, c.nMajor, c.nMinor);
        EXPECT_EQ(s.bPeBoxShown, c.bBox);
        EXPECT_EQ(std::wstring(s.pszModeText), c.bBox ? L"1336" : L"0278");
    }
    EXPECT_EQ(RebootNoteVolumes(L""), L"*");
    EXPECT_EQ(RebootNoteVolumes(L"   "), L"*");
    EXPECT_EQ(RebootNoteVolumes(L"  C: D:\t"), L"C: D:");
}

class RebootAlignment : public applyq::ApplyQueueFixture {};

TEST_F(RebootAlignment, OnlyAnAlignedWindowsDiskOnTheTwoServicePacks)
{
    constexpr int64_t kStart = 2048;
    AddMbrDisk(1048576, {{0x00, 0x07, kStart, 65536}}, 0x11111111);
    AddMbrDisk(1048576, {{0x80, 0x07, kStart, 65536}}, 0x22222222);
    Load();
    EveryLayout(1, kStart, [](IPart* p) { p->SetBoot(1); });
    Queue(Opt_AlignDisk, 0, 0);
    struct Case {
        uint32_t nMajor, nMinor, nBuild;
        bool bAlignWindowsDisk;
        bool bWant;
    };
    const Case cases[] = {
        {6, 1, 7601, false, false}, {6, 1, 7601, true, true}, {6, 0, 6001, true, true},
        {6, 1, 7600, true, false},  {10, 0, 19045, true, false}, {6, 0, 6002, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nMajor << "." << c.nMinor << "." << c.nBuild << " "
                                        << c.bAlignWindowsDisk);
        m_op.m_vecRecs.back().DiskIndex = c.bAlignWindowsDisk ? 1 : 0;
        EXPECT_EQ(AlignmentNeedsWinPE(&m_op, m_pMgr->GetLast(), c.nMajor, c.nMinor, c.nBuild), c.bWant);
    }
}

TEST(RestartModProgress, EachTick)
{
    struct Case {
        const char* pszName;
        int nState;
        uint32_t nDone, nTotal;
        bool bClose, bError;
        bool bShow;
        int nPercent;
        bool bEnd;
        int nResult;
    };
    const Case cases[] = {
        {"not started: nothing", 0, 5, 10, false, false, false, 0, false, 0},
        {"running: rounded down", 1, 37, 200, false, false, true, 18, false, 0},
        {"second running state", 2, 200, 200, false, false, true, 100, false, 0},
        {"large amounts do not wrap", 1, 4000000000u, 4000000000u, false, false, true, 100, false, 0},
        {"a total of 0 shows 0", 1, 5, 0, false, false, true, 0, false, 0},
        {"done past the total stays at 100", 2, 300, 200, false, false, true, 100, false, 0},
        {"finished", 3, 0, 0, false, false, false, 0, true, 1},
        {"failed", 3, 0, 0, false, true, false, 0, true, 0},
        {"close asked wins over the failure", 3, 0, 0, true, true, false, 0, true, kRestartModClosed},
        {"an unknown state: nothing", 7, 1, 2, true, false, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const RestartModTick t = RestartModStep(c.nState, c.nDone, c.nTotal, c.bClose, c.bError);
        EXPECT_EQ(t.bShow, c.bShow);
        EXPECT_EQ(t.nPercent, c.nPercent);
        EXPECT_EQ(t.bEnd, c.bEnd);
        EXPECT_EQ(t.nResult, c.nResult);
    }
}

} // namespace
