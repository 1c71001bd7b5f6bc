// The one seam for time: sleeping, the millisecond tick count and the local
// time. The product uses the real clock; a test installs a CManualClock so
// that waits of seconds pass at once and the time is known.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/win.h"

struct PlatLocalTime {
    int nYear;
    int nMonth;        // 1..12
    int nDay;          // 1..31
    int nHour;
    int nMinute;
    int nSecond;
    int nMilliseconds;
};

class IPlatClock {
public:
    virtual ~IPlatClock() = default;
    virtual void Sleep(DWORD dwMilliseconds) = 0;
    virtual uint64_t GetTickCount64() = 0;
    virtual void GetLocalTime(PlatLocalTime* pTime) = 0;
};

void PlatSleep(DWORD dwMilliseconds);
// Milliseconds since an arbitrary start; the 32-bit form wraps like Windows' GetTickCount.
DWORD PlatGetTickCount();
uint64_t PlatGetTickCount64();
void PlatGetLocalTime(PlatLocalTime* pTime);

// Installs a clock for the whole process; null restores the real one.
// Returns the clock that was installed before (null for the real one).
IPlatClock* PlatSetClock(IPlatClock* pClock);

// A clock for tests: Sleep returns at once and moves the tick count on by the
// time asked for; the local time is whatever the test set. It counts the
// sleeps so a test can check the waits an algorithm makes.
class CManualClock : public IPlatClock {
public:
    explicit CManualClock(uint64_t nStartTick = 1000000);

    void Sleep(DWORD dwMilliseconds) override;
    uint64_t GetTickCount64() override;
    void GetLocalTime(PlatLocalTime* pTime) override;

    void SetLocalTime(const PlatLocalTime& time);
    void Advance(uint64_t nMilliseconds);
    uint64_t GetSleepCount() const;
    uint64_t GetSleptMilliseconds() const;

private:
    std::atomic<uint64_t> m_nTick;
    std::atomic<uint64_t> m_nSleepCount{0};
    std::atomic<uint64_t> m_nSlept{0};
    mutable std::mutex m_mutex;
    PlatLocalTime m_time{2025, 1, 1, 0, 0, 0, 0};
};

// Installs a clock for the lifetime of a scope (tests).
class CScopedClock {
public:
    explicit CScopedClock(IPlatClock* pClock) : m_pPrevious(PlatSetClock(pClock)) {}
    ~CScopedClock() { PlatSetClock(m_pPrevious); }
    CScopedClock(const CScopedClock&) = delete;
    CScopedClock& operator=(const CScopedClock&) = delete;

private:
    IPlatClock* m_pPrevious;
};
