// The handle bookkeeping of a volume whose files we reach ourselves (the FAT
// file writer, ntfs-3g's library for NTFS): the files it has open, and
// whether a write of its disk failed, after which the volume takes no more
// changes until it is attached again.
#pragma once

#include <set>
#include <utility>

#include "platform/sysinfo.h"
#include "platform/volfiles.h"

template <class TOpen>
class CVolOpenFiles {
public:
    static constexpr DWORD kErrInvalidHandle = 6;

    // The open file a handle names; null, with the invalid-handle error set,
    // when it is none of this volume's.
    TOpen* Opened(PlatVolFile hFile) const
    {
        TOpen* p = static_cast<TOpen*>(hFile);
        if (!m_setOpen.count(p)) {
            PlatSetLastError(kErrInvalidHandle);
            return nullptr;
        }
        return p;
    }
    // The open file a handle names, for a change of its content: null with
    // the error set when it is none of this volume's, was opened for reading
    // (access denied), or canChange() (which sets its own error) says the
    // volume takes no changes now.
    template <class FCanChange>
    TOpen* OpenedForWrite(PlatVolFile hFile, FCanChange canChange) const
    {
        TOpen* p = Opened(hFile);
        if (!p)
            return nullptr;
        if (!p->bWrite) {
            PlatSetLastError(PLAT_ERR_ACCESS_DENIED);
            return nullptr;
        }
        return canChange() ? p : nullptr;
    }
    void Add(TOpen* p) { m_setOpen.insert(p); }
    void Remove(TOpen* p) { m_setOpen.erase(p); }
    // Every open file, handed over (the volume is being released).
    std::set<TOpen*> TakeAll() { return std::exchange(m_setOpen, {}); }

    // Whether the volume takes changes: it is attached and no write of it
    // failed. False with the error set otherwise.
    bool CheckWritable(bool bAttached) const
    {
        if (!bAttached) {
            PlatSetLastError(kErrInvalidHandle);
            return false;
        }
        if (m_bBroken) {
            PlatSetLastError(PLAT_ERR_WRITE_FAULT);
            return false;
        }
        return true;
    }
    bool IsBroken() const { return m_bBroken; }
    void SetBroken() { m_bBroken = true; }
    // A fresh attach: nothing failed yet.
    void ClearBroken() { m_bBroken = false; }

private:
    std::set<TOpen*> m_setOpen;
    bool m_bBroken = false;
};
