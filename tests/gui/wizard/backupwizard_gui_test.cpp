// The partition backup and restore wizard by real input over a main window:
// the backup road chooses a partition and an image path and then says that
// no image can be written (nothing queued, nothing run, no success text);
// the restore road shows its pages and never enables Next on its last. A
// refused backup leaves no folder behind. The method and source pages are
// worked by keys alone on a road that looks at the layout of every page
// (the image page too) at both DPIs.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "diskimage.h"
#include "guienv.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "ui/wizard/backuppartdlg.h"
#include "wizardenv.h"

namespace {

using namespace gui;

class BackupWizardGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    // A disk with a FAT16 and an NTFS partition: the lost disk with its table written back.
    void OpenTwoPartitions()
    {
        const std::filesystem::path path = GuiImagesDir() / "backup-wizard.img";
        CopyImage(zxtest::FixturePath("lost-mbr.img"), path);
        zxtest::WriteSector(path, 512, 0, zxtest::MakeMbrSector(512, {{0, 0x06, 2048, 65536}, {0, 0x07, 67584, 131072}}));
        Open("", "backup-wizard.img");
    }
};

void ClickAt(HWND h)
{
    ::Sleep(::GetDoubleClickTime() + 50);
    const POINT pt = CenterOf(h);
    Click(pt.x, pt.y);
}

int ActiveId(CBackupPartDlg& dlg)
{
    CWizPage* p = dlg.GetActivePage();
    return p ? p->m_nPageId : -1;
}

} // namespace

TEST_F(BackupWizardGui, TheBackupRoadSaysNoImageCanBeWritten)
{
    OpenTwoPartitions();
    CBackupPartDlg dlg(m_pFrame);
    dlg.SetManager(m_pMgr.get());
    std::string strFault;
    bool bNextOnDisk = true;
    auto fault = [&](const char* psz) {
        if (strFault.empty())
            strFault = psz;
    };
    const std::filesystem::path dir = GuiImagesDir() / "backup-images";
    std::filesystem::create_directories(dir);
    std::filesystem::remove_all(dir / "not made");
    RunModalWithDriver([&] { return dlg.DoModal(); }, [&](HWND h) {
        SaveWindowScreenshot(h, "backup-method");
        ClickAt(::GetDlgItem(h, IDC_WIZ_NEXT));
        if (!WaitUntil([&] { return ActiveId(dlg) == IDD_BACKUP_SRC; }, 3000))
            return fault("no source page");
        CExListCtrl& list = dlg.m_pageSrc.m_list;
        ::Sleep(200);
        // The disk row cannot be the source: Next stays off.
        bNextOnDisk = ::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_NEXT)) != 0;
        int nRow = -1;
        for (int i = 0; i < list.Model().Count(); ++i)
            if (list.Model().Row(i).key.nPart >= 0 && nRow < 0 && list.CellText(i, 1) == L"FAT16")
                nRow = i;
        if (nRow < 0)
            return fault("no FAT16 row");
        const uim::ListRow& r = list.Model().Row(nRow);
        const POINT pt = ClientPoint(list.m_hWnd, 60, r.y - list.Model().VPos() + r.nHeight / 2);
        Click(pt.x, pt.y);
        if (!WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_NEXT)) != 0; }, 3000))
            return fault("a partition row does not enable Next");
        SaveWindowScreenshot(h, "backup-source");
        ClickAt(::GetDlgItem(h, IDC_WIZ_NEXT));
        if (!WaitUntil([&] { return ActiveId(dlg) == IDD_BACKUP_DEST; }, 3000))
            return fault("no image page");
        ::SetDlgItemTextW(dlg.m_pageDest.m_hWnd, IDC_BACKUP_PATH, (dir / "not made" / "part").wstring().c_str());
        ::Sleep(150);
        ClickAt(::GetDlgItem(h, IDC_WIZ_NEXT));
        HWND hBox = nullptr;
        if (!WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 5000))
            return fault("no note that no image can be written");
        SaveWindowScreenshot(hBox, "backup-refusal");
        KeyPress(VK_RETURN);
        WaitUntil([&] { return !::IsWindow(hBox) || !::IsWindowVisible(hBox); }, 3000);
        if (ActiveId(dlg) != IDD_BACKUP_DEST)
            fault("the image page did not stay");
        ClickAt(::GetDlgItem(h, IDCANCEL));
    }, 20000);
    EXPECT_EQ(strFault, "");
    EXPECT_FALSE(bNextOnDisk);
    EXPECT_EQ(dlg.m_pageDest.m_nLastRefusal, 576u);
    EXPECT_EQ(dlg.m_pageDest.m_bJobStarted, 0);
    // ".paf" was added to the path; nothing was queued.
    EXPECT_EQ(std::wstring(dlg.m_data.szImagePath), (dir / "not made" / "part.paf").wstring());
    EXPECT_EQ(m_pOp->GetCount(), 0u);
    // No image, so no folder for it either.
    EXPECT_FALSE(std::filesystem::exists(dir / "not made"));
}

