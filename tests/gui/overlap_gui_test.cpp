// The overlap repair in the main window over an image disk whose first entry
// was made by hand to run ten sectors into the second: the question, the
// repair, the separate restart question, and the restart asked of the power
// seam only. The image is left in ZX_GUI_IMAGES as "overlap-repaired.img";
// judge-opdialogs.sh reads it with sfdisk.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "guienv.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "powerfake.h"
#include "testenv.h"
#include "ui/opdlg/correctoverlap.h"

namespace {

using namespace gui;

constexpr uint32_t kOverlapFat16Size = 131072;  // fat-disk.img: the FAT16 volume at 2048

std::wstring OverlapBoxText(HWND hBox)
{
    wchar_t sz[1024] = {};
    ::GetDlgItemTextW(hBox, 0xFFFF, sz, 1024);
    return sz;
}

class OverlapGui : public MainWindowTest {};

TEST_F(OverlapGui, RepairIsAskedThenTheRestartIsAskedApartAndGoesToThePowerSeam)
{
    TestLang().SetShipped({L"1609", L"0360", L"0361"});
    const std::filesystem::path img = GuiImagesDir() / "overlap-repaired.img";
    std::filesystem::remove(img);
    CopyImage(zxtest::FixturePath("fat-disk.img"), img);
    {
        std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
        const uint32_t n = kOverlapFat16Size + 10;
        const char b[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                           static_cast<char>(n >> 24)};
        f.seekp(446 + 12);
        f.write(b, 4);
    }
    Open(std::string(), "overlap-repaired.img");
    zxtest::PowerRecorder power;
    IDisk* pDisk = m_pMgr->GetFirst()->GetDisk(0);
    ASSERT_NE(pDisk, nullptr);

    std::wstring strFirst, strSecond;
    std::string strPowerAtSecond = "unset";
    RunModalWithDriver(
        [&] {
            CorrectOverlap(pDisk);
            return INT_PTR(0);
        },
        [&](HWND hFirst) {
            strFirst = OverlapBoxText(hFirst);
            KeyPress(VK_RETURN);
            HWND hSecond = nullptr;
            WaitUntil([&] {
                hSecond = FindOwnMessageBox();
                return hSecond && hSecond != hFirst;
            }, 5000);
            if (!hSecond || hSecond == hFirst)
                return;
            strSecond = OverlapBoxText(hSecond);
            // Nothing was asked of Windows before the user's second answer.
            strPowerAtSecond = std::to_string(power.m_vecAsked.size());
            SaveWindowScreenshot(hSecond, "overlap_restart_question");
            KeyPress(VK_RETURN);
            WaitUntil([&] { return !::IsWindow(hSecond); }, 5000);
        },
        15000);
    EXPECT_EQ(strFirst, TestLang().GetString(L"0360"));
    EXPECT_EQ(strSecond, TestLang().GetString(L"0361"));
    EXPECT_EQ(strPowerAtSecond, "0");
    EXPECT_EQ(power.m_vecAsked, (std::vector<std::string>{"privilege", "restart"}));
    EXPECT_TRUE(::IsWindow(m_pFrame->m_hWnd)) << "the program waits for Windows to end it";
    EXPECT_EQ(pDisk->GetPartMgr()->FindTableOverlap(nullptr), 0);
}

} // namespace
