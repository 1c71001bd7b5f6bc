#include "ntfs/ntfsbit.h"

#include "engine/report/logfile.h"
#include "platform/win.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace {

// Bit maps of large volumes run to hundreds of MiB: take them as pages from
// the system rather than from the heap.
uint8_t* AllocPages(int64_t nBytes)
{
#ifdef _WIN32
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, static_cast<SIZE_T>(nBytes), MEM_COMMIT | MEM_RESERVE,
                                              PAGE_READWRITE));
#else
    void* p = mmap(nullptr, static_cast<size_t>(nBytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
#endif
}

void FreePages(uint8_t* p, int64_t nBytes)
{
#ifdef _WIN32
    (void)nBytes;
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, static_cast<size_t>(nBytes));
#endif
}

} // namespace

CNtfsBit::~CNtfsBit()
{
    Free();
}

void CNtfsBit::Free()
{
    if (m_pBits)
        FreePages(m_pBits, m_nMapped);
    m_pBits = nullptr;
    m_nMapped = 0;
}

bool CNtfsBit::Create(int64_t nBits)
{
    Free();
    m_nBitCount = nBits;
    m_nByteLength = nBits / 8 + (nBits % 8 ? 1 : 0);
    m_pBits = nBits > 0 ? AllocPages(m_nByteLength) : nullptr;
    if (!m_pBits) {
        GetObjectLog()->Write("%s: Failed to allocate memory in CNtfsBit::Create.", ZX_LOC);
        m_nBitCount = 0;
        m_nByteLength = 0;
        return false;
    }
    m_nMapped = m_nByteLength;   // fresh pages are zero
    return true;
}

bool CNtfsBit::RangeOk(int64_t a, int64_t n) const
{
    return a >= 0 && a <= m_nBitCount && n <= m_nBitCount - a;
}

bool CNtfsBit::SetBits(int64_t a, int64_t n)
{
    if (!RangeOk(a, n) || (n > 0 && !m_pBits)) {
        GetObjectLog()->Write("%s: Set Bitmap failed.", ZX_LOC);
        return false;
    }
    for (int64_t i = a; i < a + n; ++i)
        m_pBits[i >> 3] = static_cast<uint8_t>(m_pBits[i >> 3] | (1u << (i & 7)));
    return true;
}

bool CNtfsBit::ClearBits(int64_t a, int64_t n)
{
    if (!RangeOk(a, n) || (n > 0 && !m_pBits)) {
        GetObjectLog()->Write("%s: Set Bitmap failed.", ZX_LOC);
        return false;
    }
    for (int64_t i = a; i < a + n; ++i)
        m_pBits[i >> 3] = static_cast<uint8_t>(m_pBits[i >> 3] & ~(1u << (i & 7)));
    return true;
}

bool CNtfsBit::AreBitsSet(int64_t a, int64_t n) const
{
    if (n <= 0)
        return true;
    if (!RangeOk(a, n) || !m_pBits)
        return false;
    for (int64_t i = a; i < a + n; ++i) {
        if (!(m_pBits[i >> 3] & (1u << (i & 7))))
            return false;
    }
    return true;
}
