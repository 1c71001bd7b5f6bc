// The file shredder's dialog with the shipped texts, over two files in a
// folder of the Windows side: both are dropped on it as Explorer drops them
// (a second drop of the same file, or of one that is gone, adds nothing), Shred
// asks before anything is written, and at the end the file that could be
// shredded is gone (nothing else is left in its folder) while the one
// another program holds keeps its row, its bytes and the system's reason;
// asked whether to finish it at the next start in WinPE, Yes leaves the job
// for that start in the Windows folder, naming the held file on its volume.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cstring>

#include <fstream>
#include <string>
#include <vector>

#include "guiharness.h"
#include "ui/controls/filteredit.h"
#include "ui/disktools/shreddlg.h"
#include "uimodel/shredjob.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

std::string ReadFileBytes(const std::wstring& strPath)
{
    std::string s;
    HANDLE h = ::CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return s;
    char buf[65536];
    DWORD dw = 0;
    while (::ReadFile(h, buf, sizeof buf, &dw, nullptr) && dw > 0)
        s.append(buf, dw);
    ::CloseHandle(h);
    return s;
}

bool WriteFileBytes(const std::wstring& strPath, const std::string& s)
{
    HANDLE h = ::CreateFileW(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD dw = 0;
    const bool b = ::WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &dw, nullptr) && dw == s.size();
    ::CloseHandle(h);
    return b;
}

std::wstring ItemText(HWND hList, int nRow, int nCol)
{
    wchar_t sz[1024] = {};
    ListView_GetItemText(hList, nRow, nCol, sz, 1024);
    return sz;
}

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

class ShredGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseShippedTexts());
        // Outside the folders the shredder protects (the users' folders among them).
        m_strDir = L"C:\\zx-shred-gui";
        RemoveTree();
        ASSERT_TRUE(::CreateDirectoryW(m_strDir.c_str(), nullptr));
    }
    void TearDown() override { RemoveTree(); }
    void RemoveTree()
    {
        WIN32_FIND_DATAW fd{};
        HANDLE h = ::FindFirstFileW((m_strDir + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (fd.cFileName[0] != L'.')
                    ::DeleteFileW((m_strDir + L"\\" + fd.cFileName).c_str());
            } while (::FindNextFileW(h, &fd));
            ::FindClose(h);
        }
        ::RemoveDirectoryW(m_strDir.c_str());
    }
    // What Explorer hands a window the user drops files on.
    static void DropOn(HWND hDlg, const std::vector<std::wstring>& vecPaths, bool bWait = false)
    {
        std::wstring strList;
        for (const std::wstring& s : vecPaths)
            strList += s + L'\0';
        strList += L'\0';
        HGLOBAL hMem = ::GlobalAlloc(GHND, sizeof(DROPFILES) + strList.size() * sizeof(wchar_t));
        auto* p = static_cast<DROPFILES*>(::GlobalLock(hMem));
        p->pFiles = sizeof(DROPFILES);
        p->fWide = TRUE;
        std::memcpy(reinterpret_cast<uint8_t*>(p) + sizeof(DROPFILES), strList.data(),
                    strList.size() * sizeof(wchar_t));
        ::GlobalUnlock(hMem);
        // Sent when nothing the drop does waits for the driver: it has
        // been taken when this returns.
        DWORD_PTR nResult = 0;
        if (bWait)
            ::SendMessageTimeoutW(hDlg, WM_DROPFILES, reinterpret_cast<WPARAM>(hMem), 0, SMTO_NORMAL, 5000,
                                  &nResult);
        else
            ::PostMessageW(hDlg, WM_DROPFILES, reinterpret_cast<WPARAM>(hMem), 0);
    }
    size_t FilesInDir()
    {
        size_t n = 0;
        WIN32_FIND_DATAW fd{};
        HANDLE h = ::FindFirstFileW((m_strDir + L"\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE)
            return 0;
        do
            n += fd.cFileName[0] != L'.';
        while (::FindNextFileW(h, &fd));
        ::FindClose(h);
        return n;
    }
    std::wstring m_strDir;
};

} // namespace

