// What the main window keeps: its place and splitter rows in wnd.ini, the
// style for the next start, and the list of pending requests.
#include <gtest/gtest.h>

#include <map>

#include "engine/lang/translang.h"
#include "uimodel/bootexec.h"
#include "uimodel/loginday.h"
#include "uimodel/pendinglist.h"
#include "uimodel/splashmodel.h"
#include "uimodel/wndplace.h"

using namespace uim;

namespace {

std::wstring Written(const std::vector<IniWrite>& v, const wchar_t* pszKey)
{
    for (const IniWrite& w : v)
        if (w.strKey == pszKey)
            return w.strValue;
    return L"<none>";
}

} // namespace

TEST(WndIni, PlaceAtCreation)
{
    // No file: size and place left to the system (and shown maximised).
    CreatePlace p = PlaceForCreate(WndIniPlace{});
    EXPECT_FALSE(p.bSize);
    EXPECT_FALSE(p.bPos);
    // Restored last time: the stored rectangle.
    p = PlaceForCreate({1280, 700, 40, 30, 0});
    EXPECT_TRUE(p.bSize && p.bPos);
    EXPECT_EQ(p.cx, 1280);
    EXPECT_EQ(p.cy, 700);
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(p.y, 30);
    // Maximised last time: a restored width of Width / 3 * 2.
    p = PlaceForCreate({1280, 1000, 0, 0, 1});
    EXPECT_TRUE(p.bSize);
    EXPECT_FALSE(p.bPos);
    EXPECT_EQ(p.cx, 852);
    EXPECT_EQ(p.cy, 1000);
    EXPECT_EQ(PlaceForCreate({1001, 10, 0, 0, 1}).cx, 666);
}

TEST(WndIni, WritesAtClose)
{
    struct Case {
        const char* pszName;
        CloseState c;
        const wchar_t *pszX, *pszY, *pszWidth, *pszHeight, *pszMax, *pszSplit;
    } const cases[] = {
        {"restored wide", {10, 20, 1410, 920, false, false, true, 300}, L"10", L"20", L"1400", L"900", L"0", L"330"},
        {"narrower than 1280", {10, 20, 1010, 720, false, false, true, 200}, L"10", L"20", L"1280", L"700", L"0",
         L"230"},
        {"minimised", {-32000, -32000, -31840, -31970, true, false, true, 0}, L"0", L"0", L"1280", L"600", L"1",
         L"30"},
        {"maximised", {-8, -8, 1928, 1048, false, true, true, 400}, L"-8", L"-8", L"1936", L"1056", L"1", L"430"},
        {"classic style keeps the splitter", {0, 0, 1300, 800, false, false, false, 84}, L"0", L"0", L"1300",
         L"800", L"0", L"<none>"},
    };
    for (const Case& k : cases) {
        const std::vector<IniWrite> v = WritesAtClose(k.c);
        EXPECT_EQ(Written(v, L"X"), k.pszX) << k.pszName;
        EXPECT_EQ(Written(v, L"Y"), k.pszY) << k.pszName;
        EXPECT_EQ(Written(v, L"Width"), k.pszWidth) << k.pszName;
        EXPECT_EQ(Written(v, L"Height"), k.pszHeight) << k.pszName;
        EXPECT_EQ(Written(v, L"MAX"), k.pszMax) << k.pszName;
        EXPECT_EQ(Written(v, L"Value"), k.pszSplit) << k.pszName;
    }
    // A window closed maximised opens restored at two thirds of its width.
    const std::vector<IniWrite> v = WritesAtClose({0, 0, 1280, 1000, false, true, true, 0});
    EXPECT_EQ(PlaceForCreate({std::stoi(Written(v, L"Width")), std::stoi(Written(v, L"Height")), 0, 0,
                              std::stoi(Written(v, L"MAX"))})
                  .cx,
              852);
}

TEST(WndIni, StyleSwitchAndRows)
{
    EXPECT_EQ(NextStyleText(L""), L"0");     // no file or key: the classic style next
    EXPECT_EQ(NextStyleText(L"0"), L"1");
    EXPECT_EQ(NextStyleText(L"1"), L"0");
    EXPECT_EQ(NextStyleText(L"7"), L"0");
    EXPECT_EQ(NextStyleText(L"abc"), L"1");  // not a number counts as 0
    EXPECT_EQ(FirstSplitRows(600, std::nullopt), (std::pair<int, int>{400, 200}));
    EXPECT_EQ(FirstSplitRows(600, 250), (std::pair<int, int>{350, 250}));
    EXPECT_EQ(FirstSplitRows(300, 500), (std::pair<int, int>{0, 500}));
    EXPECT_EQ(NeededWidth(900, 300), 900);
    EXPECT_EQ(NeededWidth(700, 300), 865);
}

TEST(PendingList, PushUndoRedoClear)
{
    CPendingOpList l;
    auto Rec = [](int nType) {
        PendingOpRecord r;
        r.nType = nType;
        r.payload[0] = static_cast<uint8_t>(nType);
        return r;
    };
    EXPECT_EQ(l.GetLast(), nullptr);
    l.Undo();   // nothing to undo
    l.Redo();
    l.Push(Rec(1));
    l.Push(Rec(3));
    l.Push(Rec(4));
    EXPECT_EQ(l.DoneCount(), 3u);
    EXPECT_EQ(l.GetLast()->nType, 4);
    l.Undo();
    l.Undo();
    EXPECT_EQ(l.GetLast()->nType, 1);
    EXPECT_EQ(l.GetLastRedo()->nType, 3);   // the most recently undone last
    l.Redo();
    EXPECT_EQ(l.GetLast()->nType, 3);
    EXPECT_EQ(l.GetLast()->payload[0], 3);
    EXPECT_EQ(l.RedoCount(), 1u);
    l.Push(Rec(5));                          // a new request ends the chain of redo
    EXPECT_TRUE(l.IsRedoEmpty());
    l.Undo();
    l.RemoveLast();                          // drops the last done and every redo
    EXPECT_EQ(l.GetLast()->nType, 1);
    EXPECT_TRUE(l.IsRedoEmpty());
    l.Undo();
    l.Clear();
    EXPECT_TRUE(l.IsDoneEmpty());
    EXPECT_TRUE(l.IsRedoEmpty());
    // The list keeps its own copy.
    PendingOpRecord r = Rec(2);
    l.Push(r);
    r.nType = 9;
    EXPECT_EQ(l.GetLast()->nType, 2);
}

