#include "platform/volfiles_mem.h"

#include <cstring>
#include <cwctype>

#include "platform/sysinfo.h"

CMemVolFiles::CMemVolFiles(const std::wstring& strRoot)
{
    Node root;
    root.strName = strRoot;
    root.dwAttributes = PLAT_ATTR_DIRECTORY;
    m_mapNodes[Key(strRoot)] = root;
}

CMemVolFiles::~CMemVolFiles() = default;

void CMemVolFiles::AddRoot(const std::wstring& strRoot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Node root;
    root.strName = strRoot;
    root.dwAttributes = PLAT_ATTR_DIRECTORY;
    m_mapNodes[Key(strRoot)] = root;
}

std::wstring CMemVolFiles::Key(const std::wstring& strPath)
{
    std::wstring str;
    for (wchar_t ch : strPath)
        str += static_cast<wchar_t>(std::towlower(ch == L'/' ? L'\\' : ch));
    while (str.size() > 1 && str.back() == L'\\')
        str.pop_back();
    return str;
}

std::wstring CMemVolFiles::Parent(const std::wstring& strKey)
{
    const size_t n = strKey.rfind(L'\\');
    return n == std::wstring::npos ? std::wstring() : strKey.substr(0, n);
}

std::wstring CMemVolFiles::LastName(const std::wstring& strPath)
{
    std::wstring str = strPath;
    while (str.size() > 1 && (str.back() == L'\\' || str.back() == L'/'))
        str.pop_back();
    const size_t n = str.find_last_of(L"\\/");
    return n == std::wstring::npos ? str : str.substr(n + 1);
}

CMemVolFiles::Node* CMemVolFiles::Find(const std::wstring& strPath)
{
    auto it = m_mapNodes.find(Key(strPath));
    return it == m_mapNodes.end() ? nullptr : &it->second;
}

const CMemVolFiles::Node* CMemVolFiles::Find(const std::wstring& strPath) const
{
    auto it = m_mapNodes.find(Key(strPath));
    return it == m_mapNodes.end() ? nullptr : &it->second;
}

CMemVolFiles::Node* CMemVolFiles::Insert(const std::wstring& strPath, DWORD dwAttributes)
{
    const std::wstring strKey = Key(strPath);
    auto itParent = m_mapNodes.find(Parent(strKey));
    if (itParent == m_mapNodes.end() || !(itParent->second.dwAttributes & PLAT_ATTR_DIRECTORY)) {
        PlatSetLastError(PLAT_ERR_PATH_NOT_FOUND);
        return nullptr;
    }
    Node node;
    node.strName = LastName(strPath);
    node.dwAttributes = dwAttributes;
    itParent->second.vecChildren.push_back(strKey);
    return &(m_mapNodes[strKey] = node);
}

void CMemVolFiles::Unlink(const std::wstring& strKey)
{
    auto itParent = m_mapNodes.find(Parent(strKey));
    if (itParent != m_mapNodes.end())
        std::erase(itParent->second.vecChildren, strKey);
    m_mapNodes.erase(strKey);
}

bool CMemVolFiles::CutHits()
{
    if (m_nWritesLeft < 0)
        return false;
    if (m_nWritesLeft == 0) {
        PlatSetLastError(PLAT_ERR_WRITE_FAULT);
        return true;
    }
    --m_nWritesLeft;
    return false;
}

CMemVolFiles::Node* CMemVolFiles::Opened(PlatVolFile hFile)
{
    auto it = m_mapOpen.find(reinterpret_cast<uintptr_t>(hFile));
    Node* p = it == m_mapOpen.end() ? nullptr : Find(it->second);
    if (!p)
        PlatSetLastError(PLAT_ERR_FILE_NOT_FOUND);
    return p;
}

void CMemVolFiles::AddFolder(const std::wstring& strPath, DWORD dwAttributes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Insert(strPath, dwAttributes | PLAT_ATTR_DIRECTORY);
}

void CMemVolFiles::AddFile(const std::wstring& strPath, const std::string& strContent, DWORD dwAttributes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Node* p = Insert(strPath, dwAttributes & ~PLAT_ATTR_DIRECTORY))
        p->strData = strContent;
}

bool CMemVolFiles::Exists(const std::wstring& strPath) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Find(strPath) != nullptr;
}

std::string CMemVolFiles::Content(const std::wstring& strPath) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* p = Find(strPath);
    return p ? p->strData : std::string();
}

uint64_t CMemVolFiles::UsedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t n = 0;
    for (const auto& [key, node] : m_mapNodes)
        n += node.strData.size();
    return n;
}

void CMemVolFiles::FailWritesTo(const std::wstring& strName, DWORD dwError)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strFailWrite = Key(strName);
    m_dwFailWrite = dwError;
}

