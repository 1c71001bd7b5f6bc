/*
 * Tests the progress object through which a worker reports percentages, texts, questions and log
 * text to a viewer. Viewer plays the receiving side: it hands the object a notification block,
 * records what arrives and may react before the worker goes on. ProgressTest runs its cases once
 * with a callback and once with a window handle, while the plain tests use the object alone or set
 * up their own viewer. Starting a new step discards the stages gathered so far, so SetStep has to
 * come before StartStage. Where a worker thread is used, it is joined before the results are read.
 */
#include "engine/report/progress.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"

namespace {

// What a viewer saw of one notification.
struct Seen {
    UINT uMsg;        // 0 for a callback
    int nKind;
    // Both percentages are read on arrival, before the reaction runs, so they show the state the
    // sender had ready.
    int nPercent;
    int nTotal;
};

// A viewer in callback mode (console) or behind a made-up window handle
// (window mode). It records every notification and runs the test's reaction
// while the worker waits, as a real viewer answers during the send.
class Viewer {
public:
    explicit Viewer(bool bCallbackMode) : m_bCallbackMode(bCallbackMode)
    {
        // The static Callback finds its Viewer again through Context; in window mode the same
        // pointer comes from the handler registration.
        m_block.Context = this;
        if (bCallbackMode) {
            m_block.Target = reinterpret_cast<uintptr_t>(&Viewer::Callback);
        } else {
            // The counter gives each Viewer its own handle, starting at 0x5A5A0001, so the
            // handlers of two viewers do not replace each other.
            m_hWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5A5A0000u) + s_nNextWindow++);
            m_block.Target = reinterpret_cast<uintptr_t>(m_hWnd);
            PlatRegisterWindowHandler(m_hWnd, &Viewer::WindowProc, this);
        }
    }

    ~Viewer()
    {
        // In callback mode no handler was registered and m_hWnd is still null.
        if (!m_bCallbackMode)
            PlatUnregisterWindowHandler(m_hWnd);
    }

    // Target holds either a function address or a window handle, and the object can tell which
    // only by its mode. The mode therefore has to match the constructor argument.
    void Attach(IProgress* pProgress)
    {
        pProgress->SetNotifyTarget(&m_block);
        if (m_bCallbackMode)
            pProgress->EnableCallbackMode();
    }

    // The object keeps the address of this block, and Context points back to the Viewer, so a
    // Viewer must stay in place while it is attached.
    ProgressNotify m_block{};
    std::vector<Seen> m_seen;
    std::function<void(UINT, ProgressNotify*)> m_react;

private:
    // Common end of both delivery paths. The snapshot is stored before m_react runs, so changes
    // made by the reaction do not show in the entry that triggered it.
    void Receive(UINT uMsg, ProgressNotify* pBlock)
    {
        EXPECT_EQ(&m_block, pBlock);
        IProgress* p = pBlock->Progress;
        m_seen.push_back({uMsg, pBlock->Kind, p->GetPercent(), p->GetTotalPercent()});
        // Tests that only count notifications leave m_react empty, and calling an empty
        // std::function would throw.
        if (m_react)
            m_react(uMsg, pBlock);
    }

    static void Callback(ProgressNotify* pBlock)
    {
        static_cast<Viewer*>(pBlock->Context)->Receive(0, pBlock);
    }

    // The block travels in wParam and lParam stays 0. Unlike a callback, this path also tells
    // which message was sent, which the log text test depends on.
    static LRESULT WindowProc(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, void* pContext)
    {
        EXPECT_EQ(0, lParam);
        static_cast<Viewer*>(pContext)->Receive(uMsg, reinterpret_cast<ProgressNotify*>(wParam));
        return 0;
    }

    bool m_bCallbackMode;
    HWND m_hWnd = nullptr;
    static inline unsigned s_nNextWindow = 1;
};

class ProgressTest : public ::testing::TestWithParam<bool> {
protected:
    // Attaching happens in the body because both members must exist by then.
    ProgressTest() : m_viewer(GetParam()) { m_viewer.Attach(m_p.get()); }

    UINT UpdateMessage() const { return GetParam() ? 0 : WM_PROGRESS_UPDATE; }

    std::unique_ptr<IProgress> m_p{CreateObjectPrg()};
    Viewer m_viewer;
};

// The generator names the two runs Callback and Window instead of 0 and 1, so a failure shows its
// mode.
INSTANTIATE_TEST_SUITE_P(Modes, ProgressTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Callback") : std::string("Window");
                         });

