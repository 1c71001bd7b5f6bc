// The MBR/GPT conversion dialog in the main window over three data disks:
// road-mbr.img (MBR, FAT16, NTFS and FAT32 volumes), road-gpt.img (GPT,
// FAT32, NTFS and FAT16 volumes) and a small MBR disk whose one partition
// starts at sector 33, inside the sectors a GPT takes. Each dialog opens by
// the disk command and is worked by keys (Enter) or the mouse (OK): the MBR
// disk goes to GPT and the GPT disk to MBR, one record each, which the queue
// runs and judge-layout.sh judges; a disk with a conversion queued says it
// is busy (0343), the sector-33 disk refuses (0168), and neither queues.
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
#include "testenv.h"
#include "ui/attrdlg/mbrgptdlg.h"
#include "ui/controls/filteredit.h"
#include "uimodel/maincmds.h"
#include "uimodel/mainrules.h"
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
