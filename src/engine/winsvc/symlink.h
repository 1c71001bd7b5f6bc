// Reader of the NT object namespace: the target of a symbolic link, and the
// entries of an object directory one at a time. It keeps no state: callers
// make one for a lookup or a walk and release it.
//
//     ISymLink* pLink = CreateObjectSymLink();
//     uint32_t nContext = 0;
//     HANDLE h = pLink->QueryFirstDirectoryItem(L"\\GLOBAL??", szName, 128, &nContext);
//     if (h != INVALID_HANDLE_VALUE) {
//         do { ... } while (pLink->QueryNextDirectoryItem(szName, 128, &nContext, h));
//         pLink->CloseDirectory(h);
//     }
//     pLink->ReleaseObject();
#pragma once

#include <cstdint>

#include "platform/win.h"

class ISymLink {
public:
    virtual void ReleaseObject() = 0;
    // The target of the link (a full NT path) into pszTarget, which holds
    // nCapacity characters. False when the link cannot be opened (nothing is
    // logged), cannot be read, or its target (at most 255 characters) and
    // terminator do not fit.
    virtual int SymLimkToTarget(wchar_t* pszTarget, uint32_t nCapacity, const wchar_t* pszLink) = 0;
    // Opens the directory and reads its first entry's name. The directory
    // handle, or INVALID_HANDLE_VALUE when the directory cannot be opened or
    // holds no entry (then there is nothing to close). *pContext belongs to
    // the caller and is passed unchanged to the later calls of the walk.
    virtual HANDLE QueryFirstDirectoryItem(const wchar_t* pszDirectory, wchar_t* pszName, uint32_t nCapacity,
                                           uint32_t* pContext) = 0;
    // The next entry's name; false when none is left or it does not fit.
    virtual int QueryNextDirectoryItem(wchar_t* pszName, uint32_t nCapacity, uint32_t* pContext,
                                       HANDLE hDirectory) = 0;
    virtual int CloseDirectory(HANDLE hDirectory) = 0;

protected:
    ~ISymLink() = default;
};

class CSymLink final : public ISymLink {
public:
    void ReleaseObject() override;
    int SymLimkToTarget(wchar_t* pszTarget, uint32_t nCapacity, const wchar_t* pszLink) override;
    HANDLE QueryFirstDirectoryItem(const wchar_t* pszDirectory, wchar_t* pszName, uint32_t nCapacity,
                                   uint32_t* pContext) override;
    int QueryNextDirectoryItem(wchar_t* pszName, uint32_t nCapacity, uint32_t* pContext, HANDLE hDirectory) override;
    int CloseDirectory(HANDLE hDirectory) override;
};

// A new reader per call; null only when allocation fails.
ISymLink* CreateObjectSymLink();
