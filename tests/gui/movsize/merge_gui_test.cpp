// The merge dialog in the main window over road-merge.img (two FAT32
// volumes of 1.5 GiB side by side, free space behind them), with the shipped
// texts: opened on the first volume it ticks it and asks for a second item
// with OK disabled; the second volume ticked by keys (Down to its row, Space)
// makes the pair mergeable, the description names what goes where, and OK
// queues one merge, which the queue runs; judge-movsize.sh finds one FAT32
// volume holding the files of both.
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
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "ui/controls/filteredit.h"
#include "ui/opdlg/mergedlg.h"
#include "ui/sidebar/sidebar.h"
#include "uimodel/pendingrecord.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

constexpr int64_t kMergeA = 2048;
constexpr int64_t kMergeB = 3147776;

const wchar_t* const kMergeKeys[] = {L"0084", L"0117", L"0235", L"0236", L"0237", L"0238", L"0239", L"0240",
                                     L"0241", L"0242", L"0243", L"0244", L"0245", L"0246", L"0247", L"0248",
                                     L"0249", L"0250", L"0251", L"0252", L"1730", L"4030"};

class MergeGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    static std::wstring Text(HWND hDlg, int nId) { return GetWindowTextOf(::GetDlgItem(hDlg, nId)); }
};

std::string MergeShot(const char* psz)
{
    const HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    return std::string("merge-") + psz + "-" + std::to_string(nDpi) + "dpi";
}

} // namespace

TEST_F(MergeGui, EveryTextOfTheDialogIsShipped)
{
    for (const wchar_t* pszKey : kMergeKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

TEST_F(MergeGui, LayoutTwoFat32VolumesMergedByKeys)
{
    Open("road-merge.img", "merge-fat32.img");
    Select(kMergeA);
    IPart* pB = PartAt(kMergeB);
    ASSERT_NE(pB, nullptr);
    const int nIndexB = pB->GetIndex();
    std::wstring strFirst, strPair;
    bool bOkFirst = true, bOkPair = false;
    int nTargets = 0;
    std::vector<std::string> vecLayout;
    CMergeDlg dlg(m_pFrame);
    dlg.SetSidePanel(m_pFrame->SideBar()->GetPendingPanel());
    const INT_PTR n = RunModalWithDriver(
        [&] { return m_pFrame->RunOperationDialog(&dlg, Opt_Merge); },
        [&](HWND h) {
            PaintNow(h);
            strFirst = Text(h, IDC_MERGE_MESSAGE);
            bOkFirst = ::IsWindowEnabled(::GetDlgItem(h, IDOK)) != FALSE;
            vecLayout = CheckLayout(h);
            SaveWindowScreenshot(h, MergeShot("first"));
            // Down to the second volume's row, Space ticks it.
            const int nRowB = dlg.List().Model().FindPartition(nIndexB);
            for (int i = 0; i < 8 && dlg.List().GetSelectedIndex() != nRowB; ++i) {
                KeyPress(VK_DOWN);
                ::Sleep(80);
            }
            KeyPress(VK_SPACE);
            WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDOK)) != FALSE; }, 3000);
            PaintNow(h);
            strPair = Text(h, IDC_MERGE_MESSAGE);
            bOkPair = ::IsWindowEnabled(::GetDlgItem(h, IDOK)) != FALSE;
            nTargets = static_cast<int>(::SendDlgItemMessageW(h, IDC_MERGE_TARGET, CB_GETCOUNT, 0, 0));
            SaveWindowScreenshot(h, MergeShot("pair"));
            if (!bOkPair)
                return;
            RECT rc;
            ::GetWindowRect(::GetDlgItem(h, IDOK), &rc);
            Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
            if (!WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 10000))
                if (HWND hBox = FindOwnMessageBox()) {
                    ADD_FAILURE() << "a message box: " << testing::PrintToString(MessageText(hBox));
                    PressAndWaitGone(hBox, VK_RETURN);
                }
        },
        20000);
    Pump(200);
    EXPECT_EQ(strFirst, ShippedText(L"0243"));
    EXPECT_FALSE(bOkFirst);
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    EXPECT_TRUE(bOkPair);
    EXPECT_EQ(nTargets, 2);
    EXPECT_EQ(strPair, FormatLangText(ShippedText(L"0248"), L'*', L'*'));
    EXPECT_EQ(n, IDOK);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    EXPECT_EQ(m_pOp->GetLastRecord()->Type, Opt_Merge);
    ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
    EXPECT_EQ(m_pFrame->m_lstPending.GetLast()->nType, Opt_Merge);
    EXPECT_EQ(PanelItems(), 1);
    // One partition where the two were.
    IPart* pMerged = PartAt(kMergeA);
    ASSERT_NE(pMerged, nullptr);
    EXPECT_EQ(PartAt(kMergeB), nullptr);
    EXPECT_GE(pMerged->GetEntryTotalSector(), 2 * 3145728 - 16065);
    const std::string strWant =
        std::to_string(pMerged->GetStartSector()) + " " + std::to_string(pMerged->GetEntryTotalSector()) + "\n";
    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
    std::ofstream(GuiImagesDir() / "merge-fat32.img.want") << strWant;
}
