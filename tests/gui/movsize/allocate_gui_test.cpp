// The allocate free space dialog in the main window over road-big.img (a
// FAT32 volume of 1 GiB, an NTFS volume of 512 MiB behind it), with the
// shipped texts, by real mouse and keys: the amount's default, spin and
// typed bounds, the chain it queues (the source shrinks, the target slides
// back by the amount and grows), run through the queue and left for
// judge-movsize.sh; a source that cannot give 100 MiB and keep its data and
// 512 MiB is refused at the start with its reason and OK disabled.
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
#include "services/accessor.h"
#include "testenv.h"
#include "ui/controls/filteredit.h"
#include "ui/opdlg/allocatedlg.h"
#include "ui/sidebar/sidebar.h"
#include "uimodel/maincmds.h"
#include "uimodel/pendingrecord.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

constexpr int64_t kBigFat = 2048;
constexpr int64_t kBigFatSectors = 2097152;
constexpr int64_t kBigNtfs = 2099200;
constexpr int64_t kBigNtfsSectors = 1048576;
constexpr int64_t kMiB = 2048;

const wchar_t* const kAllocateKeys[] = {L"0097", L"0098", L"0099", L"0100", L"0101", L"0107", L"1411", L"1732"};

class AllocateGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    void OpenBig(const std::string& strImage) { Open("road-big.img", strImage); }
    static std::wstring Text(HWND hDlg, int nId) { return GetWindowTextOf(::GetDlgItem(hDlg, nId)); }
    // The allocate command, the dialog worked by the driver.
    void RunCommand(const std::function<void(HWND)>& driver)
    {
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, uim::CmdAllocateFreeSpace, 0);
                return INT_PTR(0);
            },
            driver, 20000);
        Pump(200);
    }
};

std::string Shot(const char* psz)
{
    const HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    return std::string("allocate-") + psz + "-" + std::to_string(nDpi) + "dpi";
}

} // namespace

