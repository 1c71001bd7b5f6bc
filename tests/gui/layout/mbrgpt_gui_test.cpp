// The MBR/GPT conversion dialog in the main window over three data disks:
// road-mbr.img (MBR, FAT16, NTFS and FAT32 volumes), road-gpt.img (GPT,
// FAT32, NTFS and FAT16 volumes) and a small MBR disk whose one partition
// starts at sector 33, inside the sectors a GPT takes. Each dialog opens by
// the disk command and is worked by keys (Enter) or the mouse (OK): the MBR
// disk goes to GPT and the GPT disk to MBR, one record each, which the queue
// runs and judge-layout.sh judges; a disk with a conversion queued says it
// is busy (0343), the sector-33 disk refuses (0168), and neither queues.
// On image mode's running Windows the dialog asks first and queues the
// system partition's road; undo and redo replay it.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/mainfrm.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "runningwindows.h"
#include "testenv.h"
#include "ui/attrdlg/mbrgptdlg.h"
#include "ui/controls/filteredit.h"
#include "uimodel/maincmds.h"
#include "uimodel/mainrules.h"
#include "uimodel/mbrgptok.h"
#include "uimodel/pendingrecord.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

const wchar_t* const kMbrGptKeys[] = {L"0158", L"0159", L"1749", L"0161", L"0164", L"0165", L"0166", L"0167",
                                      L"0168", L"0343", L"0790", L"0795", L"1070", L"1079", L"1072", L"1229",
                                      L"0144", L"3162", L"1609"};

struct Seen {
    std::wstring strText;
    bool bOk = false;
    std::vector<std::string> vecLayout;
};

class MbrGptGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }

    // Selects the disk's first partition, runs the disk command and lets
    // the driver work the dialog after its state is read.
    INT_PTR RunOn(int nDisk, Seen& seen, const char* pszShot, const std::function<void(HWND)>& driver)
    {
        IDisk* d = m_pMgr->GetLast()->GetDisk(nDisk);
        EXPECT_NE(d, nullptr);
        if (!d)
            return 0;
        IPart* p = d->GetPartMgr()->GetFirstPart();
        m_pFrame->SendMessage(uim::kMsgSelectInViews, nDisk, p ? p->GetIndex() : -1);
        Pump(100);
        return RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, uim::CmdConvertMbrGpt, 0);
                return INT_PTR(0);
            },
            [&](HWND h) {
                PaintNow(h);
                seen.strText = GetWindowTextOf(::GetDlgItem(h, IDC_MBRGPT_TEXT));
                seen.bOk = ::IsWindowEnabled(::GetDlgItem(h, IDOK)) != FALSE;
                seen.vecLayout = CheckLayout(h);
                SaveWindowScreenshot(h, std::string("mbrgpt-") + pszShot + DpiSuffix() + "dpi");
                driver(h);
                WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 8000);
            },
            20000);
    }
};

} // namespace

