#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "uimodel/wiznav.h"

using namespace uim;

namespace {

// A page whose answers the test sets, writing what it was asked into the trace.
class FakePage : public IWizNavPage {
public:
    FakePage(std::vector<std::string>* pTrace, int nId) : m_pTrace(pTrace), m_nId(nId) {}
    int OnCreatePage() override { return Note("create", nCreate); }
    void OnDestroyPage() override { Note("destroy", 0); }
    int OnKillActive() override { return Note("kill", nKill); }
    void OnSetActive() override { Note("set", 0); }
    int OnWizardBack() override { return Note("back", nBack); }
    int OnWizardNext() override { return Note("next", nNext); }
    int GetNextPageId() override { return nNextId; }
    int GetPrevPageId() override { return nPrevId; }
    int IsFirstPage() override { return nFirst; }
    int OnEnterPage() override { return Note("enter", 0); }
    int QueryCancel() override { return Note("cancel", nCancel); }

    int nCreate = 1, nKill = 1, nBack = 0, nNext = 0, nNextId = 0, nPrevId = 0, nFirst = 0, nCancel = 0;

private:
    int Note(const char* psz, int n)
    {
        m_pTrace->push_back(std::to_string(m_nId) + ":" + psz);
        return n;
    }
    std::vector<std::string>* m_pTrace;
    int m_nId;
};

class FakeHost : public IWizNavHost {
public:
    explicit FakeHost(std::vector<std::string>* pTrace) : m_pTrace(pTrace) {}
    bool CreatePageWindow(int i) override
    {
        m_pTrace->push_back("w:make" + std::to_string(i));
        return i != nFailTemplate;
    }
    void HidePageWindow(int i) override { m_pTrace->push_back("w:hide" + std::to_string(i)); }
    void ShowPageWindow(int i) override { m_pTrace->push_back("w:show" + std::to_string(i)); }
    void DestroyPageWindow(int i) override { m_pTrace->push_back("w:gone" + std::to_string(i)); }
    void EnableNext(bool b) override { bNext = b; }
    void EnableBack(bool b) override { bBack = b; }

    bool bNext = false, bBack = true;
    int nFailTemplate = -1;

private:
    std::vector<std::string>* m_pTrace;
};

// Pages with the ids 10, 20, 30, ... in list order; the first is the start page.
struct Wizard {
    explicit Wizard(int nPages) : host(&trace), nav(&host)
    {
        for (int i = 0; i < nPages; ++i) {
            pages.push_back(std::make_unique<FakePage>(&trace, (i + 1) * 10));
            nav.AddPage(pages.back().get(), (i + 1) * 10);
        }
        if (nPages)
            pages[0]->nFirst = 1;
    }
    FakePage& P(int i) { return *pages[static_cast<size_t>(i)]; }
    int ActiveId() const { return nav.ActiveIndex() < 0 ? -1 : nav.PageId(nav.ActiveIndex()); }
    std::vector<std::string> TakeTrace()
    {
        std::vector<std::string> t;
        t.swap(trace);
        return t;
    }

    std::vector<std::string> trace;
    FakeHost host;
    WizNav nav;
    std::vector<std::unique_ptr<FakePage>> pages;
};

using Trace = std::vector<std::string>;

} // namespace

TEST(WizNav, StartShowsTheStartPageWithTheButtonsOfTheStart)
{
    struct Case {
        int nPages;
        int nStart;        // the page that calls itself the start page (-1: none)
        bool bNext;
        int nActiveId;
    } cases[] = {
        {1, 0, false, 10},      // a single page: Next and Back disabled
        {3, 0, true, 10},
        {3, 1, true, 20},       // the start page need not be the first in the list
        {3, -1, true, 10},      // none calls itself the start: the first in the list
    };
    for (const Case& c : cases) {
        Wizard w(c.nPages);
        w.P(0).nFirst = 0;
        if (c.nStart >= 0)
            w.P(c.nStart).nFirst = 1;
        EXPECT_TRUE(w.nav.StartFirstPage());
        EXPECT_EQ(w.host.bNext, c.bNext) << c.nPages << " " << c.nStart;
        EXPECT_FALSE(w.host.bBack);
        EXPECT_EQ(w.ActiveId(), c.nActiveId);
    }
    Wizard w(2);
    w.nav.StartFirstPage();
    EXPECT_EQ(w.TakeTrace(), (Trace{"w:make0", "10:create", "w:show0", "10:set"}));
}

