// The serial-number and partition check dialogs in the main window, with the
// shipped texts. On road-mbr.img, by keyboard alone: the FAT32 volume's
// serial shows as 16 digits, text that is no serial (letters, more digits
// than a FAT serial holds) is refused with the reason and the dialog stays,
// a 17th digit cannot be typed, and a new serial is queued; the NTFS volume
// takes all 16 digits; OK on an unchanged serial queues nothing. The queue
// runs, and judge-disktools.sh reads both serials back with minfo and from
// the NTFS boot sectors. The check dialog offers its options by file system
// (FAT16 and NTFS: both file-system checks, report on; ext4: the surface
// test alone) and hands the checks ticked by mouse to the main window in
// their order.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "ui/attrdlg/checkdlg.h"
#include "ui/attrdlg/serialdlg.h"
#include "ui/controls/filteredit.h"
#include "uimodel/maincmds.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/serialtext.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

constexpr int64_t kRoadFat16 = 2048;
constexpr int64_t kRoadNtfs = 67584;
constexpr int64_t kRoadFat32 = 165888;
constexpr int64_t kCopyExt4 = 108544;

const wchar_t* const kSerialCheckKeys[] = {L"0027", L"0088", L"0118", L"0133", L"0134", L"0135", L"0136",
                                           L"0137", L"0138", L"0139", L"0798", L"1745", L"1748"};

class SerialCheckGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    static std::wstring Text(HWND hDlg, int nId) { return GetWindowTextOf(::GetDlgItem(hDlg, nId)); }
    void Command(UINT nCmd, const std::function<void(HWND)>& driver)
    {
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, nCmd, 0);
                return INT_PTR(0);
            },
            driver, 15000);
        Pump(200);
    }
    // Enter on the dialog: the message box that comes is read and answered;
    // empty when none came.
    static std::wstring EnterAndAnswer()
    {
        KeyPress(VK_RETURN);
        HWND hBox = nullptr;
        WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 5000);
        if (!hBox)
            return std::wstring();
        const std::wstring str = MessageText(hBox);
        PressAndWaitGone(hBox, VK_RETURN);
        return str;
    }
    static bool Gone(HWND h)
    {
        return WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 5000);
    }
};

} // namespace