TEST_F(ShredGui, LayoutFilesPickedShreddedAndTheHeldOneReported)
{
    const std::wstring strPlan = m_strDir + L"\\plan.txt";
    const std::wstring strHeld = m_strDir + L"\\held.db";
    std::string strSecret;
    for (int i = 0; strSecret.size() < 200000; ++i)
        strSecret += "SECRET" + std::to_string(i) + "\n";
    ASSERT_TRUE(WriteFileBytes(strPlan, strSecret));
    ASSERT_TRUE(WriteFileBytes(strHeld, strSecret));
    // Another program's handle without write sharing.
    HANDLE hHold = ::CreateFileW(strHeld.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hHold, INVALID_HANDLE_VALUE);

    ShredFilesDlg dlg;
    std::wstring strTitle, strAsked, strLeftPath, strLeftStatus, strButton, strNextStart;
    int nRowsAfterPicks = -1, nRowsAfterAgain = -1, nRowsAtEnd = -1;
    std::vector<int> vecRowImages;
    int nRowImages = 0;  // images the list's small image list holds
    bool bHintWhenEmpty = false, bHintGone = false, bEnded = false;
    std::vector<std::string> vecLayoutEmpty, vecLayoutRows;
    RunModalWithDriver(
        [&] { return dlg.DoModal(); },
        [&](HWND h) {
          // Whatever step fails, no message box is left to hold the dialog open.
          auto drive = [&] {
            HWND hList = ::GetDlgItem(h, IDC_SHRED_LIST);
            strTitle = GetWindowTextOf(h);
            bHintWhenEmpty = ::IsWindowVisible(::GetDlgItem(h, IDC_SHRED_HINT)) != FALSE;
            PaintNow(h);
            vecLayoutEmpty = CheckLayout(h);
            SaveWindowScreenshot(h, "shred-empty");

            DropOn(h, {strPlan, strHeld});
            WaitUntil([&] { return ListView_GetItemCount(hList) == 2; }, 5000);
            nRowsAfterPicks = ListView_GetItemCount(hList);
            for (int i = 0; i < nRowsAfterPicks; ++i) {
                LVITEMW it{};
                it.mask = LVIF_IMAGE;
                it.iItem = i;
                ListView_GetItem(hList, &it);
                vecRowImages.push_back(it.iImage);
            }
            if (HIMAGELIST hRowImages = ListView_GetImageList(hList, LVSIL_SMALL))
                nRowImages = ::ImageList_GetImageCount(hRowImages);
            // The same file again, with one that does not exist: nothing more.
            DropOn(h, {strPlan, m_strDir + L"\\gone.txt"}, true);
            nRowsAfterAgain = ListView_GetItemCount(hList);
            bHintGone = !::IsWindowVisible(::GetDlgItem(h, IDC_SHRED_HINT));
            PaintNow(h);
            vecLayoutRows = CheckLayout(h);
            SaveWindowScreenshot(h, "shred-listed");

            ClickOn(::GetDlgItem(h, IDC_SHRED_ACTION));
            HWND hBox = nullptr;
            WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 10000);
            if (!hBox)
                return;
            strAsked = MessageText(hBox);
            PressAndWaitGone(hBox, 'Y');
            bEnded = WaitUntil(
                [&] {
                    return GetWindowTextOf(::GetDlgItem(h, IDC_SHRED_ACTION)) == ShippedText(L"1757") &&
                           ListView_GetItemCount(hList) == 1;
                },
                30000);
            // The held file: offered for the next start in WinPE.
            HWND hNext = nullptr;
            if (WaitUntil([&] { return (hNext = FindOwnMessageBox()) != nullptr; }, 10000)) {
                strNextStart = MessageText(hNext);
                PressAndWaitGone(hNext, 'Y');
            }
            nRowsAtEnd = ListView_GetItemCount(hList);
            strButton = GetWindowTextOf(::GetDlgItem(h, IDC_SHRED_ACTION));
            if (nRowsAtEnd > 0) {
                strLeftPath = ItemText(hList, 0, 1);
                strLeftStatus = ItemText(hList, 0, 2);
            }
            PaintNow(h);
            SaveWindowScreenshot(h, "shred-result");
          };
          drive();
          for (int i = 0; i < 3; ++i)
              if (HWND hLeft = FindOwnMessageBox())
                  PressAndWaitGone(hLeft, VK_RETURN);
          ::PostMessageW(h, WM_CLOSE, 0, 0);
          WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 5000);
        },
        30000);

    EXPECT_EQ(strTitle, ShippedText(L"1752"));
    EXPECT_TRUE(bHintWhenEmpty);
    EXPECT_TRUE(vecLayoutEmpty.empty()) << testing::PrintToString(vecLayoutEmpty);
    EXPECT_EQ(nRowsAfterPicks, 2);
    // Each picked row shows the shell's icon of its file, held at the shell's index.
    ASSERT_EQ(vecRowImages.size(), 2u);
    for (int nImage : vecRowImages) {
        EXPECT_GE(nImage, 0);
        EXPECT_LT(nImage, nRowImages);
    }
    EXPECT_EQ(nRowsAfterAgain, 2);
    EXPECT_TRUE(bHintGone);
    EXPECT_TRUE(vecLayoutRows.empty()) << testing::PrintToString(vecLayoutRows);
    EXPECT_EQ(strAsked, ShippedText(L"1764"));
    EXPECT_TRUE(bEnded);
    EXPECT_EQ(strNextStart, ShippedText(L"1768"));
    // The job for the next start: the held file by its volume and its path
    // there, for the volume it lies on, with the method of the run.
    const std::wstring strJob = ShredFilesDlg::CarriedJobPath();
    const std::string strJobBytes = ReadFileBytes(strJob);
    ::DeleteFileW(strJob.c_str());
    const uim::ShredJob job =
        uim::DecodeShredJob(reinterpret_cast<const uint8_t*>(strJobBytes.data()), strJobBytes.size());
    std::wstring strVolumeC;
    for (const uim::ShredJobVolume& v : ShredFilesDlg::VolumesNow())
        if (v.chLetter == L'C')
            strVolumeC = v.strVolumeName;
    ASSERT_FALSE(strVolumeC.empty());
    EXPECT_EQ(uim::JudgeShredJob(job, strVolumeC), uim::ShredJob_Run);
    EXPECT_EQ(job.nMethod, 1);
    ASSERT_EQ(job.items.size(), 1u);
    EXPECT_EQ(job.items[0].strRelPath, strHeld.substr(2));
    EXPECT_EQ(uim::ResolveShredJob(job, ShredFilesDlg::VolumesNow()), std::vector<std::wstring>{strHeld});
    EXPECT_EQ(nRowsAtEnd, 1);
    EXPECT_EQ(strButton, ShippedText(L"1757"));
    // The held file: listed still, with the system's reason, its bytes whole.
    EXPECT_EQ(strLeftPath, strHeld);
    EXPECT_FALSE(strLeftStatus.empty());
    EXPECT_NE(strLeftStatus, ShippedText(L"1780"));
    EXPECT_NE(strLeftStatus, ShippedText(L"1781"));
    ::CloseHandle(hHold);
    EXPECT_EQ(ReadFileBytes(strHeld), strSecret);
    // The other one gone, under no other name either.
    EXPECT_EQ(::GetFileAttributesW(strPlan.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(FilesInDir(), 1u);
    std::printf("left: %s: %s\n", Narrow(strLeftPath).c_str(), Narrow(strLeftStatus).c_str());
}
