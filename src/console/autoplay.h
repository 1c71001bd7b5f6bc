// Where the AutoPlay switch lives: the current user's "DisableAutoplay"
// value. The real store is the registry (Windows only); tests install a
// stand-in and follow what a run leaves behind.
#pragma once

#include <cstdint>

class IAutoPlayStore {
public:
    virtual ~IAutoPlayStore() = default;
    // False when the value's key cannot be reached; *pbPresent is false when
    // the value is absent (or not a number).
    virtual bool Read(bool* pbPresent, uint32_t* pnValue) = 0;
    virtual bool Write(uint32_t nValue) = 0;
    virtual bool Remove() = 0;
};

// Installs a replacement; null restores the real store. Returns the previous
// replacement. Without a real store (outside Windows) switching succeeds
// and changes nothing.
IAutoPlayStore* SetAutoPlayStore(IAutoPlayStore* pStore);
