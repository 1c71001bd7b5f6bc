// The create-from-a-partition dialog in the main window over road-split.img
// (GPT: NTFS "SPLITNTFS" at 2048 and FAT32 "SPLIT32" at 3147776, 1.5 GiB
// each), with the shipped texts. A FAT32 partition is carved out of the NTFS
// volume by the mouse (a spin step, the advanced section, the file-system
// list, OK); an NTFS partition out of the FAT32 volume by keys alone, once
// the create command of the map's menu opened the dialog on it. Both are
// queued with their own kind, read back and run; judge-layout.sh judges the
// table, the kept volumes with their files and the two new volumes.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/ops/operation.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "ui/controls/filteredit.h"
#include "ui/opdlg/carvedlg.h"
#include "uimodel/maincmds.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/propmodel.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

constexpr int64_t kCarveNtfs = 2048;
constexpr int64_t kCarveFat32 = 3147776;

const wchar_t* const kCarveKeys[] = {L"0042", L"0195", L"1733", L"0178", L"0174", L"0175", L"0176", L"0214",
                                     L"0193", L"0194", L"0196", L"0183", L"0187", L"0188", L"0129", L"0120",
                                     L"0121", L"0122", L"1609"};

std::string CarveShot(const char* psz)
{
    return std::string("carve-") + psz + DpiSuffix() + "dpi";
}

class CarveGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    static std::wstring Text(HWND hDlg, int nId) { return GetWindowTextOf(::GetDlgItem(hDlg, nId)); }
    static bool Shown(HWND hDlg, int nId) { return ::IsWindowVisible(::GetDlgItem(hDlg, nId)) != FALSE; }
    // Opens a drop-down list by the mouse and clicks its item.
    static void ClickComboItem(HWND hCombo, int nItem)
    {
        ClickOn(hCombo);
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        WaitUntil([&] { return ::GetComboBoxInfo(hCombo, &info) && info.hwndList && ::IsWindowVisible(info.hwndList); },
                  3000);
        RECT rc{};
        ::SendMessageW(info.hwndList, LB_GETITEMRECT, nItem, reinterpret_cast<LPARAM>(&rc));
        POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ::ClientToScreen(info.hwndList, &pt);
        Click(pt.x, pt.y);
        WaitUntil([&] { return ::SendMessageW(hCombo, CB_GETCURSEL, 0, 0) == nItem; }, 3000);
    }
    SplitRequest Queued()
    {
        SplitRequest req{};
        const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
        EXPECT_NE(pRec, nullptr);
        if (!pRec)
            return req;
        EXPECT_EQ(pRec->nType, Opt_CarveCreate);
        req = uim::GetPayload<SplitRequest>(*pRec);
        EXPECT_EQ(pRec->nStart, req.StartSector);
        return req;
    }
};

} // namespace