TEST(Progress, NewObjectDefaults)
{
    std::unique_ptr<IProgress> p(CreateObjectPrg());
    ASSERT_TRUE(p);
    EXPECT_EQ(35, p->GetTaskKind());
    EXPECT_EQ(1, p->IsCancelable());
    EXPECT_EQ(0, p->IsAborted());
    EXPECT_EQ(0, p->IsFinished());
    EXPECT_EQ(0, p->GetErrorCode());
    EXPECT_EQ(0, p->GetPercent());
    EXPECT_EQ(0, p->GetTotalPercent());
    EXPECT_EQ(0, p->IsCallbackMode());
    // Log and status text are null while empty, whereas stage text, description and reply are
    // empty strings. Callers have to check only the first two for null.
    EXPECT_EQ(nullptr, p->GetLogText());
    EXPECT_EQ(nullptr, p->GetStatusText());
    ASSERT_NE(nullptr, p->GetStageText());
    EXPECT_STREQ(L"", p->GetStageText());
    EXPECT_STREQ(L"", p->GetDescription());
    EXPECT_STREQ(L"", p->GetReply());
    // Without a notification block every change is kept and nothing is sent.
    p->SetPercent(40);
    p->Finish();
    EXPECT_EQ(1, p->IsFinished());
}

// One change to the object in a percent scenario.
struct Op {
    // The switch in the percent test maps each kind to one call; Step, Count, Stage and Percent
    // use only a, StageEx uses all three values and Update none.
    enum Kind { Count, Step, Stage, StageEx, Percent, Update } eKind;
    int a = 0, b = 0, c = 0;
};

struct PercentCase {
    const char* pszName;
    std::vector<Op> ops;
    // Percent within the current step, then the percent over all steps.
    int nPercent;
    int nTotal;
};

// The step percent is the weight of the earlier stages plus the current weight times the given
// percent. The total is (step + step percent / 100) / step count. With 30 done and 70 at 50%, the
// step stands at 30 + 35 = 65, and step 1 of 4 gives 1.65 / 4 = 41.25%, rounded up to 42.
TEST(Progress, WeightedStagesGiveTheStepAndTotalPercent)
{
    // Steps count from 0, so step 3 of 4 is the last. Results are capped at 100: base 95 plus half
    // of 30 would be 110. A step count of 0 yields total 0 rather than a division by zero.
    const PercentCase cases[] = {
        {"one full-weight stage at 50% of step 1 of 4",
         {{Op::Count, 4}, {Op::Step, 1}, {Op::Stage, 100}, {Op::Percent, 50}}, 50, 38},
        {"second stage of 30 + 70 at 50%",
         {{Op::Count, 4}, {Op::Step, 1}, {Op::Stage, 30}, {Op::Percent, 100}, {Op::Stage, 70}, {Op::Percent, 50}},
         65, 42},
        {"first stage finished", {{Op::Count, 1}, {Op::Stage, 30}, {Op::Percent, 100}}, 30, 30},
        {"a fraction below 0.01 is not rounded up", {{Op::Count, 1}, {Op::Stage, 100}, {Op::Percent, 33}}, 33, 33},
        {"a fraction is rounded up", {{Op::Count, 3}, {Op::Stage, 30}, {Op::Percent, 33}}, 10, 4},
        {"a stage weight above 100 still gives at most 100", {{Op::Count, 2}, {Op::Stage, 150}, {Op::Percent, 100}},
         100, 50},
        {"a base near 100 still gives at most 100",
         {{Op::Count, 1}, {Op::Stage, 95}, {Op::Stage, 30}, {Op::Percent, 50}}, 100, 100},
        {"last step finished", {{Op::Count, 4}, {Op::Step, 3}, {Op::Stage, 100}, {Op::Percent, 100}}, 100, 100},
        {"a step count of 0 gives a total of 0", {{Op::Stage, 100}, {Op::Percent, 80}}, 80, 0},
        {"a new step starts its stages at base 0",
         {{Op::Count, 4}, {Op::Stage, 40}, {Op::Stage, 60}, {Op::Step, 2}, {Op::Stage, 50}, {Op::Percent, 100}}, 50,
         63},
        {"StartStageEx without adjust adds its weight",
         {{Op::Count, 1}, {Op::Stage, 40}, {Op::StageEx, 30, 10, 0}, {Op::Percent, 50}}, 55, 55},
        {"StartStageEx with adjust takes the previous weight back",
         {{Op::Count, 1}, {Op::Stage, 40}, {Op::StageEx, 30, 10, 1}, {Op::Percent, 0}}, 60, 60},
        {"a second Update without SetPercent shows the same value",
         {{Op::Count, 1}, {Op::Stage, 30}, {Op::Percent, 50}, {Op::Update}, {Op::Update}}, 15, 15},
        {"with weight 100 and base 0 a second Update keeps the value",
         {{Op::Count, 1}, {Op::Stage, 100}, {Op::Percent, 70}, {Op::Update}}, 70, 70},
    };
    for (const PercentCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A fresh object per case keeps stage weights from leaking into the next one.
        std::unique_ptr<IProgress> p(CreateObjectPrg());
        int nAccumulated = 0;
        for (const Op& op : c.ops) {
            switch (op.eKind) {
            case Op::Count: p->SetStepCount(op.a); break;
            case Op::Step: p->SetStep(op.a); break;
            case Op::Stage: nAccumulated = p->StartStage(op.a); break;
            case Op::StageEx: nAccumulated = p->StartStageEx(op.a, op.b, op.c); break;
            case Op::Percent: p->SetPercent(op.a); break;
            case Op::Update: p->Update(); break;
            }
        }
        EXPECT_EQ(c.nPercent, p->GetPercent());
        EXPECT_EQ(c.nTotal, p->GetTotalPercent());
        (void)nAccumulated;
    }
}

