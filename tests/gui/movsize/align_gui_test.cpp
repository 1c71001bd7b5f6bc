// The alignment dialogs in the main window over road-mbr.img (every
// partition on a 2048-sector boundary), with the shipped texts: at the
// default the partition and the disk are called aligned, at set-up and again
// at OK, and nothing is queued; by keyboard alone the FAT32 and the NTFS
// volume go to the next 4096-sector boundary (start up, end kept) and the
// queue runs both, left for judge-movsize.sh; the FAT16 volume, moved only,
// has no free space beside it and is refused with the reason; the disk
// dialog without the partitions that start Windows says why it does nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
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
#include "ui/attrdlg/aligndlg.h"
#include "ui/controls/filteredit.h"
#include "uimodel/maincmds.h"
#include "uimodel/pendingrecord.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

constexpr int64_t kRoadFat16 = 2048;
constexpr int64_t kRoadNtfs = 67584;
constexpr int64_t kRoadFat32 = 165888;

const wchar_t* const kAlignKeys[] = {L"0057", L"0115", L"0116", L"0260", L"0261", L"0262", L"0263", L"0755",
                                     L"1710", L"1711", L"1712", L"1714", L"1717", L"1746"};

class AlignGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    static std::wstring Text(HWND hDlg, int nId) { return GetWindowTextOf(::GetDlgItem(hDlg, nId)); }
    // Runs the command; the driver works the dialog it opens.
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
    // Enter on the dialog; the message box that comes is read and answered.
    static std::wstring EnterAndAnswer(HWND h)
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
};

std::string AlignShot(const char* psz)
{
    const HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    return std::string("align-") + psz + "-" + std::to_string(nDpi) + "dpi";
}

} // namespace

TEST_F(AlignGui, EveryTextOfTheDialogsIsShipped)
{
    for (const wchar_t* pszKey : kAlignKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

TEST_F(AlignGui, LayoutAlignedPartitionAndDiskQueueNothing)
{
    Open("road-mbr.img", "align-layout.img");
    Select(kRoadFat32);
    std::wstring strNotice, strNoticeAt4096, strSaid, strDiskNotice, strDiskSaid;
    bool bStayed = false, bDiskStayed = false;
    int nEntries = 0;
    std::vector<std::string> vecLayout, vecDiskLayout;
    Command(uim::CmdAlignPartition, [&](HWND h) {
        PaintNow(h);
        strNotice = Text(h, IDC_ALIGN_NOTICE);
        nEntries = static_cast<int>(::SendDlgItemMessageW(h, IDC_ALIGN_LIST, CB_GETCOUNT, 0, 0));
        vecLayout = CheckLayout(h);
        SaveWindowScreenshot(h, AlignShot("partition"));
        strSaid = EnterAndAnswer(h);
        bStayed = ::IsWindowVisible(h) != FALSE;
        // The last entry, 4096 sectors: no longer aligned.
        KeyPress(VK_END);
        WaitUntil([&] { return Text(h, IDC_ALIGN_NOTICE).empty(); }, 3000);
        strNoticeAt4096 = Text(h, IDC_ALIGN_NOTICE);
        KeyPress(VK_ESCAPE);
    });
    EXPECT_EQ(strNotice, ShippedText(L"0262"));
    EXPECT_EQ(nEntries, 13);
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    EXPECT_EQ(strSaid, ShippedText(L"0262"));
    EXPECT_TRUE(bStayed);
    EXPECT_TRUE(strNoticeAt4096.empty());

    Command(uim::CmdAlignAll, [&](HWND h) {
        PaintNow(h);
        strDiskNotice = Text(h, IDC_ALIGN_NOTICE);
        vecDiskLayout = CheckLayout(h);
        SaveWindowScreenshot(h, AlignShot("disk"));
        strDiskSaid = EnterAndAnswer(h);
        bDiskStayed = ::IsWindowVisible(h) != FALSE;
        KeyPress(VK_ESCAPE);
    });
    EXPECT_EQ(strDiskNotice, ShippedText(L"1714"));
    EXPECT_TRUE(vecDiskLayout.empty()) << testing::PrintToString(vecDiskLayout);
    EXPECT_EQ(strDiskSaid, ShippedText(L"1714"));
    EXPECT_TRUE(bDiskStayed);
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
}

// By keyboard alone: End picks 4096 sectors, Enter queues.
TEST_F(AlignGui, Fat32AndNtfsAlignedByKeyboardFat16Refused)
{
    Open("road-mbr.img", "align-4096.img");
    Select(kRoadFat16);
    // The disk at 4096 sectors, before the partitions are aligned: nothing
    // tells which partitions start Windows; the dialog says so and stays.
    std::wstring strDiskSaid;
    Command(uim::CmdAlignAll, [&](HWND h) {
        KeyPress(VK_END);
        WaitUntil([&] { return Text(h, IDC_ALIGN_NOTICE).empty(); }, 3000);
        strDiskSaid = EnterAndAnswer(h);
        KeyPress(VK_ESCAPE);
    });
    EXPECT_EQ(strDiskSaid, ShippedText(L"0116"));
    EXPECT_EQ(m_pOp->GetCount(), 0);
    for (int64_t nStart : {kRoadFat32, kRoadNtfs}) {
        SCOPED_TRACE(nStart);
        Select(nStart);
        Command(uim::CmdAlignPartition, [&](HWND h) {
            KeyPress(VK_END);
            WaitUntil([&] { return Text(h, IDC_ALIGN_NOTICE).empty(); }, 3000);
            KeyPress(VK_RETURN);
            WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 5000);
        });
    }
    ASSERT_EQ(m_pOp->GetCount(), 2);
    ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 2u);
    EXPECT_EQ(PanelItems(), 2);
    for (int i = 0; i < 2; ++i) {
        const OperationRecord* pRec = m_pOp->GetRecord(i);
        EXPECT_EQ(pRec->SubKind, 3) << i;
        EXPECT_EQ(pRec->NewStartSector % 4096, 0) << i;
        EXPECT_EQ(pRec->NewStartSector, pRec->StartSector + 2048) << i;
    }
    // FAT16 is moved whole, and the free space before it is too small.
    Select(kRoadFat16);
    std::wstring strSaid;
    Command(uim::CmdAlignPartition, [&](HWND h) {
        KeyPress(VK_END);
        WaitUntil([&] { return Text(h, IDC_ALIGN_NOTICE).empty(); }, 3000);
        strSaid = EnterAndAnswer(h);
        WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 5000);
    });
    EXPECT_EQ(strSaid, ShippedText(L"0115"));
    EXPECT_EQ(m_pOp->GetCount(), 2);


    EXPECT_EQ(m_pOp->GetCount(), 2);

    IPart* pFat32 = PartAt(kRoadFat32 + 2048);
    IPart* pNtfs = PartAt(kRoadNtfs + 2048);
    ASSERT_TRUE(pFat32 && pNtfs);
    const std::string strWant = std::to_string(pNtfs->GetStartSector()) + " " +
                                std::to_string(pNtfs->GetEntryTotalSector()) + " " +
                                std::to_string(pNtfs->GetTotalSector()) + " " +
                                std::to_string(pFat32->GetStartSector()) + " " +
                                std::to_string(pFat32->GetEntryTotalSector()) + "\n";
    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
    std::ofstream(GuiImagesDir() / "align-4096.img.want") << strWant;
}
