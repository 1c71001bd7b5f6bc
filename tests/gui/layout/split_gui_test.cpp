// The split dialog in the main window over road-split.img (GPT: NTFS
// "SPLITNTFS" at 2048 and FAT32 "SPLIT32" at 3147776, 1.5 GiB each), with
// the shipped texts. The NTFS volume is split by the mouse (a drag of the
// bar, a spin step, the alignment box behind the more button); the FAT32
// volume by keys alone once its dialog is open from the map's menu (the new
// size typed over the selected number, Enter). Both are queued, read back
// and run; judge-layout.sh judges the four volumes and the table. A split
// the queue refuses says why and queues nothing; Cancel queues nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/optrefuse.h"
#include "engine/report/progress.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "ui/controls/filteredit.h"
#include "ui/opdlg/splitdlg.h"
#include "ui/sidebar/sidebar.h"
#include "uimodel/maincmds.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/propmodel.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

constexpr int64_t kNtfs = 2048;
constexpr int64_t kFat32 = 3147776;
constexpr int64_t kPartSectors = 3145728;
constexpr int64_t kMinPart = 524288;

const wchar_t* const kSplitKeys[] = {L"0083", L"0184", L"1731", L"0178", L"0306", L"0194", L"0256",
                                     L"0183", L"0120", L"0121", L"0122", L"1609"};

// A queue that sends every split with a start no partition has: the real
// queue's refusal, with its own reason.
class CRefusingSplit : public COperation {
public:
    int Split(SplitRequest& req) override
    {
        req.StartSector += 7;
        return COperation::Split(req);
    }
};

std::string SplitShot(const char* psz)
{
    return std::string("split-") + psz + DpiSuffix() + "dpi";
}

class SplitGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    static std::wstring Text(HWND hDlg, int nId) { return GetWindowTextOf(::GetDlgItem(hDlg, nId)); }
    static void ClickSpin(HWND hOverlay, bool bLower)
    {
        RECT rc;
        ::GetWindowRect(hOverlay, &rc);
        const int y = bLower ? rc.bottom - (rc.bottom - rc.top) / 4 : rc.top + (rc.bottom - rc.top) / 4;
        Click((rc.left + rc.right) / 2, y);
        ::Sleep(150);
    }
    INT_PTR RunDialog(CSplitPartitionDlg& dlg, const std::function<void(HWND)>& driver)
    {
        return RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_Split); }, driver, 20000);
    }
    // The split request of the last pending record, checked against it.
    SplitRequest Queued()
    {
        SplitRequest req{};
        const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
        EXPECT_NE(pRec, nullptr);
        if (!pRec)
            return req;
        EXPECT_EQ(pRec->nType, Opt_Split);
        req = uim::GetPayload<SplitRequest>(*pRec);
        EXPECT_EQ(pRec->nStart, req.StartSector);
        return req;
    }
};

} // namespace