TEST_F(BackupWizardGui, LayoutOfEveryPageOnARoadByKeys)
{
    OpenTwoPartitions();
    CBackupPartDlg dlg(m_pFrame);
    dlg.SetManager(m_pMgr.get());
    std::string strFault;
    std::vector<std::string> problems;
    auto fault = [&](const std::string& str) {
        if (strFault.empty())
            strFault = str;
    };
    RunModalWithDriver([&] { return dlg.DoModal(); }, [&](HWND h) {
        HDC hdc = ::GetDC(h);
        const std::string strDpi = std::to_string(::GetDeviceCaps(hdc, LOGPIXELSY));
        ::ReleaseDC(h, hdc);
        auto look = [&](const char* pszPage) {
            for (const std::string& s : CheckLayout(h))
                problems.push_back(std::string(pszPage) + ": " + s);
            PaintNow(h);
            SaveWindowScreenshot(h, std::string("backup-layout-") + pszPage + "-" + strDpi);
        };
        auto press = [&](int nButton, int nPage) {
            if (!TabTo(::GetDlgItem(h, nButton)))
                return false;
            KeyPress(VK_SPACE);
            if (!WaitUntil([&] { return ActiveId(dlg) == nPage; }, 8000))
                return false;
            // The new page takes the focus on the dialog's thread after it
            // is shown; a round trip to that thread lets it finish, or the
            // next Tab finds the button still focused and its Space lands
            // on the page's first control.
            DWORD_PTR dwAnswer = 0;
            ::SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &dwAnswer);
            return true;
        };
        // The method: the arrows choose between backup and restore.
        const HWND hMethod = dlg.m_pageMethod.m_hWnd;
        if (!TabTo(::GetDlgItem(hMethod, IDC_BACKUP_RADIO_BACKUP)))
            return fault("Tab never reaches the backup choice");
        KeyPress(VK_DOWN);
        if (!WaitUntil([&] { return ::IsDlgButtonChecked(hMethod, IDC_BACKUP_RADIO_RESTORE) == BST_CHECKED; }, 2000))
            return fault("Down does not choose restore");
        KeyPress(VK_UP);
        if (!WaitUntil([&] { return ::IsDlgButtonChecked(hMethod, IDC_BACKUP_RADIO_BACKUP) == BST_CHECKED; }, 2000))
            return fault("Up does not choose backup again");
        look("method");
        if (!press(IDC_WIZ_NEXT, IDD_BACKUP_SRC))
            return fault("no source page by keys");
        // The source: the list starts on the disk row, which keeps Next
        // off; Down reaches the FAT16 partition, the next Down the NTFS one,
        // Up comes back.
        CExListCtrl& list = dlg.m_pageSrc.m_list;
        if (!TabTo(list.m_hWnd))
            return fault("Tab never reaches the partition list");
        auto selected = [&] { return list.Model().SelectedIndex(); };
        auto nextOn = [&] { return ::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_NEXT)) != 0; };
        if (selected() < 0 || list.Model().Row(selected()).key.nPart >= 0 || nextOn())
            return fault("the list does not start on the disk row with Next off");
        const struct {
            WORD vk;
            const char* pszFs;
        } steps[] = {{VK_DOWN, "FAT16"}, {VK_DOWN, "NTFS"}, {VK_UP, "FAT16"}};
        for (const auto& [vk, pszFs] : steps) {
            const int nWas = selected();
            KeyPress(vk);
            const std::wstring strFs(pszFs, pszFs + std::strlen(pszFs));
            if (!WaitUntil([&] { return selected() != nWas && list.CellText(selected(), 1) == strFs; }, 2000))
                return fault(std::string("the arrows do not reach the ") + pszFs + " partition");
            if (!WaitUntil(nextOn, 2000))
                return fault(std::string("the ") + pszFs + " partition chosen by keys does not enable Next");
        }
        look("source");
        if (!press(IDC_WIZ_NEXT, IDD_BACKUP_DEST))
            return fault("no image page by keys");
        look("image");
        // Back by keys to the method, then the restore road.
        if (!press(IDC_WIZ_BACK, IDD_BACKUP_SRC) || !press(IDC_WIZ_BACK, IDD_BACKUP_METHOD))
            return fault("Back by keys does not lead to the method");
        if (!TabTo(::GetDlgItem(hMethod, IDC_BACKUP_RADIO_BACKUP)))
            return fault("Tab never reaches the backup choice again");
        KeyPress(VK_DOWN);
        if (!WaitUntil([&] { return ::IsDlgButtonChecked(hMethod, IDC_BACKUP_RADIO_RESTORE) == BST_CHECKED; }, 2000))
            return fault("Down does not choose restore");
        if (!press(IDC_WIZ_NEXT, IDD_RESTORE_SRC))
            return fault("no restore source page by keys");
        look("restore-source");
        ::SetDlgItemTextW(dlg.m_pageRestoreSrc.m_hWnd, IDC_BACKUP_PATH, L"C:\\images\\part.paf");
        if (!WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_NEXT)) != 0; }, 3000))
            return fault("an image path does not enable Next");
        if (!press(IDC_WIZ_NEXT, IDD_RESTORE_DEST))
            return fault("no restore destination page by keys");
        look("restore-destination");
        if (!TabTo(::GetDlgItem(h, IDCANCEL)))
            return fault("Tab never reaches Cancel");
        KeyPress(VK_SPACE);
    }, 30000);
    EXPECT_EQ(strFault, "");
    for (const std::string& s : problems)
        ADD_FAILURE() << s;
    EXPECT_EQ(dlg.m_bAccepted, 0);
    EXPECT_EQ(m_pOp->GetCount(), 0u);
}

