// The fixture of the tests that drive a main window over image disks: a copy
// of a fixture image in ZX_GUI_IMAGES (left there for the host's tools), a
// manager and queue of the test's own, and the window over them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/mainfrm.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"

namespace gui {

// ZX_GUI_IMAGES, made when missing.
std::filesystem::path GuiImagesDir();

// Copies an image leaving its zero blocks as holes: the images are mostly
// empty, and a plain copy under Wine writes every byte of them.
void CopyImage(const std::filesystem::path& from, const std::filesystem::path& to);

// The shipped texts of the Apply chain (lock, summary, progress, result,
// reload) and of the format dialog, set in the tests' language.
void SetApplyChainTexts();

class MainWindowTest : public testing::Test {
protected:
    void TearDown() override;
    // Copies the fixture and shows it in a main window. With nGrowTo the copy
    // is lengthened to that many bytes (free space at the end of an MBR
    // disk); an empty fixture name opens strCopy as it is. pOp: the queue the
    // window works with (a plain COperation when null).
    void Open(const std::string& strFixture, const std::string& strCopy, uint64_t nGrowTo = 0,
              const std::string& strOptions = std::string(), std::unique_ptr<COperation> pOp = nullptr);
    // Several disks in one window: each fixture copied under its name (disk
    // N is the Nth pair; an empty fixture name opens the copy as it is; a
    // copy named "name.img?options" gets the image options after '?');
    // m_path is the first copy.
    void OpenDisks(const std::vector<std::pair<std::string, std::string>>& vecDisks,
                   std::unique_ptr<COperation> pOp = nullptr);
    // The partition of disk 0 in the last layout that starts there.
    IPart* PartAt(int64_t nStart);
    // The same on any disk.
    IPart* PartOn(int nDisk, int64_t nStart);
    // Selects it in the views; the list follows.
    void Select(int64_t nStart);
    int PanelItems();
    // Runs the driver on a second thread while this thread pumps, until the
    // driver is done and no Apply runs; then lets the window settle.
    void Drive(const std::function<void()>& driver, int nTimeoutMs = 30000);
    // The block of the disk map showing the region that starts there (the
    // first unallocated block of the disk for -1).
    HWND Block(int nDisk, int64_t nStart);
    // Clicks the block, then right-clicks it and chooses the menu command;
    // the dialog it opens is worked by the dialog driver. On the driver's
    // thread.
    bool BlockCommand(HWND hBlock, UINT nCmd, const std::function<void(HWND)>& dialog);

    std::filesystem::path m_path;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    std::unique_ptr<IManager> m_pMgr;
    std::unique_ptr<COperation> m_pOp;
    CMainFrame* m_pFrame = nullptr;

private:
    void ShowFrame(std::unique_ptr<COperation> pOp);
};

} // namespace gui