TEST(Progress, StartStageReturnsTheAccumulatedWeight)
{
    std::unique_ptr<IProgress> p(CreateObjectPrg());
    EXPECT_EQ(30, p->StartStage(30));
    EXPECT_EQ(30, p->GetStageWeight());
    EXPECT_EQ(40, p->StartStage(10));
    // With the last argument 1, the second argument is taken off first: 40 - 10 + 30 = 60. With 0
    // it is ignored, so the next call gives 60 + 20 = 80.
    EXPECT_EQ(60, p->StartStageEx(30, 10, 1));
    EXPECT_EQ(80, p->StartStageEx(20, 10, 0));
    // A new step drops the weight and the accumulated sum, so the next stage returns 25 and not
    // 105.
    p->SetStep(1);
    EXPECT_EQ(0, p->GetStageWeight());
    EXPECT_EQ(25, p->StartStage(25));
}

TEST_P(ProgressTest, NotificationsCarryTheBlockTheObjectAndTheKind)
{
    m_p->SetStepCount(2);
    m_p->StartStage(100);
    m_p->SetPercent(50);       // kind 0
    m_p->NotifyChange();       // kind 1
    m_p->SetStageText(L"1/2"); // kind 0
    m_p->Finish();             // kind 0
    // SetStepCount and StartStage send nothing, which leaves the four calls after them.
    ASSERT_EQ(4u, m_viewer.m_seen.size());
    for (const Seen& s : m_viewer.m_seen)
        EXPECT_EQ(UpdateMessage(), s.uMsg);
    EXPECT_EQ(0, m_viewer.m_seen[0].nKind);
    EXPECT_EQ(50, m_viewer.m_seen[0].nPercent) << "the state is ready when the viewer reads it";
    // Step 0 of 2 at 50% is a quarter of the whole.
    EXPECT_EQ(25, m_viewer.m_seen[0].nTotal);
    EXPECT_EQ(1, m_viewer.m_seen[1].nKind);
    EXPECT_EQ(0, m_viewer.m_seen[2].nKind);
    EXPECT_EQ(0, m_viewer.m_seen[3].nKind);
    EXPECT_EQ(m_p.get(), m_viewer.m_block.Progress);
    EXPECT_EQ(GetParam() ? 1 : 0, m_p->IsCallbackMode());
}

TEST_P(ProgressTest, ChangesThatSendNothing)
{
    m_p->FreezePercent();
    m_p->SetPercent(70);
    EXPECT_EQ(0, m_p->GetPercent()) << "frozen";
    m_p->UnfreezePercent();

    m_p->SetNoticeCode(0);
    EXPECT_EQ(0, m_p->GetNoticeCode());
    m_p->SetStep(1);
    m_p->SetStepCount(3);
    m_p->SetTaskKind(7);
    m_p->SetDescription(L"d");
    m_p->SetErrorCode(5);
    m_p->SetCancelable(0);
    m_p->StartStage(50);
    m_p->AppendLog(L"detail");
    m_p->RequestAbort();
    m_p->SetUiRequest(1);
    m_p->SetAnswer(1);
    // Sets the flag silently, whereas Finish also notifies the viewer.
    m_p->SetFinishFlag();
    m_p->SetStatusText(L"");
    EXPECT_TRUE(m_viewer.m_seen.empty());

    // A nonzero notice code does notify, unlike the 0 above, so it accounts for the first of the
    // two entries.
    m_p->SetNoticeCode(5);
    m_p->SetPercent(70);
    ASSERT_EQ(2u, m_viewer.m_seen.size());
    EXPECT_EQ(5, m_p->GetNoticeCode());
    // The stage of weight 50 started above is still current, so 70% of it gives 35.
    EXPECT_EQ(35, m_viewer.m_seen[1].nPercent);
}

