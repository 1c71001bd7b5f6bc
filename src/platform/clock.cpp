/*
 * Routes sleeping, tick counts and local time through one atomic pointer to a clock. The Plat
 * functions look the clock up through Current on each call, so a clock set by PlatSetClock serves
 * the calls that follow in all threads, and null selects the real one. Only the pointer is kept,
 * so an installed clock must outlive its use. CManualClock holds its counters in atomics and its
 * local time under a mutex, so several threads can share it.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace {

class CRealClock : public IPlatClock {
public:
    void Sleep(DWORD dwMilliseconds) override
    {
#ifdef _WIN32
        ::Sleep(dwMilliseconds);
#else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
#endif
    }

    uint64_t GetTickCount64() override
    {
#ifdef _WIN32
        return ::GetTickCount64();
#else
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // 5 s and 250000000 ns give 5250. The cast comes before the multiplication so that it is
        // done in 64 bits.
        return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
#endif
    }

    void GetLocalTime(PlatLocalTime* pTime) override
    {
#ifdef _WIN32
        SYSTEMTIME st{};
        ::GetLocalTime(&st);
        *pTime = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
#else
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        // Every log line asks: the broken-down time is worked out once a
        // second (the zone's rules cannot change within one).
        thread_local time_t s_nSecond = -1;
        // Each thread has its own cached time, so no lock is needed; the milliseconds are still
        // taken fresh on each call.
        thread_local tm s_t{};
        if (ts.tv_sec != s_nSecond) {
            localtime_r(&ts.tv_sec, &s_t);
            s_nSecond = ts.tv_sec;
        }
        const tm& t = s_t;
        *pTime = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(ts.tv_nsec / 1000000)};
#endif
    }
};

CRealClock g_realClock;
std::atomic<IPlatClock*> g_pClock{nullptr};

IPlatClock* Current()
{
    IPlatClock* p = g_pClock.load(std::memory_order_acquire);
    return p ? p : &g_realClock;
}

} // namespace

void PlatSleep(DWORD dwMilliseconds)
{
    Current()->Sleep(dwMilliseconds);
}

DWORD PlatGetTickCount()
{
    // Keeps the low 32 bits, which wrap after about 49.7 days. Unsigned subtraction of two results
    // still gives the right interval across one wrap.
    return static_cast<DWORD>(Current()->GetTickCount64());
}

uint64_t PlatGetTickCount64()
{
    return Current()->GetTickCount64();
}

void PlatGetLocalTime(PlatLocalTime* pTime)
{
    Current()->GetLocalTime(pTime);
}

IPlatClock* PlatSetClock(IPlatClock* pClock)
{
    return g_pClock.exchange(pClock, std::memory_order_acq_rel);
}

CManualClock::CManualClock(uint64_t nStartTick) : m_nTick(nStartTick) {}

void CManualClock::Sleep(DWORD dwMilliseconds)
{
    // The three counters are updated one by one, so another thread may see the sleep counted
    // before the tick has moved.
    m_nSleepCount.fetch_add(1);
    m_nSlept.fetch_add(dwMilliseconds);
    m_nTick.fetch_add(dwMilliseconds);
}

uint64_t CManualClock::GetTickCount64()
{
    return m_nTick.load();
}

void CManualClock::GetLocalTime(PlatLocalTime* pTime)
{
    // The lock keeps a reader from seeing a time of which only some fields have been set.
    std::lock_guard<std::mutex> lock(m_mutex);
    *pTime = m_time;
}

void CManualClock::SetLocalTime(const PlatLocalTime& time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_time = time;
}

void CManualClock::Advance(uint64_t nMilliseconds)
{
    // Moves the ticks without counting as a sleep; the local time does not follow.
    m_nTick.fetch_add(nMilliseconds);
}

uint64_t CManualClock::GetSleepCount() const
{
    return m_nSleepCount.load();
}

uint64_t CManualClock::GetSleptMilliseconds() const
{
    return m_nSlept.load();
}
