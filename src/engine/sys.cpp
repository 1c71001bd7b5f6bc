/*
 * Answers system questions through the platform layer and hands out the one object that does so,
 * or an installed replacement.
 */
#include "sys.h"

#include <atomic>

#include "platform/device.h"

namespace {

std::atomic<ISys*> g_pSysReplacement {nullptr};

} // namespace

uint32_t CSys::GetDiskDrNumber(uint32_t nDisk)
{
    return static_cast<uint32_t>(PlatGetDiskDrNumber(nDisk));
}

int CSys::IsWinPE()
{
    // Every thread that races here computes the same answer.
    if (m_bWinPEValid)
        return m_bWinPE;
    int32_t bWinPE = PlatIsWinPE() ? 1 : 0;
    // The answer is stored before the valid flag, so a thread that sees the flag set also sees the
    // answer.
    m_bWinPE = bWinPE;
    m_bWinPEValid = 1;
    return bWinPE;
}

ISys* GetObjectSys()
{
    if (ISys* p = g_pSysReplacement.load())
        return p;
    static CSys s_sys;
    return &s_sys;
}

ISys* SetObjectSys(ISys* pSys)
{
    return g_pSysReplacement.exchange(pSys);
}
