// The form client and the measurement protocol's other hits, judged by the
// bytes that reach a recording transport in place of the network: the body,
// its content type and the address, for every hit and both body kinds.
#include "services/httpform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/http.h"
#include "platform/textconv.h"
#include "services/gasend.h"
#include "testenv.h"

namespace {

class RecordingHttp : public IPlatHttp {
public:
    struct Request {
        std::wstring strUrl;
        std::string strBody;
        std::wstring strType;
    };
    RecordingHttp() { m_pPrevious = PlatSetHttp(this); }
    ~RecordingHttp() override { PlatSetHttp(m_pPrevious); }
    PlatHttpResult Post(const std::wstring& strUrl, const std::string& strBody, const std::wstring& strType,
                        DWORD) override
    {
        m_requests.push_back({strUrl, strBody, strType});
        PlatHttpResult r;
        r.bSent = m_nStatus != 0;
        r.nStatus = m_nStatus;
        r.dwError = m_nStatus ? 0 : m_dwError;
        return r;
    }
    PlatHttpResult Download(const std::wstring&, const std::wstring&, DWORD) override { return {}; }

    std::vector<Request> m_requests;
    int m_nStatus = 200;
    DWORD m_dwError = 12029;

private:
    IPlatHttp* m_pPrevious;
};

class Hits : public testing::Test {
protected:
    void SetUp() override { SetCollectorUrlForTest(L"https://collect.example.test/collect"); }
    void TearDown() override { SetCollectorUrlForTest(nullptr); }
    RecordingHttp m_http;
};

TEST_F(Hits, EachHitsFieldsInOrder)
{
    struct Case {
        const char* pszName;
        std::function<int()> send;
        const char* pszBody;
    } cases[] = {
        {"screen view", [] { return SendScreenView("UA-1-2", "c-1", 1, "Zeltrix", "1.0", "Main"); },
         "v=1&tid=UA-1-2&cid=c-1&t=screenview&an=Zeltrix&av=1.0&cd=Main"},
        {"event of an unknown hit type", [] { return SendEvent("UA-1-2", "c-1", 9, "disk", "wipe", "zero", "1"); },
         "v=1&tid=UA-1-2&cid=c-1&t=&ec=disk&ea=wipe&el=zero&ev=1"},
        {"transaction", [] { return SendTransaction("UA-1-2", "c-1", 4, "T7", "19.90", "3.18", 5); },
         "v=1&tid=UA-1-2&cid=c-1&t=transaction&ti=T7&tr=19.90&tt=3.18&cu=USD"},
        {"item with an unknown currency and a name holding & and =",
         [] { return SendItem("UA-1-2", "c-1", 5, "T7", "a&b=c", "9.95", "2", "Z-1", "tools", 7); },
         "v=1&tid=UA-1-2&cid=c-1&t=item&ti=T7&in=a%26b%3Dc&ip=9.95&iq=2&ic=Z-1&iv=tools&cu="},
        {"exception", [] { return SendException("UA-1-2", "c-1", 8, "no disk", "1"); },
         "v=1&tid=UA-1-2&cid=c-1&t=exception&exd=no%20disk&exf=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_http.m_requests.clear();
        EXPECT_EQ(c.send(), 0);
        ASSERT_EQ(m_http.m_requests.size(), 1u);
        EXPECT_EQ(m_http.m_requests[0].strBody, c.pszBody);
        EXPECT_EQ(m_http.m_requests[0].strType, L"application/x-www-form-urlencoded");
        EXPECT_EQ(m_http.m_requests[0].strUrl, L"https://collect.example.test/collect");
    }
}

TEST_F(Hits, OnlyAnAnswerOf200IsSuccess)
{
    m_http.m_nStatus = 400;
    EXPECT_EQ(SendScreenView("t", "c", 1, "a", "v", "s"), 400);
    m_http.m_nStatus = 0;
    EXPECT_EQ(SendException("t", "c", 8, "d", "0"), 12029);
    m_http.m_dwError = 0;
    EXPECT_NE(SendItem("t", "c", 5, "i", "n", "p", "q", "k", "v", 0), 0);
    // A plain http address off this machine is never asked.
    m_http.m_requests.clear();
    SetCollectorUrlForTest(L"http://collect.example.test/collect");
    EXPECT_EQ(SendTransaction("t", "c", 4, "i", "r", "x", 0), 87);
    EXPECT_TRUE(m_http.m_requests.empty());
}

TEST_F(Hits, MultipartBodyOfTextAndFileFields)
{
    zxtest::TempDir dir;
    // Larger than two blocks, so that the file is read in three chunks.
    std::string strFile(2 * kHttpBlockBytes + 77, '\0');
    for (size_t i = 0; i < strFile.size(); ++i)
        strFile[i] = static_cast<char>(i * 31 + 7);
    std::ofstream(dir / "report.bin", std::ios::binary) << strFile;
    HttpClient client;
    client.SetUrl(L"https://upload.example.test/put");
    client.AddField(L"name", L"K\u00f6nig");
    client.AddFileField(L"file", (dir / "report.bin").wstring());
    std::string strBody;
    ASSERT_EQ(client.MultipartBody("B", &strBody), HttpPost_Sent);
    EXPECT_EQ(strBody, "--B\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nK\xC3\xB6nig\r\n"
                       "--B\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n" +
                           strFile + "\r\n--B--");

    CManualClock clock;
    CScopedClock scoped(&clock);
    clock.SetLocalTime({2026, 12, 19, 10, 41, 7, 250});
    client.SetMultipart(true);
    ASSERT_EQ(client.Post(1000), HttpPost_Sent);
    ASSERT_EQ(m_http.m_requests.size(), 1u);
    const std::string strBoundary = client.LastBoundary();
    ASSERT_EQ(strBoundary.size(), 24u + 16u);
    EXPECT_EQ(strBoundary.substr(0, 24), "----KavroStovianBoundary");
    for (char ch : strBoundary.substr(24))
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << strBoundary;
    EXPECT_EQ(m_http.m_requests[0].strType, L"multipart/form-data; boundary=" + PlatNarrowToWide(strBoundary));
    std::string strExpect;
    ASSERT_EQ(client.MultipartBody(strBoundary, &strExpect), HttpPost_Sent);
    EXPECT_TRUE(m_http.m_requests[0].strBody == strExpect);
    // The same moment gives the same boundary; another moment another.
    EXPECT_EQ(HttpClient::MakeBoundary(), strBoundary);
    clock.SetLocalTime({2026, 12, 19, 10, 42, 9, 251});
    EXPECT_NE(HttpClient::MakeBoundary(), strBoundary);
}

TEST_F(Hits, PostRefusalsSendNothing)
{
    zxtest::TempDir dir;
    std::ofstream(dir / "empty.bin", std::ios::binary);
    struct Case {
        const char* pszName;
        std::wstring strUrl;
        std::wstring strFile;  // empty: a text field only
        int nExpect;
    } cases[] = {
        {"no address", L"", L"", HttpPost_BadParam},
        {"a file that is not there", L"https://u.example.test/", (dir / "missing.bin").wstring(), HttpPost_BadParam},
        {"an empty file", L"https://u.example.test/", (dir / "empty.bin").wstring(), HttpPost_NoBody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        HttpClient client;
        client.SetUrl(c.strUrl);
        client.SetMultipart(true);
        client.AddField(L"a", L"b");
        if (!c.strFile.empty())
            client.AddFileField(L"f", c.strFile);
        EXPECT_EQ(client.Post(1000), c.nExpect);
    }
    EXPECT_TRUE(m_http.m_requests.empty());
    // No answer at all.
    m_http.m_nStatus = 0;
    HttpClient client;
    client.SetUrl(L"https://u.example.test/");
    client.AddField(L"a", L"b");
    EXPECT_EQ(client.Post(1000), HttpPost_SendFailed);
    EXPECT_EQ(client.LastError(), 12029u);
}

TEST(HttpStreams, BlocksAndRefusals)
{
    StringInStream text("abcdefghij");
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    EXPECT_FALSE(text.Read(&p, &n));  // no block size yet
    EXPECT_FALSE(text.SetBlockSize(0));
    ASSERT_TRUE(text.SetBlockSize(4));
    std::vector<std::string> chunks;
    while (text.Read(&p, &n) && n)
        chunks.emplace_back(reinterpret_cast<const char*>(p), n);
    EXPECT_EQ(chunks, (std::vector<std::string>{"abcd", "efgh", "ij"}));

    FileInStream none(nullptr, 10);
    EXPECT_FALSE(none.SetBlockSize(4));
    zxtest::TempDir dir;
    std::ofstream(dir / "f.bin", std::ios::binary) << "0123456789";
    FileInStream file(std::fopen((dir / "f.bin").string().c_str(), "rb"), 10);
    EXPECT_FALSE(file.SetBlockSize(0));
    ASSERT_TRUE(file.SetBlockSize(6));
    EXPECT_FALSE(file.SetBlockSize(6));  // the buffer is made once
    // A stream whose buffer is made already cannot be read whole; a new one is.
    std::string strAll;
    EXPECT_EQ(ReadWholeStream(file, &strAll), HttpPost_BadParam);
    FileInStream again(std::fopen((dir / "f.bin").string().c_str(), "rb"), 10);
    EXPECT_EQ(ReadWholeStream(again, &strAll), HttpPost_Sent);
    EXPECT_EQ(strAll, "0123456789");
}

}  // namespace