TEST_F(SerialCheckGui, EveryTextOfTheDialogsIsShipped)
{
    for (const wchar_t* pszKey : kSerialCheckKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

TEST_F(SerialCheckGui, LayoutSerialsRefusedAndQueuedByKeyboard)
{
    Open("road-mbr.img", "serial-road.img");
    IPart* pFat32 = PartAt(kRoadFat32);
    IPart* pNtfs = PartAt(kRoadNtfs);
    ASSERT_TRUE(pFat32 && pNtfs);
    const uint64_t nOldFat32 = pFat32->GetSerialNumber(), nOldNtfs = pNtfs->GetSerialNumber();
    ASSERT_NE(nOldFat32, 0x1A2B3C4Du);

    Select(kRoadFat32);
    std::wstring strShown, strCaption, strLetters, strTooWide, strAfter17;
    bool bStayed = false, bGone = false;
    std::vector<std::string> vecLayout;
    Command(uim::CmdChangeSerial, [&](HWND h) {
        PaintNow(h);
        strShown = Text(h, IDC_SERIAL_EDIT);
        strCaption = Text(h, IDC_SERIAL_TEXT);
        vecLayout = CheckLayout(h);
        SaveWindowScreenshot(h, "serial-fat32");
        // The whole text is selected: what is typed replaces it.
        TypeText("XYZ");
        strLetters = EnterAndAnswer();
        bStayed = ::IsWindowVisible(h) != FALSE;
        ReplaceTyped("123456789ABCDEF01", 20);
        // The keys arrive one by one; the seventeenth finds the edit full.
        WaitUntil([&] { return Text(h, IDC_SERIAL_EDIT).size() >= 16; }, 5000);
        strAfter17 = Text(h, IDC_SERIAL_EDIT);
        strTooWide = EnterAndAnswer();
        ReplaceTyped("0X1A2B3C4D", 20);
        KeyPress(VK_RETURN);
        bGone = Gone(h);
    });
    EXPECT_EQ(strShown, uim::SerialToText(nOldFat32));
    EXPECT_EQ(strShown.substr(0, 8), L"00000000");
    EXPECT_EQ(strCaption, ShippedText(L"0133"));
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    EXPECT_EQ(strLetters, ShippedText(L"0118"));
    EXPECT_TRUE(bStayed);
    EXPECT_EQ(strAfter17, L"123456789ABCDEF0");
    EXPECT_EQ(strTooWide, ShippedText(L"0118"));
    EXPECT_TRUE(bGone);
    ASSERT_EQ(m_pOp->GetCount(), 1);

    Select(kRoadNtfs);
    Command(uim::CmdChangeSerial, [&](HWND h) {
        strShown = Text(h, IDC_SERIAL_EDIT);
        SaveWindowScreenshot(h, "serial-ntfs");
        TypeText("FEDCBA9876543210");
        KeyPress(VK_RETURN);
        bGone = Gone(h);
    });
    EXPECT_EQ(strShown, uim::SerialToText(nOldNtfs));
    EXPECT_TRUE(bGone);
    ASSERT_EQ(m_pOp->GetCount(), 2);

    // OK on the number as shown queues nothing.
    Select(kRoadFat16);
    std::wstring strNothing = L"?";
    Command(uim::CmdChangeSerial, [&](HWND h) {
        strNothing = EnterAndAnswer();
        bGone = Gone(h);
    });
    EXPECT_TRUE(strNothing.empty());
    EXPECT_TRUE(bGone);
    EXPECT_EQ(m_pOp->GetCount(), 2);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 2u);
    EXPECT_EQ(PanelItems(), 2);
    const PendingOpRecord* pLast = m_pFrame->m_lstPending.GetLast();
    ASSERT_NE(pLast, nullptr);
    EXPECT_EQ(pLast->nType, Opt_ChangeSerial);
    EXPECT_EQ(static_cast<uint64_t>(uim::GetI64(*pLast, uim::pendoff::kValue)), 0xFEDCBA9876543210ull);

    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
    std::ofstream(GuiImagesDir() / "serial-road.img.want") << "1A2B3C4D FEDCBA9876543210\n";
}

TEST_F(SerialCheckGui, LayoutCheckOptionsByFileSystemAndChosenByMouse)
{
    OpenDisks({{"road-mbr.img", "check-road.img"}, {"road-copy.img", "check-copy.img"}});
    struct Case {
        int nDisk;
        int64_t nStart;
        bool bOnlyEnabled, bOnlyOn, bFixEnabled, bFixOn, bSurfaceOn;
    };
    const Case cases[] = {
        {0, kRoadFat16, true, true, true, false, false},
        {0, kRoadNtfs, true, true, true, false, false},
        {1, kCopyExt4, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nStart);
        IPart* pPart = PartOn(c.nDisk, c.nStart);
        ASSERT_NE(pPart, nullptr);
        CCheckDlg dlg;
        dlg.SetTarget(pPart->GetDisk(), pPart, nullptr);
        bool bOnlyEnabled = false, bOnlyOn = false, bFixEnabled = false, bFixOn = false, bSurfaceEnabled = false,
             bSurfaceOn = false;
        std::vector<std::string> vecLayout;
        RunModalWithDriver([&] { return dlg.DoModal(); },
                           [&](HWND h) {
                               PaintNow(h);
                               auto on = [&](int n) { return ::IsDlgButtonChecked(h, n) == BST_CHECKED; };
                               auto en = [&](int n) { return ::IsWindowEnabled(::GetDlgItem(h, n)) != FALSE; };
                               bOnlyEnabled = en(IDC_CHECK_ONLY);
                               bOnlyOn = on(IDC_CHECK_ONLY);
                               bFixEnabled = en(IDC_CHECK_FIX);
                               bFixOn = on(IDC_CHECK_FIX);
                               bSurfaceEnabled = en(IDC_CHECK_SURFACE);
                               bSurfaceOn = on(IDC_CHECK_SURFACE);
                               vecLayout = CheckLayout(h);
                               if (c.nStart == kRoadNtfs)
                                   SaveWindowScreenshot(h, "check-ntfs");
                               ClickOn(::GetDlgItem(h, IDCANCEL));
                               Gone(h);
                           },
                           10000);
        EXPECT_EQ(bOnlyEnabled, c.bOnlyEnabled);
        EXPECT_EQ(bOnlyOn, c.bOnlyOn);
        EXPECT_EQ(bFixEnabled, c.bFixEnabled);
        EXPECT_EQ(bFixOn, c.bFixOn);
        EXPECT_TRUE(bSurfaceEnabled);
        EXPECT_EQ(bSurfaceOn, c.bSurfaceOn);
        EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
        EXPECT_TRUE(dlg.m_vecRuns.empty());
    }

    // The command opens the dialog on the selected partition; Escape closes
    // it with no check run and no message.
    Select(kRoadNtfs);
    std::wstring strTitle, strAfter = L"?";
    bool bOnlyOn = false;
    Command(uim::CmdCheckPartition, [&](HWND h) {
        strTitle = GetWindowTextOf(h);
        bOnlyOn = ::IsDlgButtonChecked(h, IDC_CHECK_ONLY) == BST_CHECKED;
        KeyPress(VK_ESCAPE);
        Gone(h);
        HWND hBox = nullptr;
        WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 500);
        strAfter = hBox ? MessageText(hBox) : std::wstring();
        if (hBox)
            PressAndWaitGone(hBox, VK_RETURN);
    });
    EXPECT_EQ(strTitle, ShippedText(L"0135"));
    EXPECT_TRUE(bOnlyOn);
    EXPECT_TRUE(strAfter.empty()) << testing::PrintToString(std::string(strAfter.begin(), strAfter.end()));

    // Both file-system checks and the surface test ticked by mouse: they run
    // in the order report, repair, surface.
    IPart* pNtfs = PartOn(0, kRoadNtfs);
    CCheckDlg dlg;
    dlg.SetTarget(pNtfs->GetDisk(), pNtfs, nullptr);
    const INT_PTR nResult = RunModalWithDriver([&] { return dlg.DoModal(); },
                                               [&](HWND h) {
                                                   ClickOn(::GetDlgItem(h, IDC_CHECK_SURFACE));
                                                   ClickOn(::GetDlgItem(h, IDC_CHECK_FIX));
                                                   ClickOn(::GetDlgItem(h, IDOK));
                                                   Gone(h);
                                               },
                                               10000);
    EXPECT_EQ(nResult, IDOK);
    EXPECT_EQ(dlg.m_vecRuns, (std::vector<CheckTool>{CheckTool_Report, CheckTool_Repair, CheckTool_Surface}));
    EXPECT_EQ(m_pOp->GetCount(), 0);
}
