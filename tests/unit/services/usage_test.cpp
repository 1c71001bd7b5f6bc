// Usage events: the exact form bodies, the queue's text form (round trips and
// a table of malformed lines), the consent matrix over a recording transport,
// the random client id, the next-start record, and the TCP socket over a
// loopback peer.
#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <cstring>
#include <atomic>
#include <thread>

#include "diskimage.h"
#include "engine/report/usage.h"
#include "platform/http.h"
#include "platform/profile.h"
#include "platform/tcpsock.h"
#include "platform/textconv.h"
#include "servtest.h"
#include "services/gadata.h"
#include "services/gasend.h"

namespace {

namespace fs = std::filesystem;

GARecord EventRecord()
{
    GARecord r;
    r.nType = 3;
    r.bSetTid = true;
    r.strTid = "UA-1-2";
    r.bSetCid = true;
    r.strCid = "c1d";
    r.strCategory = "zxfree/en/Windows 10 x64/part";
    r.strAction = "kavro/zx/0.1.0/resize";
    r.strLabel = "complete";
    r.strValue = "1";
    return r;
}

TEST(Usage, FormBodiesAreExact)
{
    EXPECT_EQ(BuildRecordForm(EventRecord()),
              "v=1&t=event&tid=UA-1-2&cid=c1d&ec=zxfree%2Fen%2FWindows%2010%20x64%2Fpart"
              "&ea=kavro%2Fzx%2F0.1.0%2Fresize&el=complete&ev=1");
    GARecord r = EventRecord();
    r.strLabel = "a&b=c+d%";
    EXPECT_NE(BuildRecordForm(r).find("&el=a%26b%3Dc%2Bd%25&ev=1"), std::string::npos);
    GARecord probe;  // any other type: the protocol version alone
    EXPECT_EQ(BuildRecordForm(probe), "v=1");
    probe.nType = 5;
    EXPECT_EQ(BuildRecordForm(probe), "v=1");
    EXPECT_STREQ(HitTypeName(1), "screenview");
    EXPECT_STREQ(HitTypeName(2), "screenview");
    EXPECT_STREQ(HitTypeName(9), "");
    EXPECT_STREQ(CurrencyName(5), "USD");
    EXPECT_STREQ(CurrencyName(7), "");
}

TEST(Usage, OnlyHttpsOrLoopbackMayBeAsked)
{
    const struct {
        const wchar_t* pszUrl;
        bool bAllowed;
    } cases[] = {
        {L"https://collect.example.test/collect", true}, {L"HTTPS://x.test:8443/c", true},
        {L"http://127.0.0.1:8080/collect", true},       {L"http://localhost/x", true},
        {L"http://[::1]:81/x", true},                   {L"http://127.1.2.3/x", true},
        {L"http://10.0.0.1/collect", false},            {L"http://collect.example.test/collect", false},
        {L"http://127.0.0.1.example.test/x", false},    {L"ftp://127.0.0.1/x", false},
        {L"https://host:0/x", false},                   {L"https://:443/x", false},
        {L"collect.example.test/collect", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAllowedTransportUrl(c.pszUrl), c.bAllowed) << PlatWideToNarrow(c.pszUrl);
    PlatUrl url;
    ASSERT_TRUE(PlatParseUrl(L"http://127.0.0.1:8080", &url));
    EXPECT_EQ(url.nPort, 8080);
    EXPECT_EQ(url.strPath, L"/");
    ASSERT_TRUE(PlatParseUrl(L"https://h.test/p?q=1", &url));
    EXPECT_EQ(url.nPort, 443);
    EXPECT_EQ(url.strPath, L"/p?q=1");
}

TEST(Usage, QueueLinesRoundTrip)
{
    GARecord plain = EventRecord();
    EXPECT_EQ(FormatQueueLine(plain),
              "<GA><Type>3</Type><MustSend>0</MustSend><SetTid>1</SetTid><Tid>UA-1-2</Tid><SetCid>1</SetCid>"
              "<Cid>c1d</Cid><Category>zxfree/en/Windows 10 x64/part</Category><Action>kavro/zx/0.1.0/resize"
              "</Action><Label>complete</Label><Value>1</Value></GA>\r\n");
    GARecord tricky = EventRecord();
    tricky.bMustSend = true;
    tricky.strLabel = "</Label><Value>9</Value></GA>\r\n<GA>&amp;";
    tricky.strCategory = "a<b>c";
    GARecord empty;
    empty.nType = 3;
    GARecord longer = EventRecord();
    longer.strAction = std::string(700, 'x');
    longer.Cut();
    std::string strText;
    for (const GARecord* p : {&plain, &tricky, &empty, &longer})
        strText += FormatQueueLine(*p);
    const std::vector<GARecord> back = ParseQueueText(strText);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0], plain);
    EXPECT_EQ(back[1], tricky);
    EXPECT_EQ(back[2], empty);
    EXPECT_EQ(back[3], longer);
    EXPECT_EQ(back[3].strAction.size(), GARecord::kTextChars);
    EXPECT_EQ(FormatQueueLine(tricky).find("\r\n"), FormatQueueLine(tricky).size() - 2);
}