namespace {

// A language table of a few keys, installed for its life.
class SplashLang : public ILang {
public:
    explicit SplashLang(std::map<std::wstring, std::wstring> texts) : m_texts(std::move(texts))
    {
        m_pPrevious = SetObjectLang(this);
    }
    ~SplashLang() { SetObjectLang(m_pPrevious); }
    const std::wstring& GetString(const wchar_t* pszKey) override
    {
        auto it = m_texts.find(pszKey);
        return it == m_texts.end() ? m_empty : it->second;
    }
    int Reload() override { return 1; }
    const char* GetLanguageCode() override { return "en"; }

private:
    std::map<std::wstring, std::wstring> m_texts;
    std::wstring m_empty;
    ILang* m_pPrevious = nullptr;
};

} // namespace

TEST(StartScreen, StatusAndDots)
{
    // From 0 the dots go none, " .", " ..", " ...", none, ...
    int n = 0;
    std::vector<std::wstring> seen;
    for (int i = 0; i < 6; ++i) {
        seen.push_back(SplashDots(n));
        n = NextSplashDots(n);
    }
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"", L" .", L" ..", L" ...", L"", L" ."}));
    SplashLang lang({{L"0283", L"Reading the disks"}, {L"0719", L"Partition %s: %d of disk %d"}});
    EXPECT_EQ(SplashStatusText({}), L"Reading the disks");
    SplashNotice notice;
    notice.bProgress = true;
    notice.chLetter = L'C';
    notice.nPartNumber = 0;
    notice.nDiskIndex = 0;
    EXPECT_EQ(SplashStatusText(notice), L"Partition C: 1 of disk 0");
    // A language text whose conversions do not fit is never used as a format.
    SplashLang bad(std::map<std::wstring, std::wstring>{{L"0719", L"%s %s %s %n"}});
    EXPECT_EQ(SplashStatusText(notice), L"Reading partition C: (1) of disk 0");
}

TEST(LoginDay, Dates)
{
    struct Case {
        const char* pszName;
        const wchar_t *pszFirst, *pszLast;
        int nToday;
        bool bFirst, bLast;
        int nDay;   // -1: nothing sent
    } const cases[] = {
        {"first run", L"", L"", 20261217, true, true, 0},
        {"same day again", L"20261217", L"20261217", 20261217, false, false, -1},
        {"next day", L"20261217", L"20261217", 20261218, false, true, 1},
        {"over a year end", L"20261231", L"20261231", 20270101, false, true, 1},
        {"leap day counted", L"20240228", L"20240228", 20240301, false, true, 2},
        {"3650 days", L"20161219", L"20261216", 20261217, false, true, 3650},
        {"3651 days", L"20161218", L"20261216", 20261217, true, true, 0},
        {"first date in the future", L"20270101", L"20261216", 20261217, true, true, 0},
        {"last date in the future", L"20261201", L"20270101", 20261217, false, false, -1},
        {"garbage", L"hello", L"", 20261217, true, true, 0},
        {"no such day", L"20260231", L"", 20261217, true, true, 0},
    };
    for (const Case& c : cases) {
        const LoginDayStep s = LoginDayFor(c.pszFirst, c.pszLast, c.nToday);
        EXPECT_EQ(s.bWriteFirst, c.bFirst) << c.pszName;
        EXPECT_EQ(s.bWriteLast, c.bLast) << c.pszName;
        EXPECT_EQ(s.nDay.value_or(-1), c.nDay) << c.pszName;
    }
    EXPECT_EQ(DateText(2026, 1, 5), L"20260105");
}

TEST(BootExecute, OnlyOurEntryIsTouched)
{
    const std::vector<std::wstring> list = {L"autocheck autochk *", L"kvzx", L"kvzx2 x", L"KVZX", L"mykvzx",
                                            L"kvzx /resume"};
    EXPECT_EQ(TidyBootExecute(list, false),
              (std::vector<std::wstring>{L"autocheck autochk *", L"kvzx2 x", L"KVZX", L"mykvzx"}));
    EXPECT_EQ(TidyBootExecute(list, true),
              (std::vector<std::wstring>{L"kvzx", L"autocheck autochk *", L"kvzx2 x", L"KVZX", L"mykvzx"}));
    EXPECT_EQ(TidyBootExecute({L"autocheck autochk *"}, true),
              (std::vector<std::wstring>{L"kvzx", L"autocheck autochk *"}));
    EXPECT_TRUE(TidyBootExecute({}, false).empty());
    // REG_MULTI_SZ data: empty strings are skipped, the list closes with two zeros.
    const std::vector<wchar_t> data = {L'a', 0, 0, L'b', L'c', 0, 0};
    EXPECT_EQ(SplitMultiSz(data), (std::vector<std::wstring>{L"a", L"bc"}));
    EXPECT_EQ(JoinMultiSz({L"a", L"bc"}), (std::vector<wchar_t>{L'a', 0, L'b', L'c', 0, 0}));
    EXPECT_EQ(JoinMultiSz({}), (std::vector<wchar_t>{0}));
}
