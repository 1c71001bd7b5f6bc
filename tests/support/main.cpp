// Shared entry of every unit-test program.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "services/gadata.h"

namespace {

// A test that runs longer than the limit has hung (a modal box nobody
// answers, a wait on a window that never comes): the program names it and
// the windows on the screen, then ends failing, rather than holding the
// whole run until ctest's limit for the program, which names nothing.
class CHangWatch : public testing::EmptyTestEventListener {
public:
    explicit CHangWatch(unsigned nLimitSec) : m_nLimitMs(nLimitSec * 1000ull)
    {
        std::thread([this] { Watch(); }).detach();
    }

    void OnTestStart(const testing::TestInfo& info) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strName = std::string(info.test_suite_name()) + "." + info.name();
        m_nStarted = ::GetTickCount64();
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nStarted = 0;
    }

private:
    static BOOL CALLBACK ShowWindowOf(HWND h, LPARAM)
    {
        if (!::IsWindowVisible(h))
            return TRUE;
        wchar_t szClass[64] = {}, szTitle[128] = {};
        ::GetClassNameW(h, szClass, 64);
        ::GetWindowTextW(h, szTitle, 128);
        DWORD dwPid = 0;
        ::GetWindowThreadProcessId(h, &dwPid);
        std::fprintf(stderr, "  window of process %lu: class \"%ls\", title \"%ls\"\n", dwPid, szClass, szTitle);
        return TRUE;
    }

    void Watch()
    {
        for (;;) {
            ::Sleep(1000);
            std::string strName;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_nStarted == 0 || ::GetTickCount64() - m_nStarted < m_nLimitMs)
                    continue;
                strName = m_strName;
            }
            std::fprintf(stderr, "[  HUNG    ] %s ran past %llu s (this process is %lu); on the screen:\n",
                         strName.c_str(), m_nLimitMs / 1000, ::GetCurrentProcessId());
            ::EnumWindows(ShowWindowOf, 0);
            std::fflush(nullptr);
            // Ended at once: ExitProcess would first take the loader's lock
            // and run every library's detach code, inside a program that is
            // known to be stuck.
            ::TerminateProcess(::GetCurrentProcess(), 3);
        }
    }

    const unsigned long long m_nLimitMs;
    std::mutex m_mutex;
    std::string m_strName;
    unsigned long long m_nStarted = 0;
};

} // namespace
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
#ifdef _WIN32
    // ZX_TEST_HANG_LIMIT: seconds one test may take (300 unless set).
    const char* pszLimit = std::getenv("ZX_TEST_HANG_LIMIT");
    const int nLimit = pszLimit ? std::atoi(pszLimit) : 300;
    if (nLimit > 0)
        testing::UnitTest::GetInstance()->listeners().Append(new CHangWatch(static_cast<unsigned>(nLimit)));
#endif
    const int nResult = RUN_ALL_TESTS();
#ifdef _WIN32
    // The program waits for its last usage-event sender and then ends its
    // process directly; its tests end the same way. Workers they left behind
    // (senders, downloads, a repaint ticker) then never run into the static
    // objects being destroyed: under Wine such a worker crashed at exit now
    // and then, and Wine's debugger held the crashed program until the
    // test's time limit.
    WaitForGASendThread(10000);
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(nResult));
#endif
    return nResult;
}