TEST(Usage, MalformedQueueLinesAreSkipped)
{
    const std::string good = FormatQueueLine(EventRecord());
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const struct {
        const char* pszName;
        std::string strLine;
    } bad[] = {
        {"tags out of order", replace("<Tid>UA-1-2</Tid><SetCid>1</SetCid>", "<SetCid>1</SetCid><Tid>UA-1-2</Tid>")},
        {"no </Value>", replace("</Value>", "")},
        {"no <GA>", replace("<GA>", "")},
        {"flag not 0 or 1", replace("<MustSend>0</MustSend>", "<MustSend>2</MustSend>")},
        {"type not a number", replace("<Type>3</Type>", "<Type>x3</Type>")},
        {"unknown escape", replace("complete", "a&b")},
        {"text between tags", replace("</Type><MustSend>", "</Type>junk<MustSend>")},
        {"a tag inside a value", replace("complete", "a<b")},
        {"line cut short", good.substr(0, good.size() / 2) + "\r\n"},
        {"empty line", "\r\n"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.pszName);
        // The lines before and after a bad one are kept.
        const std::vector<GARecord> vec = ParseQueueText(good + b.strLine + good);
        ASSERT_EQ(vec.size(), 2u);
        EXPECT_EQ(vec[0], EventRecord());
        EXPECT_EQ(vec[1], EventRecord());
    }
    EXPECT_TRUE(ParseQueueText("no records here\r\n").empty());
    EXPECT_EQ(ParseQueueText(good + std::string(1, '\0') + good).size(), 1u);  // the text ends at a NUL
    EXPECT_EQ(ParseQueueText(good + good, good.size() + 10).size(), 1u);       // and at the read limit
}

TEST(Usage, TrackerFieldsAndFamilies)
{
    CGATrackerFields t;
    t.Append(8, "b");
    EXPECT_EQ(t.Get(8), "b");
    t.Set(8, "a");
    t.Append(8, "b");
    EXPECT_EQ(t.Get(8), "a/b");
    t.Set(0, std::string(200, 'x').c_str());
    EXPECT_EQ(t.Get(0).size(), 127u);
    t.Append(0, "more");
    EXPECT_EQ(t.Get(0).size(), 127u);

    CGATrackingData data;
    data.SetContext("ed", "en", "kavro", "zx", "0.1.0");
    data.SetOsName("Windows 10 x64");
    data.SetValue("1");
    const struct {
        int nFamily;
        const char* pszCategory;
        const char* pszAction;
        const char* pszLabel;
    } cases[] = {
        {GA_EXCUTE, "ed/en/Windows 10 x64/part", "kavro/zx/0.1.0/resize", "complete"},
        {GA_SETTINGS, "Settings/ed/en/Windows 10 x64", "kavro/zx/0.1.0/settings", "en/userexp1"},
        {GA_ACTIVE, "ed/en", "Active/0.1.0/Windows 10 x64/kavro/zx", "login day3"},
        {GA_RUN, "ed/en", "Run/0.1.0/Windows 10 x64/kavro/zx", "login day3"},
        {GA_NONE, "", "", ""},
    };
    data.SetField(GA_EXCUTE, 3, "part");
    data.SetField(GA_EXCUTE, 7, "resize");
    data.SetField(GA_EXCUTE, 8, "complete");
    data.SetField(GA_SETTINGS, 6, "settings");
    data.SetField(GA_SETTINGS, 7, "en");
    data.AppendField(GA_SETTINGS, 7, "userexp1");
    data.SetField(GA_ACTIVE, 6, "login day3");
    data.SetField(GA_RUN, 6, "login day3");
    for (const auto& c : cases) {
        data.SetFamily(c.nFamily);
        const GARecord r = data.BuildRecord();
        EXPECT_EQ(r.nType, 3);
        EXPECT_EQ(r.strCategory, c.pszCategory);
        EXPECT_EQ(r.strAction, c.pszAction);
        EXPECT_EQ(r.strLabel, c.pszLabel);
        EXPECT_EQ(r.strValue, "1");  // kept from the earlier SetValue
    }
}