TEST(WizNav, NextFollowsThePageAnswers)
{
    struct Case {
        const char* pszName;
        int nNext;          // OnWizardNext of the page shown (page index 1, id 20)
        int nNextId;        // its GetNextPageId
        int nPages;
        int nActiveId;      // the page shown after Next
        bool bMoved;
    } cases[] = {
        {"-1 stays", -1, 40, 4, 20, false},
        {"an id goes there", 40, 10, 4, 40, true},
        {"an id backwards goes there too", 10, 0, 4, 10, true},
        {"an id no page has stays", 99, 0, 4, 20, false},
        {"0 takes the next-page rule", 0, 40, 4, 40, true},
        {"0 with a rule naming no page stays", 0, 77, 4, 20, false},
        {"0 without a rule takes the list's next", 0, 0, 4, 30, true},
        {"0 on the last page stays", 0, 0, 2, 20, false},
    };
    for (const Case& c : cases) {
        Wizard w(c.nPages);
        w.nav.StartFirstPage();
        ASSERT_TRUE(w.nav.Next()) << c.pszName;
        w.P(1).nNext = c.nNext;
        w.P(1).nNextId = c.nNextId;
        w.host.bBack = false;
        w.TakeTrace();
        EXPECT_EQ(w.nav.Next(), c.bMoved) << c.pszName;
        EXPECT_EQ(w.ActiveId(), c.nActiveId) << c.pszName;
        // Only a move touches the buttons: Back comes on, whatever the target is.
        EXPECT_EQ(w.host.bBack, c.bMoved) << c.pszName;
        const Trace t = w.TakeTrace();
        if (!c.bMoved) {
            EXPECT_EQ(t, (Trace{"20:next"})) << c.pszName;
        }
    }
    // The order of one move to a page not made yet: asked, entered, made, left, shown.
    Wizard w(3);
    w.nav.StartFirstPage();
    w.TakeTrace();
    w.nav.Next();
    EXPECT_EQ(w.TakeTrace(), (Trace{"10:next", "20:enter", "w:make1", "20:create", "10:kill", "w:hide0", "w:show1",
                                    "20:set"}));
}

TEST(WizNav, BackFollowsThePageAnswers)
{
    struct Case {
        const char* pszName;
        int nBack;          // OnWizardBack of page index 2 (id 30)
        int nPrevId;
        int nActiveId;
        bool bBackEnabled;  // Back after the move
    } cases[] = {
        {"-1 stays", -1, 10, 30, true},
        {"an id goes there", 20, 0, 20, true},
        {"an id of the start page disables Back", 10, 0, 10, false},
        {"an id no page has stays", 55, 0, 30, true},
        {"0 takes the previous-page rule", 0, 10, 10, false},
        {"0 without a rule takes the list's previous", 0, 0, 20, true},
    };
    for (const Case& c : cases) {
        Wizard w(3);
        w.nav.StartFirstPage();
        w.nav.Next();
        w.nav.Next();
        w.P(2).nBack = c.nBack;
        w.P(2).nPrevId = c.nPrevId;
        w.host.bNext = false;
        EXPECT_EQ(w.nav.Back(), c.nActiveId != 30) << c.pszName;
        EXPECT_EQ(w.ActiveId(), c.nActiveId) << c.pszName;
        EXPECT_EQ(w.host.bBack, c.bBackEnabled) << c.pszName;
        EXPECT_EQ(w.host.bNext, c.nActiveId != 30) << c.pszName;
    }
    // Back on the first page of the list with nothing to go to does nothing;
    // Back never enters a page, and the page window made before is shown again.
    Wizard w(2);
    w.nav.StartFirstPage();
    EXPECT_FALSE(w.nav.Back());
    w.nav.Next();
    w.TakeTrace();
    w.nav.Back();
    EXPECT_EQ(w.TakeTrace(), (Trace{"20:back", "20:kill", "w:hide1", "w:show0", "10:set"}));
    w.nav.Next();
    EXPECT_EQ(w.TakeTrace(), (Trace{"10:next", "20:enter", "10:kill", "w:hide0", "w:show1", "20:set"}));
}

