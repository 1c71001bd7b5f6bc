#include "baselib/memctl.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace NQBASE_STATIC {

namespace {

std::atomic<MemoryAllocFn> g_pfnAlloc{nullptr};

void* AskHeap(size_t nSize)
{
    MemoryAllocFn pfn = g_pfnAlloc.load();
    return pfn ? pfn(nSize) : std::malloc(nSize);
}

}  // namespace

MemoryAllocFn SetMemoryAllocator(MemoryAllocFn pfnAlloc)
{
    return g_pfnAlloc.exchange(pfnAlloc);
}

MemoryControl::~MemoryControl()
{
    Free();
}

void MemoryControl::Free()
{
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
}

void MemoryControl::Release()
{
    Free();
    delete this;
}

void* MemoryControl::Alloc(uint32_t nSize)
{
    Free();
    // A block of 0 bytes is still a block: the caller gets a pointer it may
    // hand on, as with a size it computed.
    const size_t nAsk = nSize ? nSize : 1;
    void* p = AskHeap(nAsk);
    // Memory the heap lacks now is usually given back within moments (other
    // buffers of the same operation end); the library has no path without it.
    while (!p) {
        PlatSleep(1);
        p = AskHeap(nAsk);
    }
    std::memset(p, 0, nAsk);
    m_pBuffer = p;
    m_nSize = nSize;
    return p;
}

void MemoryControl::Zero()
{
    if (m_pBuffer)
        std::memset(m_pBuffer, 0, m_nSize);
}

}  // namespace NQBASE_STATIC