void CMemVolFiles::FailReadsOf(const std::wstring& strName, DWORD dwError)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strFailRead = Key(strName);
    m_dwFailRead = dwError;
}

PlatVolFile CMemVolFiles::OpenRead(const std::wstring& strPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* p = Find(strPath);
    if (!p) {
        PlatSetLastError(PLAT_ERR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (p->dwAttributes & PLAT_ATTR_DIRECTORY) {
        PlatSetLastError(PLAT_ERR_ACCESS_DENIED);
        return nullptr;
    }
    m_mapOpen[m_nNextHandle] = Key(strPath);
    return reinterpret_cast<PlatVolFile>(m_nNextHandle++);
}

PlatVolFile CMemVolFiles::OpenWrite(const std::wstring& strPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Node* p = Find(strPath);
    if (p && (p->dwAttributes & (PLAT_ATTR_DIRECTORY | PLAT_ATTR_READONLY))) {
        PlatSetLastError(PLAT_ERR_ACCESS_DENIED);
        return nullptr;
    }
    if (CutHits())
        return nullptr;
    if (!p) {
        p = Insert(strPath, PLAT_ATTR_ARCHIVE);
        if (!p)
            return nullptr;
    }
    p->strData.clear();
    m_mapOpen[m_nNextHandle] = Key(strPath);
    return reinterpret_cast<PlatVolFile>(m_nNextHandle++);
}

bool CMemVolFiles::GetSize(PlatVolFile hFile, uint64_t* pSize)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Node* p = Opened(hFile);
    if (!p)
        return false;
    *pSize = p->strData.size();
    return true;
}

bool CMemVolFiles::ReadAt(PlatVolFile hFile, uint64_t nOffset, void* pBuf, DWORD nBytes, DWORD* pDone)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *pDone = 0;
    Node* p = Opened(hFile);
    if (!p)
        return false;
    m_vecReadSizes.push_back(nBytes);
    if (!m_strFailRead.empty() && Key(p->strName) == m_strFailRead) {
        PlatSetLastError(m_dwFailRead);
        return false;
    }
    if (nOffset >= p->strData.size())
        return true;
    const size_t n = std::min<size_t>(nBytes, p->strData.size() - nOffset);
    std::memcpy(pBuf, p->strData.data() + nOffset, n);
    *pDone = static_cast<DWORD>(n);
    return true;
}

bool CMemVolFiles::WriteAt(PlatVolFile hFile, uint64_t nOffset, const void* pBuf, DWORD nBytes, DWORD* pDone)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *pDone = 0;
    Node* p = Opened(hFile);
    if (!p)
        return false;
    if (!m_strFailWrite.empty() && Key(p->strName) == m_strFailWrite) {
        PlatSetLastError(m_dwFailWrite);
        return false;
    }
    if (CutHits())
        return false;
    uint64_t nUsed = 0;
    for (const auto& [key, node] : m_mapNodes)
        nUsed += node.strData.size();
    const uint64_t nEnd = nOffset + nBytes;
    const uint64_t nGrowth = nEnd > p->strData.size() ? nEnd - p->strData.size() : 0;
    DWORD nFits = nBytes;
    if (nUsed + nGrowth > m_nCapacity) {
        const uint64_t nRoom = m_nCapacity > nUsed ? m_nCapacity - nUsed : 0;
        const uint64_t nSpan = p->strData.size() > nOffset ? p->strData.size() - nOffset : 0;
        nFits = static_cast<DWORD>(std::min<uint64_t>(nBytes, nSpan + nRoom));
    }
    if (nOffset + nFits > p->strData.size())
        p->strData.resize(nOffset + nFits);
    std::memcpy(p->strData.data() + nOffset, pBuf, nFits);
    *pDone = nFits;
    if (nFits < nBytes) {
        PlatSetLastError(PLAT_ERR_DISK_FULL);
        return false;
    }
    return true;
}

bool CMemVolFiles::Flush(PlatVolFile hFile)
{
    return true;
}

void CMemVolFiles::Close(PlatVolFile hFile)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapOpen.erase(reinterpret_cast<uintptr_t>(hFile));
}

bool CMemVolFiles::GetAttributes(const std::wstring& strPath, DWORD* pAttributes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* p = Find(strPath);
    if (!p) {
        PlatSetLastError(PLAT_ERR_FILE_NOT_FOUND);
        return false;
    }
    *pAttributes = p->dwAttributes ? p->dwAttributes : PLAT_ATTR_NORMAL;
    return true;
}

