/*
 * Puts disk images behind a real main window so that tests can drive it. Images are copied into a
 * working folder and listed as disks, then a manager and an operation queue are built over them
 * and handed to the frame before its window is created. Lookups go from a start sector to a
 * partition, and from there to its index, which the views and map blocks use. Input that must wait
 * on dialogs runs on a second thread while the test's thread pumps messages.
 */
#include "mainwindowtest.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "guienv.h"
#include "guiharness.h"
#include "testdisks.h"
#include "testenv.h"
#include "ui/diskmap/diskpanel.h"
#include "ui/diskmap/diskpanelview.h"
#include "ui/diskmap/partitem.h"
#include "ui/disklist/disklistview.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "uimodel/maincmds.h"

namespace gui {

// A variable that is set but empty counts as unset; the fallback is relative to the current
// directory.
std::filesystem::path GuiImagesDir()
{
    const char* psz = std::getenv("ZX_GUI_IMAGES");
    std::filesystem::path dir = psz && *psz ? std::filesystem::path(psz) : std::filesystem::path("gui-images");
    std::filesystem::create_directories(dir);
    return dir;
}

// ASSERT_TRUE returns only from this function, so a failed copy is recorded but the caller carries
// on.
void CopyImage(const std::filesystem::path& from, const std::filesystem::path& to)
{
    ASSERT_TRUE(zxtest::CopySparse(from, to)) << from << " -> " << to;
}

void SetApplyChainTexts()
{
    TestLang().SetShipped({L"0102", L"0103", L"0104", L"0105", L"0108", L"0114", L"0123", L"0120", L"0121", L"0122",
                           L"1609", L"1639", L"0264", L"0265", L"0266", L"0928", L"0144", L"0205", L"0206", L"1087",
                           L"0282", L"0283", L"0231", L"0048", L"0215", L"0174", L"0177", L"0214", L"0217"});
}

void MainWindowTest::TearDown()
{
    if (m_pFrame && ::IsWindow(m_pFrame->m_hWnd)) {
        // Detached first, so the application's main window never refers to a destroyed frame. The
        // window goes before the manager and queue it was given.
        AfxSetMainWnd(nullptr);
        m_pFrame->DestroyWindow();
    }
    m_pFrame = nullptr;
    m_pMgr.reset();
    m_pOp.reset();
    m_pList.reset();
    MoveMouse(5, 5);
    Pump(50);
}

void MainWindowTest::Open(const std::string& strFixture, const std::string& strCopy, uint64_t nGrowTo,
                          const std::string& strOptions, std::unique_ptr<COperation> pOp)
{
    m_path = GuiImagesDir() / strCopy;
    if (!strFixture.empty()) {
        CopyImage(zxtest::FixturePath(strFixture), m_path);
    }
    // Resizing touches only the copy, and comes before the disk list is built on it. Zero keeps
    // the length.
    if (nGrowTo)
        std::filesystem::resize_file(m_path, nGrowTo);
    m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_path, strOptions));
    ShowFrame(std::move(pOp));
}

void MainWindowTest::OpenDisks(const std::vector<std::pair<std::string, std::string>>& vecDisks,
                               std::unique_ptr<COperation> pOp)
{
    std::wstring strList;
    for (const auto& [strFixture, strCopyAsked] : vecDisks) {
        // "name.img?key=value": the image's options follow its name.
        const size_t nAsk = strCopyAsked.find('?');
        // For "a.img?x=1" nAsk is 5, giving "a.img" and "x=1". Without a '?', substr(0, npos)
        // keeps the whole name.
        const std::string strCopy = strCopyAsked.substr(0, nAsk);
        const std::string strOptions = nAsk == std::string::npos ? std::string() : strCopyAsked.substr(nAsk + 1);
        const std::filesystem::path path = GuiImagesDir() / strCopy;
        if (!strFixture.empty())
            CopyImage(zxtest::FixturePath(strFixture), path);
        if (m_path.empty())
            m_path = path;
        // Entries are joined with ';' in the order of the pairs.
        strList += (strList.empty() ? L"" : L";") + zxtest::DiskEntry(path, strOptions);
    }
    m_pList = std::make_unique<zxtest::ImageDiskList>(strList);
    ShowFrame(std::move(pOp));
}