// Records every request; the collector answers as a case sets.
class FakeHttp : public IPlatHttp {
public:
    FakeHttp() { m_pPrevious = PlatSetHttp(this); }
    ~FakeHttp() { PlatSetHttp(m_pPrevious); }
    PlatHttpResult Post(const std::wstring& strUrl, const std::string& strBody, const std::wstring&, DWORD) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecPosts.push_back(strBody);
        PlatHttpResult r;
        r.bSent = m_nStatus != 0;
        r.nStatus = m_nStatus;
        r.dwError = m_nStatus ? 0 : 12029;
        (void)strUrl;
        return r;
    }
    PlatHttpResult Download(const std::wstring&, const std::wstring&, DWORD) override { return PlatHttpResult(); }
    std::vector<std::string> Posts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecPosts;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_vecPosts;
    int m_nStatus = 200;

private:
    IPlatHttp* m_pPrevious;
};

class ConsentFixture : public testing::Test {
protected:
    void SetUp() override
    {
        m_env.m_strCommon = zxtest::NativePath(m_common.Path());
        m_data.SetWorkDir(zxtest::NativePath(m_work.Path()) + PLAT_PATH_SEP_W);
        GetGAData()->SetWorkDir(zxtest::NativePath(m_work.Path()) + PLAT_PATH_SEP_W);
        SetCollectorUrlForTest(L"https://collect.example.test/collect");
        m_data.SetFamily(GA_EXCUTE);
        m_data.SetField(GA_EXCUTE, 3, "part");
    }
    void TearDown() override { SetCollectorUrlForTest(nullptr); }
    fs::path Queue() { return m_work.Path() / "Windows" / "GA_OF.dat"; }
    size_t QueueLines() { return ParseQueueText(fs::exists(Queue()) ? zxtest::ReadWholeFile(Queue()) : "").size(); }

    servtest::ProgramFolder m_dir;
    servtest::FakeOsEnv m_env;
    zxtest::TempDir m_common;
    zxtest::TempDir m_work;
    FakeHttp m_http;
    CGATrackingData m_data;
};

TEST_F(ConsentFixture, WithoutConsentNothingIsRecordedQueuedOrSent)
{
    EXPECT_EQ(GetSubmitStatus(), 0);  // the first read creates Other.ini with 0
    EXPECT_EQ(PlatProfileGetString(zxtest::NativePath(m_dir / "Other.ini"), L"UserExperience", L"ExperienceValue", L""),
              L"0");
    for (bool bMust : {false, true}) {
        if (bMust)
            m_data.SetMustSend();
        EXPECT_FALSE(m_data.Send());
    }
    m_data.SetFlushQueue(true);
    EXPECT_FALSE(m_data.Send());
    EXPECT_FALSE(m_data.SaveNextStartEvent());
    EXPECT_FALSE(m_data.RegisterDeferredSend(zxtest::NativePath(m_dir.Path())));
    EXPECT_TRUE(m_http.Posts().empty());
    EXPECT_FALSE(fs::exists(Queue()));
    EXPECT_FALSE(fs::exists(m_work.Path() / "Windows" / "GA_NT.dat"));
    EXPECT_FALSE(fs::exists(m_common.Path() / "KavroBR"));  // not even a client id
    EXPECT_EQ(GAHelpSendRecord(EventRecord()), 0);
}

TEST_F(ConsentFixture, ConsentMatrix)
{
    ASSERT_TRUE(SetSubmitStatus(TRUE));
    // Collector up: the probe and the event go out; nothing is queued.
    EXPECT_TRUE(m_data.Send());
    std::vector<std::string> posts = m_http.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0], "v=1");
    EXPECT_EQ(posts[1].find("v=1&t=event&tid=UA-52816470-1&cid="), 0u);
    EXPECT_EQ(QueueLines(), 0u);

    // Collector down: three events wait in the queue.
    m_http.m_nStatus = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m_data.Send());
    EXPECT_EQ(QueueLines(), 3u);
    // A flush while it is down keeps the queue.
    m_data.SetFlushQueue(true);
    EXPECT_FALSE(m_data.Send());
    EXPECT_EQ(QueueLines(), 3u);
    // An answer other than 200 is no success either.
    m_http.m_nStatus = 400;
    EXPECT_FALSE(m_data.Send());
    EXPECT_EQ(QueueLines(), 4u);

    // Up again: the flush sends the probe and the four records, then deletes the file.
    m_http.m_nStatus = 200;
    m_http.m_vecPosts.clear();
    m_data.SetFlushQueue(true);
    EXPECT_TRUE(m_data.Send());
    EXPECT_EQ(m_http.Posts().size(), 5u);
    EXPECT_FALSE(fs::exists(Queue()));

    // Withdrawing consent empties the queue.
    m_http.m_nStatus = 0;
    EXPECT_FALSE(m_data.Send());
    ASSERT_EQ(QueueLines(), 1u);
    ASSERT_TRUE(SetSubmitStatus(FALSE));
    EXPECT_FALSE(fs::exists(Queue()));
}