TEST_F(AllocateGui, EveryTextOfTheDialogIsShipped)
{
    for (const wchar_t* pszKey : kAllocateKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

// The dialog opened on the FAT32 volume: its source line, the default
// amount (half of what could go) and the summary; the layout check passes;
// Escape queues nothing. The NTFS volume of 512 MiB cannot give anything:
// the reason stands in the summary and OK is disabled.
TEST_F(AllocateGui, LayoutDefaultsAndARefusedSource)
{
    OpenBig("allocate-layout.img");
    Select(kBigFat);
    std::wstring strSource, strAmount, strSummary;
    std::vector<std::string> vecLayout;
    int nTargets = 0;
    RunCommand([&](HWND h) {
        PaintNow(h);
        strSource = Text(h, IDC_ALLOCATE_SOURCE);
        strAmount = Text(h, IDC_ALLOCATE_AMOUNT);
        strSummary = Text(h, IDC_ALLOCATE_SUMMARY);
        nTargets = static_cast<int>(::SendDlgItemMessageW(h, IDC_ALLOCATE_TARGET, CB_GETCOUNT, 0, 0));
        vecLayout = CheckLayout(h);
        SaveWindowScreenshot(h, Shot("dialog"));
        KeyPress(VK_ESCAPE);
    });
    IPart* pFat = PartAt(kBigFat);
    ASSERT_NE(pFat, nullptr);
    const wchar_t chFat = pFat->GetDirveLetter() ? pFat->GetDirveLetter() : L'*';
    EXPECT_EQ(strSource, FormatLangText(ShippedText(L"0099"), chFat));
    const uim::AllocateLimits lim = uim::AllocateAmountLimits(pFat->GetTotalSector(), pFat->GetUsedSector(), 512);
    EXPECT_EQ(strAmount, std::wstring(FormatSize(lim.nDefault * 512)));
    EXPECT_FALSE(strSummary.empty());
    EXPECT_EQ(nTargets, 1);     // the NTFS volume; never the source itself
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    EXPECT_EQ(m_pOp->GetCount(), 0);

    Select(kBigNtfs);
    bool bOkEnabled = true;
    RunCommand([&](HWND h) {
        PaintNow(h);
        strSummary = Text(h, IDC_ALLOCATE_SUMMARY);
        bOkEnabled = ::IsWindowEnabled(::GetDlgItem(h, IDOK)) != FALSE;
        SaveWindowScreenshot(h, Shot("refused"));
        KeyPress(VK_ESCAPE);
    });
    IPart* pNtfs = PartAt(kBigNtfs);
    ASSERT_NE(pNtfs, nullptr);
    const wchar_t chNtfs = pNtfs->GetDirveLetter() ? pNtfs->GetDirveLetter() : L'*';
    EXPECT_EQ(strSummary, FormatLangText(ShippedText(L"0107"), chNtfs));
    EXPECT_FALSE(bOkEnabled);
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
}

// By the mouse and keys: the upper arrow adds 100 MiB, a typed 50 MB comes
// back as the 100 MiB minimum, 200 MB typed after Shift+Tab is taken; OK queues three
// steps (the FAT32 volume shrinks, the NTFS volume slides back by the amount
// and grows by it), one pending record and one panel line each, and the
// queue runs them.
TEST_F(AllocateGui, Fat32GivesTwoHundredMegabytesToNtfs)
{
    OpenBig("allocate-fat32-to-ntfs.img");
    Select(kBigFat);
    IPart* pFat = PartAt(kBigFat);
    ASSERT_NE(pFat, nullptr);
    const uim::AllocateLimits lim = uim::AllocateAmountLimits(pFat->GetTotalSector(), pFat->GetUsedSector(), 512);
    std::wstring strStepped, strClamped;
    RunCommand([&](HWND h) {
        HWND hAmount = ::GetDlgItem(h, IDC_ALLOCATE_AMOUNT);
        // The spin's overlay lies over the spin: its upper half.
        RECT rc;
        ::GetWindowRect(::GetDlgItem(h, IDC_ALLOCATE_SPIN), &rc);
        Click((rc.left + rc.right) / 2, rc.top + (rc.bottom - rc.top) / 4);
        const std::wstring strWanted = FormatSize((lim.nDefault + 100 * kMiB) * 512);
        WaitUntil([&] { return Text(h, IDC_ALLOCATE_AMOUNT) == strWanted; }, 3000);
        strStepped = Text(h, IDC_ALLOCATE_AMOUNT);
        const POINT pt = CenterOf(hAmount);
        const auto selectAll = [&] {
            Click(pt.x, pt.y);
            WaitUntil([&] { return FocusOf(h) == hAmount; }, 2000);
            // The click's caret lands before the selection is made.
            ::Sleep(200);
            ::SendMessageW(hAmount, EM_SETSEL, 0, -1);
        };
        selectAll();
        TypeText("50MB");
        WaitUntil([&] { return _wcsicmp(Text(h, IDC_ALLOCATE_AMOUNT).c_str(), L"50MB") == 0; }, 3000);
        KeyPress(VK_TAB);
        WaitUntil([&] { return _wcsicmp(Text(h, IDC_ALLOCATE_AMOUNT).c_str(), L"50MB") != 0; }, 3000);
        strClamped = Text(h, IDC_ALLOCATE_AMOUNT);
        // Back by keys: the dialog selects an edit's text as the focus comes.
        BackTab();
        WaitUntil([&] { return FocusOf(h) == hAmount; }, 2000);
        ::Sleep(100);
        TypeText("200MB");
        EXPECT_TRUE(
            WaitUntil([&] { return _wcsicmp(Text(h, IDC_ALLOCATE_AMOUNT).c_str(), L"200MB") == 0; }, 3000));
        SaveWindowScreenshot(h, "allocate-filled");
        ::GetWindowRect(::GetDlgItem(h, IDOK), &rc);
        Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        if (!WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 10000))
            if (HWND hBox = FindOwnMessageBox()) {
                ADD_FAILURE() << "a message box: " << testing::PrintToString(MessageText(hBox));
                PressAndWaitGone(hBox, VK_RETURN);
            }
    });
    EXPECT_EQ(strStepped, std::wstring(FormatSize((lim.nDefault + 100 * kMiB) * 512)));
    EXPECT_EQ(strClamped, L"100.00MB");
    // The giver's shrink, then the taker's slide back, into which the queue
    // folds its growth: one pending record and one panel line a request.
    const int nCount = m_pOp->GetCount();
    ASSERT_GE(nCount, 2);
    ASSERT_LE(nCount, 3);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), static_cast<size_t>(nCount));
    EXPECT_EQ(PanelItems(), nCount);
    const int64_t nAmount = 200 * kMiB;
    const OperationRecord* pShrink = m_pOp->GetRecord(0);
    const OperationRecord* pSlide = m_pOp->GetRecord(1);
    const OperationRecord* pGrow = m_pOp->GetRecord(nCount - 1);
    ASSERT_TRUE(pShrink && pSlide && pGrow);
    EXPECT_EQ(pShrink->StartSector, kBigFat);
    EXPECT_EQ(pShrink->NewStartSector, kBigFat);
    EXPECT_EQ(pSlide->StartSector, kBigNtfs);
    EXPECT_LE(pSlide->NewStartSector, kBigNtfs - nAmount + 16065);
    for (int i = 0; i < nCount; ++i)
        EXPECT_EQ(m_pOp->GetRecord(i)->SubKind, 2) << i;
    // What the views show is what the judge must find.
    IPart* pGiver = PartAt(kBigFat);
    IPart* pTaker = PartAt(pGrow->NewStartSector);
    ASSERT_NE(pGiver, nullptr);
    ASSERT_NE(pTaker, nullptr);
    EXPECT_LE(pGiver->GetTotalSector(), kBigFatSectors - nAmount + 16065);
    EXPECT_GE(pTaker->GetTotalSector(), kBigNtfsSectors + nAmount - 16065);
    const std::string strWant = std::to_string(pGiver->GetStartSector()) + " " +
                                std::to_string(pGiver->GetEntryTotalSector()) + " " +
                                std::to_string(pTaker->GetStartSector()) + " " +
                                std::to_string(pTaker->GetEntryTotalSector()) + " " +
                                std::to_string(pTaker->GetTotalSector()) + "\n";
    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
    std::ofstream(GuiImagesDir() / "allocate-fat32-to-ntfs.img.want") << strWant;
}

