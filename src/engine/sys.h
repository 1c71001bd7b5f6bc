// Process-wide system services: questions about the running system and the
// disk driver's numbering.
#pragma once

#include <atomic>
#include <cstdint>

class ISys {
public:
    // Number of the disk's device object, which the disk driver's device
    // names carry; all bits set when there is none.
    virtual uint32_t GetDiskDrNumber(uint32_t nDisk) = 0;
    // Nonzero when the process runs inside WinPE. Asked very often, so the
    // answer is worked out once.
    virtual int IsWinPE() = 0;

protected:
    ~ISys() = default;
};

class CSys : public ISys {
public:
    uint32_t GetDiskDrNumber(uint32_t nDisk) override;
    int IsWinPE() override;

private:
    std::atomic<int32_t> m_bWinPE {0};
    std::atomic<int32_t> m_bWinPEValid {0};
};

// The one system-services object of the process (or a test's replacement).
ISys* GetObjectSys();
// Installs a replacement for tests; null restores the real one. Returns the
// previous replacement.
ISys* SetObjectSys(ISys* pSys);