TEST_F(SplitGui, EveryTextOfTheDialogIsShipped)
{
    for (const wchar_t* pszKey : kSplitKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

TEST_F(SplitGui, LayoutNtfsByMouseAndFat32ByKeysQueuedAndRun)
{
    Open("road-split.img", "split-gpt.img");
    IPart* pNtfs = PartAt(kNtfs);
    IPart* pFat = PartAt(kFat32);
    ASSERT_NE(pNtfs, nullptr);
    ASSERT_NE(pFat, nullptr);
    const int64_t nNtfsUsed = pNtfs->GetUsedSector(), nNtfsTotal = pNtfs->GetTotalSector();
    const int64_t nNtfsEntry = pNtfs->GetEntryTotalSector();
    const int64_t nFatTotal = pFat->GetTotalSector(), nFatEntry = pFat->GetEntryTotalSector();

    // ---- the NTFS volume, by the mouse ----
    Select(kNtfs);
    std::wstring strFirst0, strSecond0, strFirstDragged, strFirstSpun;
    int64_t nBar0 = 0, nDragged = 0, nSpun = 0, nBarSpun = -1, nFieldsDragged = -1;
    DWORD dwSel = 0;
    bool bFocusOnNew = false, bAlignHidden = false, bAlignShown = false, bMoreOffered = false;
    std::vector<std::string> vecLayout, vecLayoutMore;
    {
        CSplitPartitionDlg dlg(m_pFrame);
        const INT_PTR n = RunDialog(dlg, [&](HWND h) {
            PaintNow(h);
            WaitUntil([&] { return FocusOf(h) == ::GetDlgItem(h, IDC_SPLIT_SECOND); }, 3000);
            bFocusOnNew = FocusOf(h) == ::GetDlgItem(h, IDC_SPLIT_SECOND);
            dwSel = static_cast<DWORD>(::SendDlgItemMessageW(h, IDC_SPLIT_SECOND, EM_GETSEL, 0, 0));
            strFirst0 = Text(h, IDC_SPLIT_FIRST);
            strSecond0 = Text(h, IDC_SPLIT_SECOND);
            nBar0 = dlg.SplitBar()->GetPosition();
            bAlignHidden = !::IsWindowVisible(::GetDlgItem(h, IDC_SPLIT_ALIGN));
            bMoreOffered = ::IsWindowVisible(::GetDlgItem(h, IDC_SPLIT_MORE)) != FALSE;
            vecLayout = CheckLayout(h);
            SaveWindowScreenshot(h, SplitShot("ntfs"));
            // The handle dragged 80 pixels to the right.
            HWND hBar = dlg.SplitBar()->m_hWnd;
            const uim::Rc rcHandle = dlg.SplitBar()->Model().HandleRect();
            POINT pt{(rcHandle.left + rcHandle.right) / 2, (rcHandle.top + rcHandle.bottom) / 2};
            ::ClientToScreen(hBar, &pt);
            MoveMouse(pt.x, pt.y);
            ::Sleep(80);
            MouseDown();
            for (int i = 1; i <= 8; ++i) {
                MoveMouse(pt.x + 10 * i, pt.y);
                ::Sleep(30);
            }
            MouseUp();
            // The release comes after every move in the input queue, so once
            // the bar has seen it no later move can shift the split.
            WaitUntil([&] {
                return !dlg.SplitBar()->Model().IsButtonDown() && Text(h, IDC_SPLIT_FIRST) != strFirst0;
            }, 3000);
            nDragged = dlg.SplitBar()->GetPosition();
            nFieldsDragged = dlg.Fields()->First();
            strFirstDragged = Text(h, IDC_SPLIT_FIRST);
            // One step down of the first part's lower arrow.
            ClickSpin(dlg.SpinOverlay(IDC_SPLIT_FIRST_SPIN), true);
            WaitUntil([&] { return Text(h, IDC_SPLIT_FIRST) != strFirstDragged; }, 3000);
            nSpun = dlg.Fields()->First();
            nBarSpun = dlg.SplitBar()->GetPosition();
            strFirstSpun = Text(h, IDC_SPLIT_FIRST);
            // The more button shows the alignment box, which is ticked.
            ClickOn(::GetDlgItem(h, IDC_SPLIT_MORE));
            WaitUntil([&] { return ::IsWindowVisible(::GetDlgItem(h, IDC_SPLIT_ALIGN)) != FALSE; }, 3000);
            bAlignShown = ::IsWindowVisible(::GetDlgItem(h, IDC_SPLIT_ALIGN)) != FALSE;
            ClickOn(::GetDlgItem(h, IDC_SPLIT_ALIGN));
            PaintNow(h);
            vecLayoutMore = CheckLayout(h);
            SaveWindowScreenshot(h, SplitShot("ntfs-more"));
            ClickOn(::GetDlgItem(h, IDOK));
            WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 8000);
        });
        Pump(200);
        EXPECT_EQ(n, IDOK);
        EXPECT_EQ(dlg.m_bQueued, 1);
    }
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    EXPECT_TRUE(vecLayoutMore.empty()) << testing::PrintToString(vecLayoutMore);
    // The bar opens half-way between the used space and the end; the new
    // part's number is selected, up to its unit.
    const int64_t nMid = nNtfsUsed + (nNtfsEntry - nNtfsUsed) / 2;
    EXPECT_EQ(nBar0, nMid);
    EXPECT_EQ(strFirst0, uim::FormatSizeText(nMid * 512));
    EXPECT_EQ(strSecond0, uim::FormatSizeText((nNtfsTotal - nMid) * 512));
    EXPECT_TRUE(bFocusOnNew);
    EXPECT_EQ(LOWORD(dwSel), 0);
    EXPECT_EQ(HIWORD(dwSel), strSecond0.find_first_of(L"GM"));
    EXPECT_TRUE(bAlignHidden);
    EXPECT_TRUE(bMoreOffered);
    EXPECT_TRUE(bAlignShown);
    // The drag moved the split to the right; the fields follow the bar.
    EXPECT_GT(nDragged, nMid);
    EXPECT_EQ(nFieldsDragged, nDragged);
    EXPECT_EQ(strFirstDragged, uim::FormatSizeText(nDragged * 512));
    // Both parts below 1 GiB: the spin steps 10 MiB.
    EXPECT_EQ(nSpun, nDragged - 20480);
    EXPECT_EQ(nBarSpun, nSpun);
    EXPECT_EQ(strFirstSpun, uim::FormatSizeText(nSpun * 512));
    ASSERT_EQ(m_pOp->GetCount(), 1);
    const SplitRequest ntfs = Queued();
    EXPECT_EQ(ntfs.nDiskIndex, 0);
    EXPECT_EQ(ntfs.StartSector, kNtfs);
    EXPECT_EQ(ntfs.TotalSector, nSpun);
    EXPECT_EQ(ntfs.NewStartSector, kNtfs + nSpun);
    EXPECT_EQ(ntfs.NewTotalSector, nNtfsEntry - nSpun);
    EXPECT_EQ(ntfs.SSD, 1);
    EXPECT_EQ(m_pOp->GetLastRecord()->Type, Opt_Split);
    EXPECT_EQ(PanelItems(), 1);

    // ---- the FAT32 volume, by keys alone in its dialog ----
    std::wstring strTyped;
    bool bOpened = false;
    Drive([&] {
        bOpened = BlockCommand(Block(0, kFat32), uim::CmdSplitPartition, [&](HWND h) {
            WaitUntil([&] { return FocusOf(h) == ::GetDlgItem(h, IDC_SPLIT_SECOND); }, 3000);
            // The number is selected: typing replaces it, the unit stays.
            TypeText("400");
            WaitUntil([&] { return Text(h, IDC_SPLIT_SECOND).rfind(L"400", 0) == 0; }, 3000);
            strTyped = Text(h, IDC_SPLIT_SECOND);
            KeyPress(VK_RETURN);
        });
    });
    Pump(200);
    EXPECT_TRUE(bOpened);
    EXPECT_EQ(strTyped, L"400MB");
    ASSERT_EQ(m_pOp->GetCount(), 2);
    const SplitRequest fat = Queued();
    const int64_t nNew = 400 * 2048;
    EXPECT_EQ(fat.StartSector, kFat32);
    EXPECT_EQ(fat.TotalSector, nFatTotal - nNew);
    EXPECT_EQ(fat.NewStartSector, kFat32 + nFatTotal - nNew);
    EXPECT_EQ(fat.NewTotalSector, nFatEntry - (nFatTotal - nNew));
    EXPECT_EQ(fat.SSD, 0);
    EXPECT_GE(fat.NewTotalSector, kMinPart);
    EXPECT_EQ(PanelItems(), 2);

    // The layout the queue plans, which the judge finds on the disk after the run.
    std::ofstream want(GuiImagesDir() / "split-gpt.img.want");
    IDisk* d = m_pMgr->GetLast()->GetDisk(0);
    IPartMgr* pParts = d->GetPartMgr();
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart())
        if (p->GetSystemId() != 0)
            want << p->GetStartSector() << " " << p->GetEntryTotalSector() << "\n";
    want.close();
    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
}

