// A scratch buffer whose allocation does not fail: a request the heap cannot
// grant now is asked again every millisecond until it is granted, so callers
// of the base library never carry an out-of-memory path. The block is freed
// by the destructor on every way out of the caller's scope.
//
//     MemoryControl mem;
//     auto* p = static_cast<uint8_t*>(mem.Alloc(nBytes));   // zero-filled
#pragma once

#include <cstddef>
#include <cstdint>

namespace NQBASE_STATIC {

class IMemoryControl {
public:
    // Frees the block, then deletes the object (made with new).
    virtual void Release() = 0;
    // Frees a block held from before and gives a new zero-filled one of
    // nSize bytes; never null.
    virtual void* Alloc(uint32_t nSize) = 0;
    // Fills the block held with zeros; nothing when none is held.
    virtual void Zero() = 0;

protected:
    ~IMemoryControl() = default;
};

class MemoryControl final : public IMemoryControl {
public:
    MemoryControl() = default;
    ~MemoryControl();
    MemoryControl(const MemoryControl&) = delete;
    MemoryControl& operator=(const MemoryControl&) = delete;

    void Release() override;
    void* Alloc(uint32_t nSize) override;
    void Zero() override;

    void* Buffer() const { return m_pBuffer; }
    // The size last asked for.
    uint32_t Size() const { return m_nSize; }

private:
    void Free();

    void* m_pBuffer = nullptr;
    uint32_t m_nSize = 0;
};

// The heap MemoryControl asks (malloc, freed with free). A test installs one
// that refuses some requests first; null restores malloc. Returns the one
// installed before (null for malloc).
using MemoryAllocFn = void* (*)(size_t);
MemoryAllocFn SetMemoryAllocator(MemoryAllocFn pfnAlloc);

}  // namespace NQBASE_STATIC