bool CMemVolFiles::SetAttributes(const std::wstring& strPath, DWORD dwAttributes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Node* p = Find(strPath);
    if (!p) {
        PlatSetLastError(PLAT_ERR_FILE_NOT_FOUND);
        return false;
    }
    const DWORD dwKept = p->dwAttributes & (PLAT_ATTR_DIRECTORY | PLAT_ATTR_REPARSE_POINT);
    p->dwAttributes = dwKept | (dwAttributes & ~(PLAT_ATTR_DIRECTORY | PLAT_ATTR_NORMAL | PLAT_ATTR_REPARSE_POINT));
    return true;
}

bool CMemVolFiles::List(const std::wstring& strFolder, std::vector<PlatDirEntry>* pEntries)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* p = Find(strFolder);
    if (!p || !(p->dwAttributes & PLAT_ATTR_DIRECTORY)) {
        PlatSetLastError(p ? PLAT_ERR_PATH_NOT_FOUND : PLAT_ERR_FILE_NOT_FOUND);
        return false;
    }
    pEntries->clear();
    for (const std::wstring& strKey : p->vecChildren) {
        const Node& child = m_mapNodes.at(strKey);
        PlatDirEntry entry;
        entry.strName = child.strName;
        entry.dwAttributes = child.dwAttributes ? child.dwAttributes : PLAT_ATTR_NORMAL;
        entry.nSize = child.strData.size();
        pEntries->push_back(entry);
    }
    return true;
}

bool CMemVolFiles::CreateFolder(const std::wstring& strPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Find(strPath)) {
        PlatSetLastError(PLAT_ERR_ALREADY_EXISTS);
        return false;
    }
    if (CutHits())
        return false;
    return Insert(strPath, PLAT_ATTR_DIRECTORY) != nullptr;
}

bool CMemVolFiles::DeleteFile(const std::wstring& strPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* p = Find(strPath);
    if (!p || (p->dwAttributes & PLAT_ATTR_DIRECTORY)) {
        PlatSetLastError(p ? PLAT_ERR_ACCESS_DENIED : PLAT_ERR_FILE_NOT_FOUND);
        return false;
    }
    if ((p->dwAttributes & PLAT_ATTR_READONLY) || (!m_strFailDelete.empty() && Key(p->strName) == m_strFailDelete)) {
        PlatSetLastError(PLAT_ERR_ACCESS_DENIED);
        return false;
    }
    if (CutHits())
        return false;
    Unlink(Key(strPath));
    return true;
}

bool CMemVolFiles::RenameFile(const std::wstring& strFrom, const std::wstring& strTo)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* p = Find(strFrom);
    if (!p || (p->dwAttributes & PLAT_ATTR_DIRECTORY)) {
        PlatSetLastError(p ? PLAT_ERR_ACCESS_DENIED : PLAT_ERR_FILE_NOT_FOUND);
        return false;
    }
    if (Find(strTo)) {
        PlatSetLastError(PLAT_ERR_ALREADY_EXISTS);
        return false;
    }
    if (CutHits())
        return false;
    const Node old = *p;
    Node* pNew = Insert(strTo, old.dwAttributes);
    if (!pNew)
        return false;
    pNew->strData = old.strData;
    Unlink(Key(strFrom));
    return true;
}

bool CMemVolFiles::RenameOver(const std::wstring& strFrom, const std::wstring& strTo)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* p = Find(strFrom);
    if (!p || (p->dwAttributes & PLAT_ATTR_DIRECTORY)) {
        PlatSetLastError(p ? PLAT_ERR_ACCESS_DENIED : PLAT_ERR_FILE_NOT_FOUND);
        return false;
    }
    Node* pTo = Find(strTo);
    if (pTo && (pTo->dwAttributes & (PLAT_ATTR_DIRECTORY | PLAT_ATTR_READONLY))) {
        PlatSetLastError(PLAT_ERR_ACCESS_DENIED);
        return false;
    }
    if (Key(strFrom) == Key(strTo))
        return true;
    if (CutHits())
        return false;
    const Node old = *p;
    if (!pTo && !(pTo = Insert(strTo, old.dwAttributes)))
        return false;
    pTo->dwAttributes = old.dwAttributes;
    pTo->strData = old.strData;
    Unlink(Key(strFrom));
    return true;
}

bool CMemVolFiles::RemoveFolder(const std::wstring& strPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Node* p = Find(strPath);
    if (!p || !(p->dwAttributes & PLAT_ATTR_DIRECTORY)) {
        PlatSetLastError(PLAT_ERR_PATH_NOT_FOUND);
        return false;
    }
    if (!p->vecChildren.empty()) {
        PlatSetLastError(PLAT_ERR_DIR_NOT_EMPTY);
        return false;
    }
    if (CutHits())
        return false;
    Unlink(Key(strPath));
    return true;
}
