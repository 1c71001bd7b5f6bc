// The portable version's copy page: Next, the close request and Cancel in
// each state of a run, one stop per run, and where a stop leads.
#include "uimodel/portcopy.h"

#include <gtest/gtest.h>

using namespace uim;

namespace {

// One step of a scenario: a request with its answer, or a worker's end.
struct Step {
    // The kind decides which fields count. A request uses request, answer, action letters and
    // bQuestion, a copy's end uses nResult, and a stop's end reads pszAction as back or end. The
    // state is compared after each kind.
    enum Kind { Request, CopyEnd, StopEnd } kind;
    PortCopyRequest request = PortCopyRequest::Next;
    PortCopyAnswer answer = PortCopyAnswer::NotAsked;
    unsigned nResult = 0;
    // What the step must give.
    const char* pszAction = "";  // letters: s start stop, f finish, e end without event, d disable Next
    PortCopyState state = PortCopyState::Idle;
    bool bQuestion = false;      // a request asked the user first
};

// A request in a state where the user must be asked first.
Step Ask(PortCopyRequest r, PortCopyAnswer a, const char* pszAction, PortCopyState s)
{
    Step step{Step::Request, r, a, 0, pszAction, s, true};
    return step;
}
// The answer to a question asked before the copy ended.
Step Late(PortCopyRequest r, PortCopyAnswer a, const char* pszAction, PortCopyState s)
{
    Step step{Step::Request, r, a, 0, pszAction, s, false};
    return step;
}
// A request that takes effect without a question.
Step Plain(PortCopyRequest r, const char* pszAction, PortCopyState s)
{
    Step step{Step::Request, r, PortCopyAnswer::NotAsked, 0, pszAction, s, false};
    return step;
}
Step CopyEnd(unsigned n, PortCopyState s)
{
    Step step{Step::CopyEnd, PortCopyRequest::Next, PortCopyAnswer::NotAsked, n, "", s, false};
    return step;
}
// The place a stop leads to travels in pszAction, and the road must be Idle afterwards.
Step StopEnd(const char* pszWhere)
{
    Step step{Step::StopEnd, PortCopyRequest::Next, PortCopyAnswer::NotAsked, 0, pszWhere, PortCopyState::Idle, false};
    return step;
}

// The letters are added in a fixed order, so a stop that also disables Next is always "sd", and an
// empty string means nothing to do.
std::string Letters(const PortCopyAction& a)
{
    std::string str;
    if (a.bStartStop)
        str += 's';
    if (a.bFinish)
        str += 'f';
    if (a.bEndWithoutEvent)
        str += 'e';
    if (a.bDisableNext)
        str += 'd';
    return str;
}

using R = PortCopyRequest;
using A = PortCopyAnswer;
using S = PortCopyState;

TEST(PortableCopyPage, RequestsInEveryState)
{
    struct Scenario {
        const char* pszName;
        std::vector<Step> steps;
    };
    // A close agreed to while stopping gives no action of its own but changes where the stop
    // leads. Next with Yes gives "sd", Close with Yes then gives nothing, and the stop ends the
    // wizard; with No it goes back. A copy that ends during the stop leaves the state at Stopping
    // until the stop ends too.
    const Scenario scenarios[] = {
        {"copy ends, Next finishes", {CopyEnd(0, S::Done), Plain(R::Next, "f", S::Done)}},
        {"failed copy, closing ends without an event", {CopyEnd(601, S::Done), Plain(R::Close, "e", S::Done)}},
        {"stop question answered No", {Ask(R::Next, A::No, "", S::Copying), CopyEnd(0, S::Done)}},
        {"stop by Next goes back",
         {Ask(R::Next, A::Yes, "sd", S::Stopping), CopyEnd(23, S::Stopping), StopEnd("back")}},
        {"Cancel while copying is a close request",
         {Ask(R::Cancel, A::Yes, "sd", S::Stopping), CopyEnd(23, S::Stopping), StopEnd("end")}},
        {"Cancel answered No keeps copying", {Ask(R::Cancel, A::No, "", S::Copying)}},
        {"close while stopping starts no second stop",
         {Ask(R::Next, A::Yes, "sd", S::Stopping), Ask(R::Close, A::Yes, "", S::Stopping),
          Ask(R::Cancel, A::Yes, "", S::Stopping), CopyEnd(23, S::Stopping), StopEnd("end")}},
        {"close while stopping answered No keeps the way back",
         {Ask(R::Next, A::Yes, "sd", S::Stopping), Ask(R::Close, A::No, "", S::Stopping), StopEnd("back")}},
        {"Next while stopping does nothing", {Ask(R::Next, A::Yes, "sd", S::Stopping), Ask(R::Next, A::Yes, "", S::Stopping)}},
        // The copy ends while the question is open.
        {"copy ends under the Next question", {CopyEnd(0, S::Done), Late(R::Next, A::Yes, "", S::Done)}},
        {"copy ends under the close question", {CopyEnd(0, S::Done), Late(R::Close, A::Yes, "f", S::Done)}},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.pszName);
        PortCopyRoad road;
        // Each scenario begins with a copy under way, on a road of its own.
        road.StartRun();
        for (size_t i = 0; i < sc.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& st = sc.steps[i];
            if (st.kind == Step::Request) {
                // Asked before Apply, which can change the state: a Yes to Next moves from Copying
                // to Stopping. In the late steps the copy has already ended, so no question is
                // needed although an answer arrives.
                EXPECT_EQ(st.bQuestion, road.NeedsQuestion(st.request));
                EXPECT_EQ(st.pszAction, Letters(road.Apply(st.request, st.answer)));
            } else if (st.kind == Step::CopyEnd) {
                road.CopyEnded(st.nResult);
                // The result is kept even if the copy ends during a stop, as with 23.
                EXPECT_EQ(st.nResult, road.Result());
            } else {
                const PortCopyAfterStop after = road.StopEnded();
                EXPECT_EQ(std::string(st.pszAction) == "end" ? PortCopyAfterStop::EndWizard
                                                              : PortCopyAfterStop::BackToDestination,
                          after);
            }
            EXPECT_EQ(st.state, road.State());
        }
    }
}

TEST(PortableCopyPage, NewRunAfterAStopForgetsTheClose)
{
    PortCopyRoad road;
    // Before the first run nothing is being copied, so closing needs no question and ends without
    // an event.
    EXPECT_FALSE(road.NeedsQuestion(R::Close));
    EXPECT_EQ("e", Letters(road.Apply(R::Close, A::NotAsked)));
    road.StartRun();
    // Starts the stop and notes that the wizard is to close after it.
    road.Apply(R::Close, A::Yes);
    EXPECT_TRUE(road.CloseWhenStopped());
    road.StopEnded();
    // The new run must clear that note, or the stop by Next below would end the wizard instead of
    // going back to the destination.
    road.StartRun();
    EXPECT_FALSE(road.CloseWhenStopped());
    EXPECT_EQ(S::Copying, road.State());
    EXPECT_EQ("sd", Letters(road.Apply(R::Next, A::Yes)));
    EXPECT_EQ(PortCopyAfterStop::BackToDestination, road.StopEnded());
}

TEST(PortableCopyPage, PercentText)
{
    // Values outside 0 to 100 are held at the nearer end: -5 shows 0% and 140 shows 100%.
    const std::pair<int, std::wstring> cases[] = {{-5, L"0%"}, {0, L"0%"}, {57, L"57%"}, {100, L"100%"}, {140, L"100%"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, PortCopyPercentText(c.first)) << c.first;
}

}  // namespace