TEST_F(SplitGui, RefusedAndCancelledSplitsQueueNothing)
{
    Open("road-split.img", "split-refused.img", 0, std::string(), std::make_unique<CRefusingSplit>());
    Select(kNtfs);
    std::wstring strWhy;
    {
        CSplitPartitionDlg dlg(m_pFrame);
        const INT_PTR n = RunDialog(dlg, [&](HWND h) {
            KeyPress(VK_RETURN);
            HWND hBox = nullptr;
            WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 5000);
            if (!hBox)
                return;
            strWhy = MessageText(hBox);
            SaveWindowScreenshot(hBox, SplitShot("refused-box"));
            PressAndWaitGone(hBox, VK_RETURN);
            WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 5000);
        });
        Pump(200);
        EXPECT_EQ(n, IDOK);
        EXPECT_EQ(dlg.m_bQueued, 0);
    }
    // The queue's own reason.
    EXPECT_NE(m_pOp->GetLastRefusal(), 0);
    EXPECT_FALSE(strWhy.empty());
    EXPECT_EQ(strWhy, QueueRefusalText(m_pOp->GetLastRefusal()));
    {
        CSplitPartitionDlg dlg(m_pFrame);
        const INT_PTR n = RunDialog(dlg, [&](HWND h) {
            KeyPress(VK_ESCAPE);
            WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 5000);
        });
        Pump(100);
        EXPECT_EQ(n, -1);
        EXPECT_EQ(dlg.m_bQueued, 0);
    }
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    EXPECT_EQ(PanelItems(), 0);
}
