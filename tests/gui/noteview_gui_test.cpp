// The note pane: a disk's facts, a partition's facts with the sector size of
// its own disk, and the size bar for an NTFS or FAT32 partition.
#include <gtest/gtest.h>

#include "afx/afxwin.h"
#include "engine/core/engine.h"
#include "guienv.h"
#include "guiharness.h"
#include "testdisks.h"
#include "ui/notes/noteview.h"
#include "uimodel/sizetext.h"

namespace {

using namespace gui;

TEST(NoteViewGui, DiskPartitionAndSizeBar)
{
    IManager* pMgr = TestDiskManager();
    CHostFrame frame;
    ASSERT_TRUE(frame.Make(900, 110));
    CNoteView view;
    ASSERT_TRUE(view.Create(&frame, 0xE902));
    frame.m_pPane = &view;
    view.MoveWindow(0, 0, 900, 110);
    view.OnInitialUpdate();

    IDisk* pMbr = pMgr->GetLast()->GetDisk(0);
    view.ShowInfo(pMbr, nullptr);
    Pump(100);
    CNoteInfo& info = view.Panel().m_noteInfo;
    EXPECT_TRUE(info.IsWindowVisible());
    EXPECT_FALSE(view.GetSizeBar()->IsWindowVisible());
    EXPECT_EQ(info.Line(0), L"Disk 1");
    EXPECT_EQ(info.Line(1), L"Capacity: " + std::wstring(FormatSize(512 * pMbr->GetTotalSector())));
    SaveWindowScreenshot(frame.m_hWnd, "note-disk");

    // A partition of the 4096-byte disk after the 512-byte disk's facts:
    // its size counts its own sectors.
    IDisk* p4k = pMgr->GetLast()->GetDisk(2);
    IPart* pExt = nullptr;
    IPartMgr* pParts = p4k->GetPartMgr();
    IPart* pNtfs = nullptr;
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart()) {
        if (p->GetFileSystem() == 8)
            pExt = p;
        if (p->GetFileSystem() == 1)
            pNtfs = p;
    }
    ASSERT_NE(pExt, nullptr);
    view.ShowInfo(nullptr, pExt);
    Pump(60);
    EXPECT_EQ(info.Line(2), L"Size: " + std::wstring(FormatSize(4096 * pExt->GetTotalSector())));

    ASSERT_NE(pNtfs, nullptr);
    view.ShowInfo(nullptr, pNtfs);
    Pump(100);
    EXPECT_TRUE(view.GetSizeBar()->IsWindowVisible());
    EXPECT_FALSE(info.IsWindowVisible());
    EXPECT_EQ(view.GetSizeBar()->LineTwo(), CString(FormatSize(4096 * pNtfs->GetEntryTotalSector())) + L" NTFS");
    for (const std::string& s : CheckLayout(frame.m_hWnd))
        ADD_FAILURE() << s;
    SaveWindowScreenshot(frame.m_hWnd, "note-sizebar");

    // Neither: nothing changes.
    view.ShowInfo(nullptr, nullptr);
    EXPECT_TRUE(view.GetSizeBar()->IsWindowVisible());
    view.DestroyWindow();
    frame.DestroyWindow();
}

} // namespace
