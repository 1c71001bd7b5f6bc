#include "engine/winsvc/symlink.h"

#include <cwchar>
#include <new>
#include <string>

#include "engine/report/logfile.h"
#include "platform/ntspace.h"

namespace {

// The system fills at most this many bytes for one link target or one
// directory record; a target keeps two of them for its terminator, so 255
// characters is the longest target read.
constexpr uint32_t kLinkBufferBytes = 512;
constexpr uint32_t kDirectoryRecordBytes = 512;

bool CopyName(const std::wstring& strName, wchar_t* pszOut, uint32_t nCapacity)
{
    if (!pszOut || strName.size() + 1 > nCapacity)
        return false;
    strName.copy(pszOut, strName.size());
    pszOut[strName.size()] = 0;
    return true;
}

} // namespace

void CSymLink::ReleaseObject()
{
    delete this;
}

int CSymLink::SymLimkToTarget(wchar_t* pszTarget, uint32_t nCapacity, const wchar_t* pszLink)
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    HANDLE hLink = nullptr;
    if (!PlatNtSuccess(pNt->OpenSymbolicLink(pszLink, &hLink)))
        return 0;
    wchar_t szTarget[kLinkBufferBytes / 2] = {};
    uint32_t cbTarget = 0;
    LONG nStatus = pNt->QuerySymbolicLink(hLink, szTarget, kLinkBufferBytes - 2, &cbTarget);
    pNt->CloseObject(hLink);
    if (!PlatNtSuccess(nStatus) || cbTarget > kLinkBufferBytes - 2) {
        GetObjectLog()->Write("%s: Failed to ZwQuerySymbolicLinkObject.", ZX_LOC);
        return 0;
    }
    // The target ends at its terminator, as the zero-filled buffer gives it.
    std::wstring strTarget(szTarget, cbTarget / 2);
    strTarget.resize(std::wcslen(strTarget.c_str()));
    if (!CopyName(strTarget, pszTarget, nCapacity)) {
        GetObjectLog()->Write("%s: Target of %ls does not fit %u characters.", ZX_LOC, pszLink, nCapacity);
        return 0;
    }
    return 1;
}

HANDLE CSymLink::QueryFirstDirectoryItem(const wchar_t* pszDirectory, wchar_t* pszName, uint32_t nCapacity,
                                         uint32_t* pContext)
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    HANDLE hDirectory = nullptr;
    if (!PlatNtSuccess(pNt->OpenDirectory(pszDirectory, &hDirectory)))
        return INVALID_HANDLE_VALUE;
    *pContext = 0;
    ULONG nContext = 0;
    std::wstring strName;
    if (!PlatNtSuccess(pNt->QueryDirectory(hDirectory, kDirectoryRecordBytes, true, &nContext, &strName)) ||
        !CopyName(strName, pszName, nCapacity)) {
        pNt->CloseObject(hDirectory);
        return INVALID_HANDLE_VALUE;
    }
    *pContext = static_cast<uint32_t>(nContext);
    return hDirectory;
}

int CSymLink::QueryNextDirectoryItem(wchar_t* pszName, uint32_t nCapacity, uint32_t* pContext, HANDLE hDirectory)
{
    ULONG nContext = *pContext;
    std::wstring strName;
    if (!PlatNtSuccess(PlatGetNtSpace()->QueryDirectory(hDirectory, kDirectoryRecordBytes, false, &nContext, &strName)))
        return 0;
    *pContext = static_cast<uint32_t>(nContext);
    return CopyName(strName, pszName, nCapacity) ? 1 : 0;
}

int CSymLink::CloseDirectory(HANDLE hDirectory)
{
    return PlatGetNtSpace()->CloseObject(hDirectory) ? 1 : 0;
}

ISymLink* CreateObjectSymLink()
{
    return new (std::nothrow) CSymLink;
}