TEST_F(ConsentFixture, ClientIdIsARandomUuid)
{
    ASSERT_TRUE(SetSubmitStatus(TRUE));
    std::wstring strFirst;
    EXPECT_FALSE(GetCurrentMark(&strFirst));
    ASSERT_TRUE(CreateCurrentMark());
    ASSERT_TRUE(GetCurrentMark(&strFirst));
    EXPECT_EQ(strFirst.size(), 36u);
    for (size_t i : {8u, 13u, 18u, 23u})
        EXPECT_EQ(strFirst[i], L'-');
    for (wchar_t ch : strFirst)
        EXPECT_TRUE(ch == L'-' || (ch >= L'0' && ch <= L'9') || (ch >= L'a' && ch <= L'f'));
    ASSERT_TRUE(CreateCurrentMark());
    std::wstring strSecond;
    ASSERT_TRUE(GetCurrentMark(&strSecond));
    EXPECT_NE(strFirst, strSecond);

    // A stored mark that is no UUID (a computer name) is replaced by a new id.
    const std::wstring strFile = zxtest::NativePath(m_common.Path() / "KavroBR" / "comn.ini");
    ASSERT_TRUE(PlatProfileWriteString(strFile, L"COMN", L"MARK", L"DESKTOP-PC42"));
    EXPECT_EQ(GAHelpSendRecord(EventRecord()), 1);  // carries its own id
    GARecord r = EventRecord();
    r.bSetCid = false;
    r.bSetTid = false;
    EXPECT_EQ(GAHelpSendRecord(r), 1);
    const std::string strPost = m_http.Posts().back();
    EXPECT_EQ(strPost.find("DESKTOP"), std::string::npos);
    std::wstring strNew;
    ASSERT_TRUE(GetCurrentMark(&strNew));
    EXPECT_NE(strPost.find("cid=" + PlatWideToNarrow(strNew)), std::string::npos);
}

TEST_F(ConsentFixture, NextStartRecordLayout)
{
    ASSERT_TRUE(SetSubmitStatus(TRUE));
    m_data.SetContext("ed", "en", "kavro", "zx", "0.1.0");
    m_data.SetOsName("Windows 10 x64");
    m_data.SetField(GA_EXCUTE, 7, "resize");
    ASSERT_TRUE(m_data.SaveNextStartEvent());
    const std::string bytes = zxtest::ReadWholeFile(m_work.Path() / "Windows" / "GA_NT.dat");
    ASSERT_EQ(bytes.size(), 1152u);
    const char* const slots[] = {"ed", "en", "Windows 10 x64", "part", "kavro", "zx", "0.1.0", "resize", "UA-52816470-1"};
    for (size_t i = 0; i < 9; ++i) {
        const std::string strSlot = bytes.substr(i * 128, 128);
        EXPECT_EQ(std::string(strSlot.c_str()), slots[i]) << i;
        EXPECT_EQ(strSlot.find_first_not_of('\0', std::strlen(slots[i])), std::string::npos) << i;
    }
}

TEST_F(ConsentFixture, EngineEventsAreSentOnAThreadOfTheirOwn)
{
    ASSERT_TRUE(SetSubmitStatus(TRUE));
    InitGATrackers();
    CUsageTracker* pTracker = GetObjGATrackingData();
    pTracker->SetFamily(USAGE_FAMILY_EXECUTE);
    pTracker->SetGroup("part");
    pTracker->SetFeature("resize");
    pTracker->SetLabel("complete");
    pTracker->SetValue("1");
    pTracker->Send();
    // The next event is filled at once; the sent one keeps its own copy.
    pTracker->SetLabel("second");
    pTracker->Send();
    EXPECT_TRUE(WaitForGASendThread(10000));
    SetUsageDelivery(nullptr);
    std::vector<std::string> posts = m_http.Posts();
    std::vector<std::string> labels;
    for (const std::string& s : posts) {
        const size_t n = s.find("&el=");
        if (n != std::string::npos)
            labels.push_back(s.substr(n + 4, s.find('&', n + 4) - n - 4));
    }
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"complete", "second"}));
    EXPECT_EQ(PlatProfileGetString(zxtest::NativePath(m_dir / "cfg.ini"), L"Other", L"Vdr", L""), L"kavro");
}