TEST_F(BackupWizardGui, TheRestoreRoadShowsItsPagesAndEndsWithoutAction)
{
    OpenTwoPartitions();
    CBackupPartDlg dlg(m_pFrame);
    dlg.SetManager(m_pMgr.get());
    std::string strFault;
    bool bNextOnLast = true;
    RunModalWithDriver([&] { return dlg.DoModal(); }, [&](HWND h) {
        ClickAt(::GetDlgItem(dlg.m_pageMethod.m_hWnd, IDC_BACKUP_RADIO_RESTORE));
        ClickAt(::GetDlgItem(h, IDC_WIZ_NEXT));
        if (!WaitUntil([&] { return ActiveId(dlg) == IDD_RESTORE_SRC; }, 3000))
            return void(strFault = "no restore source page");
        SaveWindowScreenshot(h, "restore-source");
        for (const std::string& s : CheckLayout(h))
            ADD_FAILURE() << s;
        ClickAt(::GetDlgItem(h, IDC_WIZ_NEXT));
        if (!WaitUntil([&] { return ActiveId(dlg) == IDD_RESTORE_DEST; }, 3000))
            return void(strFault = "no restore destination page");
        ::Sleep(200);
        bNextOnLast = ::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_NEXT)) != 0;
        SaveWindowScreenshot(h, "restore-destination");
        ClickAt(::GetDlgItem(h, IDCANCEL));
    }, 15000);
    EXPECT_EQ(strFault, "");
    EXPECT_FALSE(bNextOnLast);
    EXPECT_EQ(dlg.m_bAccepted, 0);
}
