// The lock dialog of Apply: the pass over a queue ends the dialog by itself
// with the positions that could not be locked; Esc and Enter do not end it;
// Cancel, offered once locking is slow, stops the worker between two locks
// and lists every position after those already listed.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "engine/ops/optimpl.h"
#include "guienv.h"
#include "guiharness.h"
#include "ui/apply/lockdlg.h"

namespace {

// A queue of bare label records whose locks take a while and fail at chosen
// positions.
class SlowLockQueue : public COperation {
public:
    SlowLockQueue(int nRecords, int nLockMs) : m_nLockMs(nLockMs)
    {
        for (int i = 0; i < nRecords; ++i) {
            OperationRecord rec;
            rec.Type = Opt_SetLabel;
            rec.DiskIndex = 0;
            rec.StartSector = 2048 + i;
            m_vecRecs.push_back(rec);
        }
    }
    int GetCount() override { return static_cast<int>(m_vecRecs.size()); }
    OperationRecord* GetRecord(int32_t i) override
    {
        return i >= 0 && i < GetCount() ? &m_vecRecs[static_cast<size_t>(i)] : nullptr;
    }
    wchar_t GetRecordLetter(int32_t i) override { return static_cast<wchar_t>(L'E' + i % 20); }
    int LockTask(int32_t i) override
    {
        ::Sleep(static_cast<DWORD>(m_nLockMs));
        ++m_nLocks;
        return m_setFailing.count(i) ? 0 : 1;
    }
    int UnlockAllTasks() override
    {
        ++m_nUnlockAll;
        return 1;
    }

    std::vector<OperationRecord> m_vecRecs;
    std::set<int32_t> m_setFailing;
    int m_nLockMs;
    std::atomic<int> m_nLocks{0};
    std::atomic<int> m_nUnlockAll{0};
};

void SetLockTexts()
{
    gui::TestLang().SetShipped({L"0120", L"0121", L"0231", L"0232", L"0233", L"0234"});
}

std::wstring LockText(HWND hWnd)
{
    wchar_t sz[256] = {};
    ::GetWindowTextW(hWnd, sz, 256);
    return sz;
}

TEST(LockDialog, LayoutAndTheFailedPositionsWhateverKeysArePressed)
{
    SetLockTexts();
    SlowLockQueue queue(4, 250);
    queue.m_setFailing = {1, 3};
    std::vector<int32_t> vecFailed{42};
    CLockDlg dlg(&queue, nullptr, &vecFailed);
    std::wstring strTitle, strStatus;
    bool bCancelShown = true;
    std::vector<std::string> vecLayout;
    const INT_PTR n = gui::RunModalWithDriver([&] { return dlg.DoModal(); },
                                              [&](HWND hDlg) {
                                                  strTitle = LockText(hDlg);
                                                  gui::KeyPress(VK_ESCAPE);
                                                  gui::KeyPress(VK_RETURN);
                                                  ::Sleep(150);
                                                  strStatus = LockText(::GetDlgItem(hDlg, IDC_LOCK_STATUS));
                                                  bCancelShown = ::IsWindowVisible(::GetDlgItem(hDlg, IDCANCEL));
                                                  vecLayout = gui::CheckLayout(hDlg);
                                                  gui::SaveWindowScreenshot(hDlg, "lock_dialog");
                                                  gui::WaitUntil([&] { return !::IsWindow(hDlg); }, 5000);
                                              },
                                              8000);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(strTitle, gui::Shipped(L"0231"));
    // The volume's status line: the shipped text up to the letter.
    const std::wstring strVolume = gui::Shipped(L"0233");
    ASSERT_NE(strVolume.find(L"%c"), std::wstring::npos);
    EXPECT_EQ(strStatus.rfind(strVolume.substr(0, strVolume.find(L"%c")), 0), 0u)
        << std::string(strStatus.begin(), strStatus.end());
    EXPECT_FALSE(bCancelShown);
    EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
    EXPECT_EQ(queue.m_nLocks.load(), 4);
    EXPECT_EQ(vecFailed, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(queue.m_nUnlockAll.load(), 0);
}

TEST(LockDialog, SlowLockingOffersCancelWhichStopsBetweenLocks)
{
    SetLockTexts();
    SlowLockQueue queue(40, 200);
    queue.m_setFailing = {0};
    std::vector<int32_t> vecFailed;
    CLockDlg dlg(&queue, nullptr, &vecFailed);
    dlg.m_nSlowSeconds = 1;
    std::wstring strNote;
    const INT_PTR n = gui::RunModalWithDriver([&] { return dlg.DoModal(); },
                                              [&](HWND hDlg) {
                                                  HWND hCancel = ::GetDlgItem(hDlg, IDCANCEL);
                                                  ASSERT_TRUE(gui::WaitUntil(
                                                      [&] { return ::IsWindowVisible(hCancel) != 0; }, 4000));
                                                  strNote = LockText(::GetDlgItem(hDlg, IDC_LOCK_NOTE));
                                                  ::Sleep(100);
                                                  gui::SaveWindowScreenshot(hDlg, "lock_dialog_slow");
                                                  const POINT pt = gui::CenterOf(hCancel);
                                                  gui::Click(pt.x, pt.y);
                                                  gui::WaitUntil([&] { return !::IsWindow(hDlg); }, 4000);
                                              },
                                              12000);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(strNote, gui::Shipped(L"0234"));
    const int nLocked = queue.m_nLocks.load();
    EXPECT_LT(nLocked, 40);
    ASSERT_EQ(vecFailed.size(), 41u);
    EXPECT_EQ(vecFailed[0], 0);
    for (int32_t i = 0; i < 40; ++i)
        EXPECT_EQ(vecFailed[static_cast<size_t>(i) + 1], i);
    EXPECT_EQ(queue.m_nUnlockAll.load(), 1);
}

TEST(LockDialog, EmptyQueueEndsAtOnce)
{
    SetLockTexts();
    SlowLockQueue queue(0, 0);
    std::vector<int32_t> vecFailed{7};
    CLockDlg dlg(&queue, nullptr, &vecFailed);
    const INT_PTR n = gui::RunModalWithDriver([&] { return dlg.DoModal(); }, [](HWND) {}, 1500);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(vecFailed.empty());
}

} // namespace