TEST_F(ConsentFixture, EventsSentAtOnceBeforeTheMachineHasAnIdShareOneId)
{
    ASSERT_TRUE(SetSubmitStatus(TRUE));
    m_data.SetField(GA_EXCUTE, 7, "resize");
    const GARecord record = m_data.TakeJob().record;
    std::vector<std::thread> threads;
    std::atomic<int> nSent{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&nSent, &record] { nSent += GAHelpSendRecord(record); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(nSent.load(), 8);
    std::wstring strMark;
    ASSERT_TRUE(GetCurrentMark(&strMark));
    const std::vector<std::string> posts = m_http.Posts();
    ASSERT_EQ(posts.size(), 8u);
    for (const std::string& s : posts)
        EXPECT_NE(s.find("&cid=" + PlatWideToNarrow(strMark) + "&"), std::string::npos) << s;
}

TEST(TcpSocket, TalksToALoopbackPeer)
{
    CTcpSocket sock;
    ASSERT_EQ(sock.StartWinsock(), 0);
    PlatSocket listener = PLAT_INVALID_SOCKET;
    ASSERT_EQ(sock.CreateTcpSocket(&listener), 0);
    ASSERT_EQ(sock.BindPort(listener, 0), 0);
    ASSERT_EQ(sock.ListenOn(listener, 1), 0);
    const unsigned short nPort = sock.GetBoundPort(listener);
    ASSERT_NE(nPort, 0);

    const std::string strLong(1023 + 500, 'L');
    std::thread peer([&]() {
        CTcpSocket client;
        client.StartWinsock();
        PlatSocket s = PLAT_INVALID_SOCKET;
        if (client.CreateTcpSocket(&s) != 0 || client.ConnectTo(s, "127.0.0.1", nPort) != 0)
            return;
        int nSent = 0;
        client.SendText(s, "ten bytes!", &nSent);
        char ack[8];
        int nGot = 0;
        client.ReceiveBuffer(s, ack, sizeof(ack), &nGot);  // one round trip between the messages
        client.SendText(s, strLong, &nSent);
        client.CloseSocket(&s);
    });
    PlatSocket conn = PLAT_INVALID_SOCKET;
    ASSERT_EQ(sock.AcceptClient(&conn, listener), 0);
    std::string strText;
    int nTotal = 0;
    EXPECT_EQ(sock.ReceiveText(conn, &strText, &nTotal), 0);
    EXPECT_EQ(strText, "ten bytes!");
    EXPECT_EQ(nTotal, 10);
    int nSent = 0;
    EXPECT_EQ(sock.SendText(conn, "ok", &nSent), 0);
    EXPECT_EQ(nSent, 2);
    // Longer than one read: the reads go on until a shorter one or the close.
    std::string strBig;
    for (int i = 0; i < 50 && strBig.size() < strLong.size(); ++i)
        ASSERT_EQ(sock.ReceiveText(conn, &strBig, &nTotal), 0);
    EXPECT_EQ(strBig, strLong);
    peer.join();
    // ReceiveBuffer of size 1 asks for nothing.
    char c = 'x';
    int nGot = 7;
    EXPECT_EQ(sock.ReceiveBuffer(conn, &c, 1, &nGot), 0);
    EXPECT_EQ(nGot, 0);
    sock.CloseSocket(&conn);
    EXPECT_EQ(conn, PLAT_INVALID_SOCKET);
    sock.CloseSocket(&conn);  // nothing for an invalid socket

    // A name instead of a dotted address fails and leaves the caller's socket
    // open: the caller still owns it and closes it.
    PlatSocket s = PLAT_INVALID_SOCKET;
    ASSERT_EQ(sock.StartWinsock(), 0);
    ASSERT_EQ(sock.CreateTcpSocket(&s), 0);
    EXPECT_NE(sock.ConnectTo(s, "localhost", nPort), 0);
    EXPECT_NE(s, PLAT_INVALID_SOCKET);
    sock.CloseSocket(&s);
    sock.CloseSocket(&listener);
}

} // namespace
