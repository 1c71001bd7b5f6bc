#include "baselib/symlinkctl.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "baselib/memctl.h"
#include "platform/ntspace.h"

namespace NQBASE_STATIC {

namespace {

// One directory record in single-entry mode: its two headers and both
// names; every entry fits.
constexpr uint32_t kRecordBytes = 0x10000;
// A link target is read into 1024 bytes.
constexpr uint32_t kTargetBytes = 1024;
constexpr uint64_t kListRecordBytes = 32;

void CopyField(wchar_t* pField, const std::wstring& str)
{
    const size_t n = std::min<size_t>(str.size(), kObjectNameChars - 1);
    std::wmemset(pField, 0, kObjectNameChars);
    std::wmemcpy(pField, str.data(), n);
}

}  // namespace

SymlinkControl::~SymlinkControl()
{
    CloseDirectory();
}

void SymlinkControl::Release()
{
    delete this;
}

bool SymlinkControl::LoadNtFunctions()
{
    m_pNt = PlatGetNtSpace();
    return m_pNt && m_pNt->HasObjectRoutines();
}

bool SymlinkControl::OpenDirectory(const wchar_t* pszPath)
{
    if (!m_pNt || !pszPath)
        return false;
    HANDLE hDirectory = nullptr;
    if (!PlatNtSuccess(m_pNt->OpenDirectory(pszPath, &hDirectory)))
        return false;
    // A directory opened before would stay open for the process's life.
    CloseDirectory();
    m_hDirectory = hDirectory;
    CopyField(m_szPath, pszPath);
    return true;
}

bool SymlinkControl::EnumDirectory(ObjectDirectoryEntry* pEntries, uint32_t* pLength)
{
    if (!m_pNt || !m_hDirectory || !pLength)
        return false;
    std::vector<ObjectDirectoryEntry> links;
    uint64_t nListing = kListRecordBytes;
    ULONG nContext = 0;
    for (bool bFirst = true;; bFirst = false) {
        std::wstring strName;
        std::wstring strType;
        const LONG nStatus = m_pNt->QueryDirectory(m_hDirectory, kRecordBytes, bFirst, &nContext, &strName, &strType);
        if (nStatus == PLAT_STATUS_NO_MORE_ENTRIES)
            break;
        if (!PlatNtSuccess(nStatus))
            return false;
        nListing += kListRecordBytes + (strName.size() + 1) * 2 + (strType.size() + 1) * 2;
        if (nListing > kDirectoryListingBytes)
            return false;

        const std::wstring strLink = std::wstring(m_szPath) + L"\\" + strName;
        HANDLE hLink = nullptr;
        if (!PlatNtSuccess(m_pNt->OpenSymbolicLink(strLink.c_str(), &hLink)))
            continue;  // no link
        // The seam counts the target in bytes of UTF-16, two per character.
        MemoryControl target;
        auto* pszTarget = static_cast<wchar_t*>(target.Alloc((kTargetBytes / 2 + 1) * sizeof(wchar_t)));
        uint32_t cbTarget = 0;
        const LONG nQuery = m_pNt->QuerySymbolicLink(hLink, pszTarget, kTargetBytes, &cbTarget);
        m_pNt->CloseObject(hLink);
        if (!PlatNtSuccess(nQuery))
            continue;
        std::wstring strTarget(pszTarget, std::min(cbTarget, kTargetBytes) / 2);
        // The target ends at its terminator, as the zero-filled buffer gives it.
        strTarget.resize(std::wcslen(strTarget.c_str()));
        ObjectDirectoryEntry entry;
        CopyField(entry.szName, strName);
        CopyField(entry.szType, strType);
        CopyField(entry.szTarget, strTarget);
        links.push_back(entry);
    }
    const uint64_t nNeed = static_cast<uint64_t>(links.size()) * sizeof(ObjectDirectoryEntry);
    if (nNeed > *pLength || (nNeed && !pEntries)) {
        *pLength = static_cast<uint32_t>(nNeed);
        return false;
    }
    if (nNeed)
        std::memcpy(pEntries, links.data(), nNeed);
    return true;
}

bool SymlinkControl::CloseDirectory()
{
    if (m_pNt && m_hDirectory)
        m_pNt->CloseObject(m_hDirectory);
    m_hDirectory = nullptr;
    return true;
}

}  // namespace NQBASE_STATIC