// The resize dialog's allocate mode from the resize command on the NTFS
// volume: the box names the FAT32 volume first, the split bar stands for the
// two, two clicks on the size spin's upper arrow ask 200 MiB more, and OK
// queues the chain with the allocate mode's sub-kind, which the queue runs.
TEST_F(AllocateGui, ResizeDialogTakesSpaceFromTheFat32Volume)
{
    OpenBig("allocate-mode.img");
    Select(kBigNtfs);
    IPart* pFat = PartAt(kBigFat);
    IPart* pNtfs = PartAt(kBigNtfs);
    ASSERT_TRUE(pFat && pNtfs);
    const wchar_t chFat = pFat->GetDirveLetter() ? pFat->GetDirveLetter() : L'*';
    const wchar_t chNtfs = pNtfs->GetDirveLetter() ? pNtfs->GetDirveLetter() : L'*';
    const int64_t T1 = pNtfs->GetTotalSector();
    std::wstring strBox, strSize;
    bool bSourceShown = false, bSplitShown = false, bBarHidden = false;
    std::vector<std::string> vecLayout;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdResizePartition, 0);
            return INT_PTR(0);
        },
        [&](HWND h) {
            strBox = Text(h, 1368);
            const POINT pt = CenterOf(::GetDlgItem(h, 1368));
            RECT rcBox;
            ::GetWindowRect(::GetDlgItem(h, 1368), &rcBox);
            Click(rcBox.left + 6, pt.y);
            // The split bar, the source list and the hidden size bar, in the order the box switches them.
            WaitUntil(
                [&] {
                    return ::IsWindowVisible(::GetDlgItem(h, 9889)) && ::IsWindowVisible(::GetDlgItem(h, 1369)) &&
                           !::IsWindowVisible(::GetDlgItem(h, 9888));
                },
                3000);
            bSplitShown = ::IsWindowVisible(::GetDlgItem(h, 9889)) != FALSE;
            bBarHidden = !::IsWindowVisible(::GetDlgItem(h, 9888));
            bSourceShown = ::IsWindowVisible(::GetDlgItem(h, 1369)) != FALSE;
            RECT rc;
            ::GetWindowRect(::GetDlgItem(h, 6023), &rc);
            for (int i = 0; i < 2; ++i) {
                Click((rc.left + rc.right) / 2, rc.top + (rc.bottom - rc.top) / 4);
                ::Sleep(200);
            }
            const std::wstring strWanted = FormatSize((T1 + 200 * kMiB) * 512);
            WaitUntil([&] { return Text(h, 1020) == strWanted; }, 3000);
            strSize = Text(h, 1020);
            PaintNow(h);
            vecLayout = CheckLayout(h);
            SaveWindowScreenshot(h, Shot("mode"));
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
    EXPECT_EQ(strBox, FormatLangText(ShippedText(L"1671"), chFat, chNtfs));
    EXPECT_TRUE(bSplitShown);
    EXPECT_TRUE(bBarHidden);
    EXPECT_TRUE(bSourceShown);
    EXPECT_EQ(strSize, std::wstring(FormatSize((T1 + 200 * kMiB) * 512)));
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    const int nCount = m_pOp->GetCount();
    ASSERT_GE(nCount, 2);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), static_cast<size_t>(nCount));
    EXPECT_EQ(PanelItems(), nCount);
    for (int i = 0; i < nCount; ++i)
        EXPECT_EQ(m_pOp->GetRecord(i)->SubKind, 5) << i;
    const OperationRecord* pGrow = m_pOp->GetRecord(nCount - 1);
    IPart* pGiver = PartAt(kBigFat);
    IPart* pTaker = PartAt(pGrow->NewStartSector);
    ASSERT_NE(pGiver, nullptr);
    ASSERT_NE(pTaker, nullptr);
    EXPECT_LE(pGiver->GetTotalSector(), kBigFatSectors - 200 * kMiB + 16065);
    EXPECT_GE(pTaker->GetTotalSector(), T1 + 200 * kMiB - 16065);
    const std::string strWant = std::to_string(pGiver->GetStartSector()) + " " +
                                std::to_string(pGiver->GetEntryTotalSector()) + " " +
                                std::to_string(pTaker->GetStartSector()) + " " +
                                std::to_string(pTaker->GetEntryTotalSector()) + " " +
                                std::to_string(pTaker->GetTotalSector()) + "\n";
    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
    std::ofstream(GuiImagesDir() / "allocate-mode.img.want") << strWant;
}