TEST_F(MbrGptGui, EveryTextOfTheDialogIsShipped)
{
    for (const wchar_t* pszKey : kMbrGptKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

TEST_F(MbrGptGui, LayoutDataDisksBothWaysBusyAndRefused)
{
    // One partition at sector 33: a GPT's own sectors reach to 33.
    const std::filesystem::path pathTight = GuiImagesDir() / "mbrgpt-first33.img";
    std::filesystem::remove(pathTight);
    zxtest::MakeImage(pathTight, 512, 131072);
    zxtest::WriteSector(pathTight, 512, 0, zxtest::MakeMbrSector(512, {{0, 0x0C, 33, 65536}}));
    OpenDisks({{"road-mbr.img", "mbrgpt-togpt.img"}, {"road-gpt.img", "mbrgpt-tombr.img"}, {"", "mbrgpt-first33.img"}});

    // MBR to GPT, by keys: the focus is on OK.
    Seen toGpt;
    RunOn(0, toGpt, "togpt", [](HWND) { KeyPress(VK_RETURN); });
    EXPECT_EQ(toGpt.strText, ShippedText(L"0167"));
    EXPECT_TRUE(toGpt.bOk);
    EXPECT_TRUE(toGpt.vecLayout.empty()) << testing::PrintToString(toGpt.vecLayout);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
    ASSERT_NE(pRec, nullptr);
    EXPECT_EQ(pRec->nType, Opt_ConvertMbrGpt);
    EXPECT_EQ(pRec->nDisk, 0);
    EXPECT_EQ(pRec->nStart, 0);
    EXPECT_EQ(uim::GetI32(*pRec, uim::pendoff::kValue), 0);
    EXPECT_EQ(m_pOp->GetLastRecord()->Type, Opt_ConvertMbrGpt);

    // The same disk again: a conversion is queued for it.
    Seen busy;
    const INT_PTR nBusy = RunOn(0, busy, "busy", [](HWND) { KeyPress(VK_ESCAPE); });
    EXPECT_EQ(busy.strText, ShippedText(L"0343"));
    EXPECT_FALSE(busy.bOk);
    (void)nBusy;

    // GPT to MBR, by the mouse.
    Seen toMbr;
    RunOn(1, toMbr, "tombr", [](HWND h) { ClickOn(::GetDlgItem(h, IDOK)); });
    EXPECT_EQ(toMbr.strText, ShippedText(L"0165"));
    EXPECT_TRUE(toMbr.bOk);
    ASSERT_EQ(m_pOp->GetCount(), 2);
    pRec = m_pFrame->m_lstPending.GetLast();
    ASSERT_NE(pRec, nullptr);
    EXPECT_EQ(pRec->nType, Opt_ConvertMbrGpt);
    EXPECT_EQ(pRec->nDisk, 1);
    EXPECT_EQ(uim::GetI32(*pRec, uim::pendoff::kValue), 1);

    // The first partition inside the GPT's sectors: refused, and a click on
    // the disabled OK queues nothing.
    Seen tight;
    RunOn(2, tight, "first33", [](HWND h) {
        ClickOn(::GetDlgItem(h, IDOK));
        KeyPress(VK_ESCAPE);
    });
    EXPECT_EQ(tight.strText, ShippedText(L"0168"));
    EXPECT_FALSE(tight.bOk);
    EXPECT_EQ(m_pOp->GetCount(), 2);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 2u);

    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
}

namespace {

// The operation object's records and the pending list's copies, first to
// last; the list is left as it was.
struct QueuedRoad {
    std::vector<OperationRecord> ops;
    std::vector<PendingOpRecord> copies;
};

QueuedRoad ReadRoad(IOperation& op, CPendingOpList& list)
{
    QueuedRoad road;
    for (int i = 0; i < op.GetCount(); ++i)
        road.ops.push_back(*op.GetRecord(i));
    while (const PendingOpRecord* p = list.GetLast()) {
        road.copies.insert(road.copies.begin(), *p);
        list.RemoveLast();
    }
    for (const PendingOpRecord& r : road.copies)
        list.Push(r);
    return road;
}

// Clicks a tool bar button and waits until the queue holds nWant requests.
void ClickToolUntil(HWND hFrame, int nId, IOperation& op, int nWant)
{
    HWND h = FindChildById(hFrame, nId);
    if (!h)
        return;
    RECT rc;
    ::GetWindowRect(h, &rc);
    // Left of the centre and low: away from the count badge at the top right.
    Click(rc.left + (rc.right - rc.left) / 3, rc.top + (rc.bottom - rc.top) * 2 / 3);
    WaitUntil([&] { return op.GetCount() == nWant; }, 8000);
}

} // namespace

// The running Windows (image mode's, on the FAT32 volume of road-big.img)
// keeps its boot files in its own partition, and the NTFS volume follows it
// without a gap. OK asks first (1072), then queues the Windows partition's
// shrink, the 100 MiB FAT32 "System" partition right behind the resized
// partition and the conversion naming that partition's start. Undo takes
// all three back, redo queues them again with the same starts, and the
// conversion still names the system partition. (Their run is judged in the
// linux build: this build reaches no NTFS files of image disks.)
TEST_F(MbrGptGui, LayoutTheRunningWindowsDiskGetsItsSystemPartitionFirst)
{
    constexpr int64_t kWinStart = 2048;
    constexpr int64_t kWinSectors = 2097152;
    const zxtest::RunningWindowsOnImages windows(L"disk:0:part:1");
    OpenDisks({{"road-big.img", "mbrgpt-system.img"}});
    IPart* pWin = PartOn(0, kWinStart);
    ASSERT_NE(pWin, nullptr);
    ASSERT_TRUE(pWin->IsBoot() && pWin->IsSystem());
    pWin = nullptr;  // the layouts change below

    Seen seen;
    std::wstring strAsked;
    RunOn(0, seen, "system", [&](HWND h) {
        ClickOn(::GetDlgItem(h, IDOK));
        HWND hBox = nullptr;
        WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr || !::IsWindow(h); }, 8000);
        if (!hBox)
            return;
        strAsked = MessageText(hBox);
        PaintNow(hBox);
        SaveWindowScreenshot(hBox, "mbrgpt-system-question" + DpiSuffix() + "dpi");
        PressAndWaitGone(hBox, 'Y');
    });
    EXPECT_EQ(seen.strText, ShippedText(L"0167"));
    EXPECT_TRUE(seen.bOk);
    EXPECT_TRUE(seen.vecLayout.empty()) << testing::PrintToString(seen.vecLayout);
    EXPECT_EQ(strAsked, ShippedText(L"1072"));

    const QueuedRoad road = ReadRoad(*m_pOp, m_pFrame->m_lstPending);
    ASSERT_EQ(road.ops.size(), 3u);
    ASSERT_EQ(road.copies.size(), 3u);
    const int64_t nSize = uim::SystemPartitionSectors(512);
    const int64_t nCyl = 16065;
    // The shrink: the Windows partition stays where it is and gives up the
    // system partition, a cylinder and the backup GPT's sectors.
    EXPECT_EQ(road.ops[0].Type, Opt_Movsize);
    EXPECT_EQ(road.copies[0].nType, Opt_Movsize);
    EXPECT_EQ(road.copies[0].nStart, kWinStart);
    EXPECT_EQ(uim::GetI64(road.copies[0], uim::pendoff::kMoveNewStart), kWinStart);
    EXPECT_EQ(uim::GetI64(road.copies[0], uim::pendoff::kMoveNewSize), kWinSectors - (nSize + nCyl + 33));
    // The system partition, asked for right behind the resized entry.
    EXPECT_EQ(road.ops[1].Type, Opt_CreatePart);
    ASSERT_EQ(road.copies[1].nType, Opt_CreatePart);
    const CreatePartRequest sent = uim::GetPayload<CreatePartRequest>(road.copies[1]);
    IPart* pResized = PartOn(0, kWinStart);
    ASSERT_NE(pResized, nullptr);
    const int64_t nResized = pResized->GetEntryTotalSector();
    EXPECT_EQ(sent.nStartSector, kWinStart + nResized);
    EXPECT_EQ(sent.nSectors, nSize);
    EXPECT_EQ(sent.nFileSystem, FSys_Fat32);
    EXPECT_EQ(sent.bPrimary, 1);
    EXPECT_EQ(sent.chLetter, L'*');
    EXPECT_EQ(std::wstring(sent.szLabel), L"System");
    const int64_t nSystemStart = road.copies[1].nStart;
    IPart* pSystem = PartOn(0, nSystemStart);
    ASSERT_NE(pSystem, nullptr);
    EXPECT_EQ(pSystem->GetFileSystem(), FSys_Fat32);
    EXPECT_EQ(std::wstring(pSystem->GetLabel()), L"System");
    EXPECT_LE(nSystemStart + pSystem->GetEntryTotalSector(), kWinStart + kWinSectors);
    // The conversion names it, in the operation object and in its copy.
    EXPECT_EQ(road.ops[2].Type, Opt_ConvertMbrGpt);
    EXPECT_EQ(road.ops[2].StartSector, nSystemStart);
    EXPECT_EQ(road.copies[2].nType, Opt_ConvertMbrGpt);
    EXPECT_EQ(road.copies[2].nStart, nSystemStart);
    EXPECT_EQ(uim::GetI32(road.copies[2], uim::pendoff::kValue), 0);
    EXPECT_EQ(PanelItems(), 3);

    // Undo, three times by the tool bar: the disk is as it was.
    Drive([&] {
        for (int n = 2; n >= 0; --n)
            ClickToolUntil(m_pFrame->m_hWnd, uim::CmdUndo, *m_pOp, n);
    });
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.RedoCount(), 3u);
    ASSERT_NE(PartOn(0, kWinStart), nullptr);
    EXPECT_EQ(PartOn(0, kWinStart)->GetEntryTotalSector(), kWinSectors);
    EXPECT_EQ(PartOn(0, nSystemStart), nullptr);

    // Redo, three times: the same requests with the same starts.
    Drive([&] {
        for (int n = 1; n <= 3; ++n)
            ClickToolUntil(m_pFrame->m_hWnd, uim::CmdRedo, *m_pOp, n);
    });
    const QueuedRoad again = ReadRoad(*m_pOp, m_pFrame->m_lstPending);
    ASSERT_EQ(again.ops.size(), 3u);
    ASSERT_EQ(again.copies.size(), 3u);
    EXPECT_EQ(m_pFrame->m_lstPending.RedoCount(), 0u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again.ops[i].Type, road.ops[i].Type);
        EXPECT_EQ(again.ops[i].StartSector, road.ops[i].StartSector);
        EXPECT_EQ(again.copies[i].nType, road.copies[i].nType);
        EXPECT_EQ(again.copies[i].nStart, road.copies[i].nStart);
    }
    EXPECT_EQ(again.ops[2].StartSector, nSystemStart);
    ASSERT_NE(PartOn(0, nSystemStart), nullptr);
    EXPECT_EQ(PartOn(0, nSystemStart)->GetFileSystem(), FSys_Fat32);
    EXPECT_EQ(PartOn(0, kWinStart)->GetEntryTotalSector(), nResized);
    EXPECT_EQ(PanelItems(), 3);
}