// The order matters: the queue is initialised with a manager that is already up, and the frame
// gets both before CreateFrame.
void MainWindowTest::ShowFrame(std::unique_ptr<COperation> pOp)
{
    m_pMgr.reset(CreateObjectMgr());
    ASSERT_EQ(m_pMgr->InitManager(), 1);
    m_pOp = pOp ? std::move(pOp) : std::make_unique<COperation>();
    ASSERT_EQ(m_pOp->Init(m_pMgr.get()), 1);
    m_pFrame = new CMainFrame;
    m_pFrame->SetEngine(m_pMgr.get(), m_pOp.get());
    ASSERT_TRUE(m_pFrame->CreateFrame());
    AfxSetMainWnd(m_pFrame);
    m_pFrame->MoveWindow(0, 0, 1100, 760);
    m_pFrame->ShowWindow(SW_SHOW);
    m_pFrame->SendMessage(uim::kMsgRelayout, 0, 0);
    Pump(300);
}

IPart* MainWindowTest::PartAt(int64_t nStart)
{
    return PartOn(0, nStart);
}

// Returns null when the layout, disk, part manager or a matching start is missing. The part
// manager keeps the walk's position itself, so don't nest walks over one disk.
IPart* MainWindowTest::PartOn(int nDisk, int64_t nStart)
{
    IDiskMgr* pLast = m_pMgr->GetLast();
    IDisk* d = pLast ? pLast->GetDisk(nDisk) : nullptr;
    IPartMgr* pParts = d ? d->GetPartMgr() : nullptr;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
        if (p->GetStartSector() == nStart)
            return p;
    return nullptr;
}

void MainWindowTest::Select(int64_t nStart)
{
    IPart* p = PartAt(nStart);
    ASSERT_NE(p, nullptr);
    // The message carries disk 0 and the partition's index, not its sector.
    m_pFrame->SendMessage(uim::kMsgSelectInViews, 0, p->GetIndex());
    Pump(100);
    int nDisk = -1, nPart = -1;
    m_pFrame->ListView()->GetSelection(&nDisk, &nPart);
    ASSERT_EQ(nPart, p->GetIndex());
}

int MainWindowTest::PanelItems()
{
    return m_pFrame->SideBar()->GetPendingPanel()->GetItemCount();
}

void MainWindowTest::Drive(const std::function<void()>& driver, int nTimeoutMs)
{
    std::atomic<bool> bDone{false};
    std::thread t([&] {
        driver();
        bDone = true;
    });
    // Both conditions are needed: m_bApplying is also false before the driver has started
    // anything.
    PumpUntil([&] { return bDone.load() && !m_pFrame->m_bApplying; }, nTimeoutMs);
    Pump(300);
    PumpUntil([&] { return !FindDialogOf(::GetCurrentThreadId()); }, 10000);
    // The thread uses bDone and driver by reference, so it must end before this function returns.
    t.join();
}

HWND MainWindowTest::Block(int nDisk, int64_t nStart)
{
    CDiskPanel* pRow = m_pFrame->MapView()->FindPanel(nDisk);
    if (!pRow)
        return nullptr;
    IPart* pPart = nStart < 0 ? nullptr : PartOn(nDisk, nStart);
    for (CPartItem* p : pRow->Parts()) {
        const PART_BLOCK_INFO* pInfo = p->GetInfo();
        // With -1 the first unallocated block matches; with 2048, say, only an allocated block
        // whose index equals that of the partition starting at 2048.
        if (nStart < 0 ? pInfo->bUnallocated != 0
                       : !pInfo->bUnallocated && pPart && pPart->GetIndex() == pInfo->nPartIndex)
            return p->m_hWnd;
    }
    return nullptr;
}

bool MainWindowTest::BlockCommand(HWND hBlock, UINT nCmd, const std::function<void(HWND)>& dialog)
{
    if (!hBlock)
        return false;
    const POINT pt = CenterOf(hBlock);
    // The wait after this click outlasts the double-click time, so no later click can pair with
    // it.
    Click(pt.x, pt.y);
    ::Sleep(::GetDoubleClickTime() + 100);
    RightClick(pt.x, pt.y);
    if (!ChooseMenuItem(nCmd))
        return false;
    HWND hDlg = AwaitDialog(nullptr, 8000, m_pFrame->m_hWnd);
    if (!hDlg)
        return false;
    ::Sleep(300);
    dialog(hDlg);
    WaitUntil([&] { return !::IsWindow(hDlg) || !::IsWindowVisible(hDlg); }, 5000);
    // Checked again because the wait may have timed out; a hidden dialog counts as closed, one
    // still showing gives false.
    return !::IsWindow(hDlg) || !::IsWindowVisible(hDlg);
}

} // namespace gui
