// The window mode against a real window: the worker thread sends, the
// window's own thread handles the message while the worker waits.
#include "engine/report/progress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win.h"

namespace {

struct WindowState {
    DWORD dwThread = 0;
    std::vector<DWORD> threadsSeen;
    std::vector<UINT> messages;
    std::vector<std::wstring> shown;
    int nPercentSeen = -1;
};

WindowState* g_pState = nullptr;

LRESULT CALLBACK ViewerProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_PROGRESS_UPDATE || uMsg == WM_PROGRESS_FETCHLOG || uMsg == WM_PROGRESS_SHOWLOG) {
        auto* pBlock = reinterpret_cast<ProgressNotify*>(wParam);
        IProgress* p = pBlock->Progress;
        g_pState->threadsSeen.push_back(GetCurrentThreadId());
        g_pState->messages.push_back(uMsg);
        if (uMsg == WM_PROGRESS_UPDATE) {
            g_pState->nPercentSeen = p->GetPercent();
            if (p->GetAskCode() == PRG_ASK_YESNO)
                p->SetAnswer(PRG_ANSWER_NO);
        } else if (uMsg == WM_PROGRESS_FETCHLOG) {
            p->AppendReply(L"window text");
        } else {
            g_pState->shown.push_back(p->GetReply());
        }
        return 0;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

TEST(ProgressWindow, WorkerWaitsWhileTheWindowThreadAnswers)
{
    WindowState state;
    state.dwThread = GetCurrentThreadId();
    g_pState = &state;

    WNDCLASSW wc{};
    wc.lpfnWndProc = ViewerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZeltrixProgressTestViewer";
    RegisterClassW(&wc);
    HWND hWnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                nullptr);
    ASSERT_NE(nullptr, hWnd);

    std::unique_ptr<IProgress> p(CreateObjectPrg());
    ProgressNotify block{};
    block.Target = reinterpret_cast<uintptr_t>(hWnd);
    p->SetNotifyTarget(&block);

    HANDLE hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int nAnswer = 0;
    std::wstring strFetched;
    std::thread worker([&] {
        p->SetStepCount(1);
        p->StartStage(100);
        p->SetPercent(40);
        p->AskUser(PRG_ASK_YESNO);
        nAnswer = p->GetAnswer();
        strFetched = p->FetchLogText();
        p->ShowLogText(L"details");
        SetEvent(hDone);
    });

    // The window's thread pumps until the worker is done; sent messages are
    // handled inside the wait.
    bool bDone = false;
    for (int i = 0; i < 200 && !bDone; ++i) {
        DWORD rc = MsgWaitForMultipleObjects(1, &hDone, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        bDone = rc == WAIT_OBJECT_0;
    }
    worker.join();
    CloseHandle(hDone);
    DestroyWindow(hWnd);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
    g_pState = nullptr;

    ASSERT_TRUE(bDone);
    EXPECT_EQ(PRG_ANSWER_NO, nAnswer) << "the answer was written during the send";
    EXPECT_EQ(L"window text", strFetched);
    EXPECT_EQ(40, state.nPercentSeen);
    EXPECT_EQ((std::vector<std::wstring>{L"", L"details"}), state.shown);
    EXPECT_EQ((std::vector<UINT>{WM_PROGRESS_UPDATE, WM_PROGRESS_UPDATE, WM_PROGRESS_FETCHLOG, WM_PROGRESS_SHOWLOG,
                                 WM_PROGRESS_SHOWLOG}),
              state.messages);
    for (DWORD dw : state.threadsSeen)
        EXPECT_EQ(state.dwThread, dw);
}

} // namespace
