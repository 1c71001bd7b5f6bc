// The one owner of a raw disk handle from OpenDisk: it closes the handle with
// CloseDisk when it goes, whatever way its scope is left.
#pragma once

#include <cstdint>

#include "engine/Include/DiskIO.h"

class CDiskHandle {
public:
    CDiskHandle() = default;
    explicit CDiskHandle(HANDLE h) : m_h(h) {}
    ~CDiskHandle() { CloseDisk(m_h); }
    CDiskHandle(CDiskHandle&& other) noexcept : m_h(other.Release()) {}
    CDiskHandle& operator=(CDiskHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    CDiskHandle(const CDiskHandle&) = delete;
    CDiskHandle& operator=(const CDiskHandle&) = delete;

    // Opens disk nDisk; IsOpen says whether it did.
    static CDiskHandle Open(uint32_t nDisk) { return CDiskHandle(OpenDisk(nDisk)); }

    HANDLE Get() const { return m_h; }
    bool IsOpen() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    // Gives the handle up without closing it.
    HANDLE Release()
    {
        HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h;
    }
    // Closes the handle held and holds h.
    void Reset(HANDLE h = INVALID_HANDLE_VALUE)
    {
        CloseDisk(m_h);
        m_h = h;
    }

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
};