TEST_F(CarveGui, EveryTextOfTheDialogIsShipped)
{
    for (const wchar_t* pszKey : kCarveKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

TEST_F(CarveGui, LayoutFat32FromNtfsByMouseNtfsFromFat32ByKeysQueuedAndRun)
{
    Open("road-split.img", "carve-gpt.img");
    IPart* pNtfs = PartAt(kCarveNtfs);
    IPart* pFat = PartAt(kCarveFat32);
    ASSERT_NE(pNtfs, nullptr);
    ASSERT_NE(pFat, nullptr);
    const int64_t nNtfsUsed = pNtfs->GetUsedSector(), nNtfsTotal = pNtfs->GetTotalSector();
    const int64_t nNtfsEntry = pNtfs->GetEntryTotalSector();
    const int64_t nFatTotal = pFat->GetTotalSector(), nFatEntry = pFat->GetEntryTotalSector();
    const wchar_t chNtfs = pNtfs->GetDirveLetter();

    // ---- a FAT32 partition out of the NTFS volume, by the mouse ----
    Select(kCarveNtfs);
    std::wstring strNew0, strSummary0, strNewStepped, strFsItem;
    int64_t nBar0 = 0, nStepped = 0, nBarStepped = -1;
    DWORD dwSel = 0;
    bool bFocusOnNew = false, bFolded = false, bAdvancedShown = false, bAlignChecked = false, bKindDisabled = false;
    int nFsItems = 0, nFsSel0 = -1;
    std::vector<std::string> vecLayout, vecLayoutMore;
    {
        CCreatePartitionExDlg dlg(m_pFrame);
        const INT_PTR n = RunModalWithDriver(
            [&] { return m_pFrame->RunOperationDialog(&dlg, Opt_CarveCreate); },
            [&](HWND h) {
                PaintNow(h);
                WaitUntil([&] { return FocusOf(h) == ::GetDlgItem(h, IDC_CARVE_NEW); }, 3000);
                bFocusOnNew = FocusOf(h) == ::GetDlgItem(h, IDC_CARVE_NEW);
                dwSel = static_cast<DWORD>(::SendDlgItemMessageW(h, IDC_CARVE_NEW, EM_GETSEL, 0, 0));
                strNew0 = Text(h, IDC_CARVE_NEW);
                strSummary0 = Text(h, IDC_CARVE_SUMMARY);
                nBar0 = dlg.SplitBar()->GetPosition();
                bFolded = !Shown(h, IDC_CARVE_FS) && !Shown(h, IDC_CARVE_LABEL) && !dlg.AdvancedShown();
                bAlignChecked = ::SendDlgItemMessageW(h, IDC_CARVE_ALIGN, BM_GETCHECK, 0, 0) == BST_CHECKED;
                vecLayout = CheckLayout(h);
                SaveWindowScreenshot(h, CarveShot("folded"));
                // The upper arrow grows the new part by a step.
                RECT rc;
                ::GetWindowRect(dlg.SpinOverlay(), &rc);
                Click((rc.left + rc.right) / 2, rc.top + (rc.bottom - rc.top) / 4);
                WaitUntil([&] { return Text(h, IDC_CARVE_NEW) != strNew0; }, 3000);
                strNewStepped = Text(h, IDC_CARVE_NEW);
                nStepped = dlg.Fields()->Kept();
                nBarStepped = dlg.SplitBar()->GetPosition();
                // The advanced section: FAT32 from the list, a label.
                ClickOn(::GetDlgItem(h, IDC_CARVE_ADVANCED));
                WaitUntil([&] { return Shown(h, IDC_CARVE_FS); }, 3000);
                bAdvancedShown = Shown(h, IDC_CARVE_FS) && Shown(h, IDC_CARVE_LABEL) && dlg.AdvancedShown();
                bKindDisabled = !::IsWindowEnabled(::GetDlgItem(h, IDC_CARVE_KIND));
                HWND hFs = ::GetDlgItem(h, IDC_CARVE_FS);
                nFsItems = static_cast<int>(::SendMessageW(hFs, CB_GETCOUNT, 0, 0));
                nFsSel0 = static_cast<int>(::SendMessageW(hFs, CB_GETCURSEL, 0, 0));
                ClickComboItem(hFs, 1);
                strFsItem = Text(h, IDC_CARVE_FS);
                ClickOn(::GetDlgItem(h, IDC_CARVE_LABEL));
                TypeText("CARVED");  // letters as their keys: lower case
                WaitUntil([&] { return Text(h, IDC_CARVE_LABEL) == L"carved"; }, 3000);
                PaintNow(h);
                vecLayoutMore = CheckLayout(h);
                SaveWindowScreenshot(h, CarveShot("advanced"));
                ClickOn(::GetDlgItem(h, IDOK));
                WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 8000);
            },
            20000);
        Pump(200);
        EXPECT_EQ(n, IDOK);
        EXPECT_EQ(dlg.m_bQueued, 1);
    }
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    EXPECT_TRUE(vecLayoutMore.empty()) << testing::PrintToString(vecLayoutMore);
    // Half the free space goes to the new part; its number is selected up to its unit.
    const int64_t nMid = nNtfsUsed + (nNtfsEntry - nNtfsUsed) / 2;
    EXPECT_EQ(nBar0, nMid);
    EXPECT_EQ(strNew0, uim::FormatSizeText((nNtfsTotal - nMid) * 512));
    EXPECT_TRUE(bFocusOnNew);
    EXPECT_EQ(LOWORD(dwSel), 0);
    EXPECT_EQ(HIWORD(dwSel), strNew0.find_first_of(L"GM"));
    EXPECT_NE(strSummary0.find(std::wstring(1, chNtfs) + L":"), std::wstring::npos) << strSummary0;
    EXPECT_NE(strSummary0.find(strNew0), std::wstring::npos) << strSummary0;
    EXPECT_TRUE(bFolded);
    EXPECT_TRUE(bAlignChecked);
    // Both parts below 1 GiB: the step is 10 MiB, and the bar follows it.
    EXPECT_EQ(nStepped, nMid - 20480);
    EXPECT_EQ(nBarStepped, nStepped);
    EXPECT_EQ(strNewStepped, uim::FormatSizeText((nNtfsTotal - nStepped) * 512));
    EXPECT_TRUE(bAdvancedShown);
    EXPECT_TRUE(bKindDisabled);   // a GPT disk: primary only
    EXPECT_EQ(nFsItems, 2);
    EXPECT_EQ(nFsSel0, 0);        // an NTFS source offers NTFS first
    EXPECT_EQ(strFsItem, L"FAT32");
    ASSERT_EQ(m_pOp->GetCount(), 1);
    const SplitRequest fromNtfs = Queued();
    EXPECT_EQ(fromNtfs.nDiskIndex, 0);
    EXPECT_EQ(fromNtfs.StartSector, kCarveNtfs);
    EXPECT_EQ(fromNtfs.TotalSector, nStepped);
    EXPECT_EQ(fromNtfs.NewStartSector, kCarveNtfs + nStepped);
    EXPECT_EQ(fromNtfs.NewTotalSector, nNtfsEntry - nStepped);
    EXPECT_EQ(fromNtfs.FileSysType, FSys_Fat32);
    EXPECT_EQ(std::wstring(fromNtfs.Label), L"carved");
    EXPECT_EQ(fromNtfs.IsPrimary, 1);
    EXPECT_EQ(fromNtfs.SSD, 1);
    EXPECT_EQ(PanelItems(), 1);

    // ---- an NTFS partition out of the FAT32 volume, by keys alone ----
    std::wstring strTyped, strFsKeys;
    bool bOpened = false;
    Drive([&] {
        bOpened = BlockCommand(Block(0, kCarveFat32), uim::CmdCreatePartition, [&](HWND h) {
            WaitUntil([&] { return FocusOf(h) == ::GetDlgItem(h, IDC_CARVE_NEW); }, 3000);
            TypeText("300");
            WaitUntil([&] { return Text(h, IDC_CARVE_NEW).rfind(L"300", 0) == 0; }, 3000);
            strTyped = Text(h, IDC_CARVE_NEW);
            // Tab past the alignment box to the toggle; Space opens the section.
            KeyPress(VK_TAB);
            KeyPress(VK_TAB);
            WaitUntil([&] { return FocusOf(h) == ::GetDlgItem(h, IDC_CARVE_ADVANCED); }, 3000);
            KeyPress(VK_SPACE);
            WaitUntil([&] { return Shown(h, IDC_CARVE_FS); }, 3000);
            // Back to the file-system list: NTFS is its first item.
            BackTab();
            BackTab();
            WaitUntil([&] { return FocusOf(h) == ::GetDlgItem(h, IDC_CARVE_FS); }, 3000);
            KeyPress(VK_HOME);
            WaitUntil([&] { return Text(h, IDC_CARVE_FS) == L"NTFS"; }, 3000);
            strFsKeys = Text(h, IDC_CARVE_FS);
            KeyPress(VK_TAB);
            TypeText("NEWNTFS");
            WaitUntil([&] { return Text(h, IDC_CARVE_LABEL) == L"newntfs"; }, 3000);
            KeyPress(VK_RETURN);
        });
    });
    Pump(200);
    EXPECT_TRUE(bOpened);
    EXPECT_EQ(strTyped, L"300MB");
    EXPECT_EQ(strFsKeys, L"NTFS");
    ASSERT_EQ(m_pOp->GetCount(), 2);
    const SplitRequest fromFat = Queued();
    const int64_t nNew = 300 * 2048;
    EXPECT_EQ(fromFat.StartSector, kCarveFat32);
    EXPECT_EQ(fromFat.TotalSector, nFatTotal - nNew);
    EXPECT_EQ(fromFat.NewStartSector, kCarveFat32 + nFatTotal - nNew);
    EXPECT_EQ(fromFat.NewTotalSector, nFatEntry - (nFatTotal - nNew));
    EXPECT_EQ(fromFat.FileSysType, FSys_Ntfs);
    EXPECT_EQ(std::wstring(fromFat.Label), L"newntfs");
    EXPECT_EQ(PanelItems(), 2);

    // The layout the queue plans, which the judge finds on the disk after the run.
    std::ofstream want(GuiImagesDir() / "carve-gpt.img.want");
    IPartMgr* pParts = m_pMgr->GetLast()->GetDisk(0)->GetPartMgr();
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart())
        if (p->GetSystemId() != 0)
            want << p->GetStartSector() << " " << p->GetEntryTotalSector() << "\n";
    want.close();
    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
}
