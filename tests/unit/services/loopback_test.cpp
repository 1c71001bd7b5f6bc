// The network roads against the loopback servers that
// tests/validate/http-loopback.sh starts (ZX_LOOPBACK_URL, ZX_LOOPBACK_TLS_URL,
// ZX_LOOPBACK_LOG): events posted and their answers, a server that never
// answers, the untrusted HTTPS server refused, and the update check.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "diskimage.h"
#include "keylang.h"
#include "platform/http.h"
#include "platform/window.h"
#include "servtest.h"
#include "services/checkupdate.h"
#include "services/gasend.h"

namespace {

namespace fs = std::filesystem;

std::wstring Env(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    return psz ? std::wstring(psz, psz + std::strlen(psz)) : std::wstring();
}

class LoopbackFixture : public testing::Test {
protected:
    void SetUp() override
    {
        m_strUrl = Env("ZX_LOOPBACK_URL");
        m_strTls = Env("ZX_LOOPBACK_TLS_URL");
        if (m_strUrl.empty())
            GTEST_SKIP() << "run by tests/validate/http-loopback.sh, which starts the servers";
    }
    std::string PostLog()
    {
        const std::wstring strLog = Env("ZX_LOOPBACK_LOG");
        return zxtest::ReadWholeFile(std::filesystem::path(std::string(strLog.begin(), strLog.end())));
    }
    std::wstring m_strUrl;
    std::wstring m_strTls;
};

TEST_F(LoopbackFixture, EventsArePostedAndAnswersJudged)
{
    GARecord r;
    r.nType = 3;
    r.bSetTid = r.bSetCid = true;
    r.strTid = "UA-9-9";
    r.strCid = "loopback-case";
    r.strLabel = "a&b";
    SetCollectorUrlForTest((m_strUrl + L"/collect").c_str());
    EXPECT_EQ(GASendHit(r), 0);
    EXPECT_NE(PostLog().find("/collect v=1&t=event&tid=UA-9-9&cid=loopback-case&ec=&ea=&el=a%26b&ev="),
              std::string::npos);
    SetCollectorUrlForTest((m_strUrl + L"/collect400").c_str());
    EXPECT_NE(GASendHit(r), 0);
    // The untrusted certificate of the HTTPS server is refused: nothing arrives.
    SetCollectorUrlForTest((m_strTls + L"/collect").c_str());
    EXPECT_NE(GASendHit(r), 0);
    SetCollectorUrlForTest(nullptr);
}

TEST_F(LoopbackFixture, AServerThatNeverAnswersEndsWithinTheTimeOut)
{
    static_assert(kCollectTimeoutMs <= 10000, "a hit waits a short time");
    const auto start = std::chrono::steady_clock::now();
    const PlatHttpResult result = PlatGetHttp()->Post(m_strUrl + L"/hang", "v=1", L"application/x-www-form-urlencoded",
                                                      1500);
    const auto nMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(result.bSent && result.nStatus == 200);
    EXPECT_LT(nMs, 8000);
}

struct Posted {
    std::mutex mutex;
    std::vector<WPARAM> vec;
};

LRESULT RecordPost(HWND, UINT uMsg, WPARAM wParam, LPARAM, void* pContext)
{
    auto* p = static_cast<Posted*>(pContext);
    std::lock_guard<std::mutex> lock(p->mutex);
    if (uMsg == kMsgDownloadProgress)
        p->vec.push_back(wParam);
    return 0;
}

std::vector<WPARAM> WaitForPosts(Posted* p, size_t n, int nMs)
{
    for (int i = 0; i < nMs / 50; ++i) {
        {
            std::lock_guard<std::mutex> lock(p->mutex);
            if (p->vec.size() >= n)
                return p->vec;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::lock_guard<std::mutex> lock(p->mutex);
    return p->vec;
}

TEST_F(LoopbackFixture, UpdateCheckTable)
{
    servtest::ProgramFolder dir;
    KeyLang lang;
    const ProgramVersion program{0, 1, 3};
    SetProgramVersionForTest(&program);
    struct Case {
        const char* pszName;
        std::wstring strUrl;
        WPARAM wPosted;
        UpdateOutcome outcome;
    };
    const Case cases[] = {
        {"newer major", m_strUrl + L"/upgrade/newer.ini", kUpdateInfoArrived, UPDATE_NEWER},
        {"numbers, not texts: 0.1.12 after 0.1.3", m_strUrl + L"/upgrade/numbers.ini", kUpdateInfoArrived, UPDATE_NEWER},
        {"equal", m_strUrl + L"/upgrade/equal.ini", kUpdateInfoArrived, UPDATE_CURRENT},
        {"older", m_strUrl + L"/upgrade/older.ini", kUpdateInfoArrived, UPDATE_CURRENT},
        {"keys missing", m_strUrl + L"/upgrade/nokeys.ini", kUpdateInfoArrived, UPDATE_CURRENT},
        {"nobody listens", L"http://127.0.0.1:1/upgrade/newer.ini", kUpdateDownloadFailed, UPDATE_NOT_READ},
        {"plain http elsewhere is refused", L"http://update.example.test/ZXupgrade.ini", kUpdateDownloadFailed,
         UPDATE_NOT_READ},
        {"a file beyond the most a download brings", m_strUrl + L"/upgrade/big.ini", kUpdateDownloadFailed,
         UPDATE_NOT_READ},
        {"no such file on the server", m_strUrl + L"/staged/ZXupgrade.ini", kUpdateDownloadFailed, UPDATE_NOT_READ},
    };
    const ProgramVersion equal{0, 1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        SetProgramVersionForTest(c.strUrl.find(L"equal") != std::wstring::npos ? &equal : &program);
        lang.Set(L"3147", c.strUrl);
        Posted posted;
        HWND hWnd = reinterpret_cast<HWND>(uintptr_t(0x7E57));
        PlatRegisterWindowHandler(hWnd, RecordPost, &posted);
        {
            CUpdateCheck check(hWnd);
            ASSERT_TRUE(check.Start());
            const std::vector<WPARAM> vec = WaitForPosts(&posted, 1, 30000);
            ASSERT_EQ(vec.size(), 1u);
            EXPECT_EQ(vec[0], c.wPosted);
            if (c.wPosted == kUpdateInfoArrived) {
                EXPECT_EQ(check.OnInfoArrived(), c.outcome);
            }
            // The file is gone once it was read; a failed download leaves none.
            EXPECT_FALSE(fs::exists(dir / "ZXupgrade.ini"));
        }
        PlatUnregisterWindowHandler(hWnd);
    }
    SetProgramVersionForTest(nullptr);
}

TEST_F(LoopbackFixture, UpdateCheckNeverTouchesAClosedWindow)
{
    servtest::ProgramFolder dir;
    KeyLang lang;
    lang.Set(L"3147", m_strUrl + L"/slow/newer.ini");
    Posted posted;
    HWND hWnd = reinterpret_cast<HWND>(uintptr_t(0x7E58));
    PlatRegisterWindowHandler(hWnd, RecordPost, &posted);
    {
        CUpdateCheck check(hWnd);
        ASSERT_TRUE(check.Start());
        EXPECT_FALSE(check.Start());  // one worker at a time
        check.Close(0);               // the window goes away while the server still thinks
        EXPECT_FALSE(check.Start());
    }
    // The slow answer comes after 3 seconds; the worker then ends without a word.
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    EXPECT_TRUE(WaitForPosts(&posted, 1, 0).empty());
    PlatUnregisterWindowHandler(hWnd);
}

} // namespace