TEST(WizNav, RefusalsKeepThePageShown)
{
    struct Case {
        const char* pszName;
        int nKill;          // OnKillActive of the start page
        int nCreate;        // OnCreatePage of the second page
        int nFailTemplate;  // the host cannot make this page's window
        Trace trace;
    } cases[] = {
        {"leave refused", 0, 1, -1, {"10:next", "20:enter", "w:make1", "20:create", "10:kill"}},
        {"create refused", 1, 0, -1, {"10:next", "20:enter", "w:make1", "20:create"}},
        {"template missing", 1, 1, 1, {"10:next", "20:enter", "w:make1"}},
    };
    for (const Case& c : cases) {
        Wizard w(2);
        w.nav.StartFirstPage();
        w.P(0).nKill = c.nKill;
        w.P(1).nCreate = c.nCreate;
        w.host.nFailTemplate = c.nFailTemplate;
        w.TakeTrace();
        EXPECT_FALSE(w.nav.Next()) << c.pszName;
        EXPECT_EQ(w.ActiveId(), 10) << c.pszName;
        // Next enabled Back before the refusal, and it stays so.
        EXPECT_TRUE(w.host.bBack) << c.pszName;
        EXPECT_EQ(w.TakeTrace(), c.trace) << c.pszName;
    }
    // A page that refused its creation keeps its window: the next try asks
    // the page to leave, not to be made again.
    Wizard w(2);
    w.nav.StartFirstPage();
    w.P(1).nCreate = 0;
    w.nav.Next();
    w.P(1).nCreate = 1;
    w.TakeTrace();
    EXPECT_TRUE(w.nav.Next());
    EXPECT_EQ(w.TakeTrace(), (Trace{"10:next", "20:enter", "10:kill", "w:hide0", "w:show1", "20:set"}));
}

TEST(WizNav, CancelIsAllowedUnlessTheActivePageRefuses)
{
    Wizard w(2);
    EXPECT_TRUE(w.nav.CancelAllowed());     // nothing shown yet
    w.nav.StartFirstPage();
    EXPECT_TRUE(w.nav.CancelAllowed());
    w.P(0).nCancel = 1;
    EXPECT_FALSE(w.nav.CancelAllowed());
    // Only the active page is asked.
    w.nav.Next();
    EXPECT_TRUE(w.nav.CancelAllowed());
}

TEST(WizNav, TheEndDestroysEveryPageThatAgreesToLeave)
{
    Wizard w(3);
    w.nav.StartFirstPage();
    w.nav.Next();
    w.P(1).nKill = 0;
    w.TakeTrace();
    w.nav.DestroyPages();
    // Page 30 was never made and is not asked; page 20 refuses and keeps its window.
    EXPECT_EQ(w.TakeTrace(), (Trace{"10:kill", "10:destroy", "w:gone0", "20:kill"}));
    EXPECT_FALSE(w.nav.IsCreated(0));
    EXPECT_TRUE(w.nav.IsCreated(1));
}

TEST(WizNav, HeaderBand)
{
    struct Case {
        const char* pszCode;
        int nTop;
    } cases[] = {{"en", 17}, {"ja", 15}, {"JA", 15}, {"zh-tw", 15}, {"zh-TW", 15}, {"zh", 17}, {"jap", 17}, {"", 17}};
    for (const Case& c : cases)
        EXPECT_EQ(WizTitleTop(c.pszCode), c.nTop) << c.pszCode;
    const Rc client{0, 0, 700, 468};
    EXPECT_EQ(WizTitleRect(client, "en"), (Rc{64, 17, 680, 28}));
    EXPECT_EQ(WizTitleRect(client, "zh-tw"), (Rc{64, 15, 680, 28}));
    EXPECT_EQ(WizSubTitleRect(client), (Rc{64, 32, 680, 61}));
    EXPECT_EQ(WizPageArea(client, 61, 420), (Rc{0, 61, 700, 420}));
}