TEST_P(ProgressTest, StatusTextAndTheViewersBlanking)
{
    m_p->AppendLog(L"Failed to copy bootmgr.");
    m_p->SetStatusText(L"Copying...");
    ASSERT_EQ(1u, m_viewer.m_seen.size());
    EXPECT_EQ(1, m_p->IsStatusChanged());
    EXPECT_STREQ(L"Copying...", m_p->GetStatusText());

    // The viewer blanks the status it has shown; the failure details stay
    // for the result report, and nothing is sent.
    m_p->SetStatusText(L"");
    m_p->SetStatusText(nullptr);
    EXPECT_EQ(1u, m_viewer.m_seen.size());
    EXPECT_EQ(nullptr, m_p->GetStatusText());
    ASSERT_NE(nullptr, m_p->GetLogText());
    EXPECT_STREQ(L"Failed to copy bootmgr.\r\n\r\n", m_p->GetLogText());

    // The changed mark outlives the notification sent by SetStatusText and is cleared by the next
    // Update.
    m_p->Update();
    EXPECT_EQ(0, m_p->IsStatusChanged());
}

TEST(Progress, TextsAreCutToTheirFields)
{
    std::unique_ptr<IProgress> p(CreateObjectPrg());
    const std::wstring strLong(3000, L'x');
    p->SetDescription(strLong.c_str());
    // The limits 1023, 127 and 8191 count characters without the terminating null.
    EXPECT_EQ(1023u, std::wstring(p->GetDescription()).size());
    p->SetStatusText(strLong.c_str());
    EXPECT_EQ(1023u, std::wstring(p->GetStatusText()).size());
    p->SetStageText(strLong.c_str());
    EXPECT_EQ(127u, std::wstring(p->GetStageText()).size());
    p->SetStageText(L"");
    EXPECT_STREQ(L"", p->GetStageText());

    p->AppendLog(L"first");
    p->AppendLog(L"second");
    EXPECT_STREQ(L"first\r\n\r\nsecond\r\n\r\n", p->GetLogText());
    // Each entry gains two line breaks, so the log would need 19 + 5 * 3004 = 15039 characters,
    // well past its limit.
    for (int i = 0; i < 5; ++i)
        p->AppendLog(strLong.c_str());
    const std::wstring strLog = p->GetLogText();
    EXPECT_EQ(8191u, strLog.size()) << "appending stops at the end of the field";
    EXPECT_EQ(0u, strLog.find(L"first\r\n\r\nsecond\r\n\r\nxxx"));
    // Null or an empty string clears the log instead of appending to it.
    p->AppendLog(nullptr);
    EXPECT_EQ(nullptr, p->GetLogText());
    p->AppendLog(L"again");
    p->AppendLog(L"");
    EXPECT_EQ(nullptr, p->GetLogText());
}

TEST_P(ProgressTest, QuestionIsAnsweredDuringTheNotification)
{
    m_viewer.m_react = [](UINT, ProgressNotify* pBlock) {
        IProgress* p = pBlock->Progress;
        // The second AskUser call, with code 0, also reaches this reaction; the check on the ask
        // code keeps it from answering again.
        if (p->GetAskCode() == PRG_ASK_YESNO && p->GetAnswer() == 0)
            p->SetAnswer(PRG_ANSWER_YES);
    };
    int nAnswer = 0;
    std::thread worker([this, &nAnswer] {
        m_p->AskUser(PRG_ASK_YESNO);
        // The send returns only after the viewer has reacted, so the answer can be read at once
        // without waiting. It must be read before the reset below.
        nAnswer = m_p->GetAnswer();
        m_p->AskUser(0);
        m_p->SetAnswer(0);
    });
    worker.join();
    EXPECT_EQ(PRG_ANSWER_YES, nAnswer);
    EXPECT_EQ(0, m_p->GetAskCode());
    EXPECT_EQ(0, m_p->GetAnswer());
    EXPECT_EQ(2u, m_viewer.m_seen.size()) << "AskUser updates the viewer each time";
}

