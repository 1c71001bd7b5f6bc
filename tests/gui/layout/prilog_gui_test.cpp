// The primary/logical conversion dialog in the main window over two MBR
// disks: road-big.img (FAT32 at 2048, NTFS "BIGNTFS" at 2099200 right behind
// it) and road-logical.img (FAT32 "PRI32" of 256 MiB at 2048, the logical
// NTFS "LOGNTFS" at 528384). Each dialog opens from the map's menu: the
// primary NTFS becomes logical (OK clicked), the logical NTFS primary (by
// keys: Enter), and the nearly full 256 MiB FAT32 is refused (0172) and
// queues nothing. The queue runs both; judge-layout.sh judges the disks.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/ops/operation.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "ui/attrdlg/prilogdlg.h"
#include "ui/controls/filteredit.h"
#include "uimodel/maincmds.h"
#include "uimodel/pendingrecord.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

constexpr int64_t kBigNtfs = 2099200;
constexpr int64_t kPri32 = 2048;
constexpr int64_t kLogNtfs = 528384;

const wchar_t* const kPrilogKeys[] = {L"0169", L"0170", L"1742", L"0171", L"0172", L"0173", L"0120", L"0121", L"0122"};

struct PrilogSeen {
    std::wstring strText;
    bool bOk = false;
    std::vector<std::string> vecLayout;
};

class PrilogGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    // From the map's menu; the driver works the dialog after its state is read.
    bool RunOn(int nDisk, int64_t nStart, PrilogSeen& seen, const char* pszShot, const std::function<void(HWND)>& driver)
    {
        bool bDone = false;
        Drive([&] {
            bDone = BlockCommand(Block(nDisk, nStart), uim::CmdConvertPrimaryLogical, [&](HWND h) {
                PaintNow(h);
                seen.strText = GetWindowTextOf(::GetDlgItem(h, IDC_PRILOG_TEXT));
                seen.bOk = ::IsWindowEnabled(::GetDlgItem(h, IDOK)) != FALSE;
                seen.vecLayout = CheckLayout(h);
                SaveWindowScreenshot(h, std::string("prilog-") + pszShot + DpiSuffix() + "dpi");
                driver(h);
            });
        });
        Pump(200);
        return bDone;
    }
    static std::wstring Explained(const wchar_t* pszKey, const wchar_t* pszLabel)
    {
        return FormatLangText(ShippedText(pszKey), std::wstring(pszLabel), L'*');
    }
};

} // namespace

TEST_F(PrilogGui, EveryTextOfTheDialogIsShipped)
{
    for (const wchar_t* pszKey : kPrilogKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

TEST_F(PrilogGui, LayoutBothWaysAndTooLittleFreeSpace)
{
    OpenDisks({{"road-big.img", "prilog-tological.img"}, {"road-logical.img", "prilog-toprimary.img"}});
    IPart* pLog = PartOn(1, kLogNtfs);
    ASSERT_NE(pLog, nullptr);
    EXPECT_EQ(pLog->IsPrimary(), 0);

    // 256 MiB with files in it: too little free space to become logical.
    PrilogSeen full;
    EXPECT_TRUE(RunOn(1, kPri32, full, "full", [](HWND) { KeyPress(VK_ESCAPE); }));
    EXPECT_EQ(full.strText, ShippedText(L"0172"));
    EXPECT_FALSE(full.bOk);
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);

    // The primary NTFS volume becomes logical: OK clicked.
    PrilogSeen toLogical;
    EXPECT_TRUE(RunOn(0, kBigNtfs, toLogical, "tological", [](HWND h) { ClickOn(::GetDlgItem(h, IDOK)); }));
    EXPECT_EQ(toLogical.strText, Explained(L"0171", L"BIGNTFS"));
    EXPECT_TRUE(toLogical.bOk);
    EXPECT_TRUE(toLogical.vecLayout.empty()) << testing::PrintToString(toLogical.vecLayout);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
    ASSERT_NE(pRec, nullptr);
    EXPECT_EQ(pRec->nType, Opt_ConvertPrilog);
    EXPECT_EQ(pRec->nDisk, 0);
    EXPECT_EQ(pRec->nStart, kBigNtfs);
    EXPECT_EQ(uim::GetI32(*pRec, uim::pendoff::kPrilogToLogical), 1);
    const int64_t nLogicalStart = uim::GetI64(*pRec, uim::pendoff::kPrilogNewStart);
    // Its extended boot record needs a sector in front of it, which the FAT32 volume right before it fills.
    EXPECT_GT(nLogicalStart, kBigNtfs);
    IPart* pNowLogical = PartOn(0, nLogicalStart);
    ASSERT_NE(pNowLogical, nullptr);
    EXPECT_EQ(pNowLogical->IsPrimary(), 0);

    // The logical NTFS volume becomes primary, by keys: the focus is on OK.
    PrilogSeen toPrimary;
    EXPECT_TRUE(RunOn(1, kLogNtfs, toPrimary, "toprimary", [](HWND) { KeyPress(VK_RETURN); }));
    EXPECT_EQ(toPrimary.strText, Explained(L"0173", L"LOGNTFS"));
    EXPECT_TRUE(toPrimary.bOk);
    ASSERT_EQ(m_pOp->GetCount(), 2);
    pRec = m_pFrame->m_lstPending.GetLast();
    ASSERT_NE(pRec, nullptr);
    EXPECT_EQ(pRec->nDisk, 1);
    EXPECT_EQ(uim::GetI32(*pRec, uim::pendoff::kPrilogToLogical), 0);
    const int64_t nPrimaryStart = uim::GetI64(*pRec, uim::pendoff::kPrilogNewStart);
    IPart* pNowPrimary = PartOn(1, nPrimaryStart);
    ASSERT_NE(pNowPrimary, nullptr);
    EXPECT_NE(pNowPrimary->IsPrimary(), 0);

    // What the judge must find: each converted volume's start and entry size.
    std::ofstream(GuiImagesDir() / "prilog-tological.img.want")
        << nLogicalStart << " " << pNowLogical->GetEntryTotalSector() << "\n";
    std::ofstream(GuiImagesDir() / "prilog-toprimary.img.want")
        << nPrimaryStart << " " << pNowPrimary->GetEntryTotalSector() << "\n";
    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
}