TEST_P(ProgressTest, ConfirmedCancelStopsTheWorkerAtItsNextCheck)
{
    bool bUserPressedCancel = false;
    m_viewer.m_react = [&bUserPressedCancel](UINT, ProgressNotify* pBlock) {
        IProgress* p = pBlock->Progress;
        if (p->GetPercent() >= 30)
            bUserPressedCancel = true;
        // The press is remembered from 30% on, but acted on only when the worker allows it.
        // Clearing cancelable afterwards prevents a second abort request, even though later
        // notifications set the flag again.
        if (bUserPressedCancel && p->IsCancelable()) {
            p->RequestAbort();
            p->SetCancelable(0);
            bUserPressedCancel = false;
        }
    };
    int nStoppedAt = -1;
    std::thread worker([this, &nStoppedAt] {
        m_p->SetStepCount(1);
        m_p->SetStep(0);
        m_p->StartStage(100);
        // Not cancelable while the first part runs: the cancel waits.
        m_p->SetCancelable(0);
        for (int i = 0; i <= 100; ++i) {
            // SetCancelable sends nothing itself, so the viewer notices the change during
            // SetPercent(50). The abort is then visible to the check right after it, which makes
            // 50 the stopping point.
            if (i == 50)
                m_p->SetCancelable(1);
            m_p->SetPercent(i);
            if (m_p->IsAborted()) {
                m_p->SetErrorCode(PRG_ERROR_CANCELLED);
                nStoppedAt = i;
                break;
            }
        }
        m_p->Finish();
    });
    worker.join();
    EXPECT_EQ(50, nStoppedAt);
    EXPECT_EQ(23, m_p->GetErrorCode());
    EXPECT_EQ(1, m_p->IsAborted());
    EXPECT_EQ(0, m_p->IsCancelable());
    EXPECT_EQ(1, m_p->IsFinished());
}

TEST_P(ProgressTest, LogTextExchangeWithTheViewer)
{
    std::wstring strViewerLog = L"shown text";
    std::vector<std::wstring> shown;
    m_viewer.m_react = [&](UINT uMsg, ProgressNotify* pBlock) {
        EXPECT_EQ(1, pBlock->Kind);
        // Fetching lets the viewer fill the reply through AppendReply; showing goes the other way,
        // and the viewer reads the reply.
        if (uMsg == WM_PROGRESS_FETCHLOG)
            pBlock->Progress->AppendReply(strViewerLog.c_str());
        else if (uMsg == WM_PROGRESS_SHOWLOG)
            shown.push_back(pBlock->Progress->GetReply());
    };

    if (GetParam()) {
        // A console has no log window: nothing is asked or shown.
        EXPECT_STREQ(L"", m_p->FetchLogText());
        m_p->ShowLogText(L"new");
        EXPECT_TRUE(m_viewer.m_seen.empty());
        return;
    }
    EXPECT_STREQ(L"shown text", m_p->FetchLogText());
    EXPECT_STREQ(L"shown textshown text", m_p->FetchLogText()) << "the reply is not emptied before a fetch";
    m_p->ClearReply();
    EXPECT_STREQ(L"shown text", m_p->FetchLogText());

    m_p->ShowLogText(L"joined text");
    // Showing sends two messages, the first with an emptied reply and the second with the new
    // text, so the old reply is not joined to it.
    EXPECT_EQ((std::vector<std::wstring>{L"", L"joined text"}), shown);
    EXPECT_STREQ(L"joined text", m_p->GetReply());

    std::vector<UINT> messages;
    for (const Seen& s : m_viewer.m_seen)
        messages.push_back(s.uMsg);
    EXPECT_EQ((std::vector<UINT>{WM_PROGRESS_FETCHLOG, WM_PROGRESS_FETCHLOG, WM_PROGRESS_FETCHLOG,
                                 WM_PROGRESS_SHOWLOG, WM_PROGRESS_SHOWLOG}),
              messages);
}

TEST(Progress, DriverResetsEachStep)
{
    // The execution driver's sequence per record, with a console viewer.
    Viewer viewer(true);
    std::unique_ptr<IProgress> p(CreateObjectPrg());
    viewer.Attach(p.get());
    p->SetStepCount(2);
    p->AppendLog(nullptr);
    for (int nStep = 0; nStep < 2; ++nStep) {
        p->ClearReply();
        p->SetErrorCode(0);
        // Without this reset the second pass would start its stage on top of the 100 left by the
        // first.
        p->SetStep(nStep);
        p->SetTaskKind(3);
        p->SetDescription(L"Set label");
        p->SetPercent(0);
        p->SetCancelable(1);
        p->Update();
        EXPECT_EQ(0, p->GetPercent());
        // Step 0 of 2 begins at 0 and step 1 at 50; finishing their stages brings 50 and 100.
        EXPECT_EQ(nStep * 50, p->GetTotalPercent());
        p->StartStage(100);
        p->SetPercent(100);
        EXPECT_EQ((nStep + 1) * 50, p->GetTotalPercent());
    }
}

} // namespace
