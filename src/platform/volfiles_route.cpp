#include "platform/volfiles_route.h"

#include <atomic>

#include "platform/sysinfo.h"

namespace {

std::atomic<IPlatVolumeInterposer*> g_pRouteInterposer{nullptr};

constexpr DWORD kErrRouteInvalidHandle = 6;

wchar_t RouteFold(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool RouteUnder(const std::wstring& strPath, const std::wstring& strRoot)
{
    if (strPath.size() < strRoot.size())
        return false;
    for (size_t i = 0; i < strRoot.size(); ++i)
        if (RouteFold(strPath[i]) != RouteFold(strRoot[i]))
            return false;
    return strPath.size() == strRoot.size() || strPath[strRoot.size()] == L'\\';
}

} // namespace

CRoutedVolFiles::~CRoutedVolFiles()
{
    for (auto& [h, p] : m_mapOpen) {
        p->pFiles->Close(p->hInner);
        delete p;
    }
    for (auto& [pInterposer, pEntered] : m_vecEntered)
        pInterposer->Leave(pEntered);
}

IPlatVolumeInterposer* PlatSetVolumeInterposer(IPlatVolumeInterposer* pInterposer)
{
    return g_pRouteInterposer.exchange(pInterposer);
}

void CRoutedVolFiles::AddVolume(const std::wstring& strRoot, IPlatVolFiles* pFiles)
{
    if (IPlatVolumeInterposer* pInterposer = g_pRouteInterposer.load()) {
        if (IPlatVolFiles* pEntered = pInterposer->Enter(strRoot, pFiles)) {
            m_vecEntered.emplace_back(pInterposer, pEntered);
            pFiles = pEntered;
        }
    }
    m_vecVolumes.emplace_back(strRoot, pFiles);
}

IPlatVolFiles* CRoutedVolFiles::Route(const std::wstring& strPath) const
{
    for (const auto& [strRoot, pFiles] : m_vecVolumes)
        if (RouteUnder(strPath, strRoot))
            return pFiles;
    return m_pOthers;
}

PlatVolFile CRoutedVolFiles::Wrap(IPlatVolFiles* pFiles, PlatVolFile hInner)
{
    if (!hInner)
        return nullptr;
    Routed* p = new Routed{pFiles, hInner};
    m_mapOpen[p] = p;
    return p;
}

CRoutedVolFiles::Routed* CRoutedVolFiles::Find(PlatVolFile hFile)
{
    auto it = m_mapOpen.find(hFile);
    if (it == m_mapOpen.end()) {
        PlatSetLastError(kErrRouteInvalidHandle);
        return nullptr;
    }
    return it->second;
}

PlatVolFile CRoutedVolFiles::OpenRead(const std::wstring& strPath)
{
    IPlatVolFiles* pFiles = Route(strPath);
    return Wrap(pFiles, pFiles->OpenRead(strPath));
}

PlatVolFile CRoutedVolFiles::OpenWrite(const std::wstring& strPath)
{
    IPlatVolFiles* pFiles = Route(strPath);
    return Wrap(pFiles, pFiles->OpenWrite(strPath));
}

bool CRoutedVolFiles::GetSize(PlatVolFile hFile, uint64_t* pSize)
{
    Routed* p = Find(hFile);
    return p && p->pFiles->GetSize(p->hInner, pSize);
}

bool CRoutedVolFiles::ReadAt(PlatVolFile hFile, uint64_t nOffset, void* pBuf, DWORD nBytes, DWORD* pDone)
{
    Routed* p = Find(hFile);
    return p && p->pFiles->ReadAt(p->hInner, nOffset, pBuf, nBytes, pDone);
}

bool CRoutedVolFiles::WriteAt(PlatVolFile hFile, uint64_t nOffset, const void* pBuf, DWORD nBytes, DWORD* pDone)
{
    Routed* p = Find(hFile);
    return p && p->pFiles->WriteAt(p->hInner, nOffset, pBuf, nBytes, pDone);
}

bool CRoutedVolFiles::Flush(PlatVolFile hFile)
{
    Routed* p = Find(hFile);
    return p && p->pFiles->Flush(p->hInner);
}

void CRoutedVolFiles::Close(PlatVolFile hFile)
{
    Routed* p = Find(hFile);
    if (!p)
        return;
    p->pFiles->Close(p->hInner);
    m_mapOpen.erase(hFile);
    delete p;
}

bool CRoutedVolFiles::GetAttributes(const std::wstring& strPath, DWORD* pAttributes)
{
    return Route(strPath)->GetAttributes(strPath, pAttributes);
}

bool CRoutedVolFiles::SetAttributes(const std::wstring& strPath, DWORD dwAttributes)
{
    return Route(strPath)->SetAttributes(strPath, dwAttributes);
}

bool CRoutedVolFiles::List(const std::wstring& strFolder, std::vector<PlatDirEntry>* pEntries)
{
    return Route(strFolder)->List(strFolder, pEntries);
}

bool CRoutedVolFiles::CreateFolder(const std::wstring& strPath)
{
    return Route(strPath)->CreateFolder(strPath);
}

bool CRoutedVolFiles::DeleteFile(const std::wstring& strPath)
{
    return Route(strPath)->DeleteFile(strPath);
}

bool CRoutedVolFiles::GrantAdministrators(const std::wstring& strPath, std::vector<uint8_t>* pSaved)
{
    return Route(strPath)->GrantAdministrators(strPath, pSaved);
}

bool CRoutedVolFiles::RestoreSecurity(const std::wstring& strPath, const std::vector<uint8_t>& saved)
{
    return Route(strPath)->RestoreSecurity(strPath, saved);
}

bool CRoutedVolFiles::RemoveFolder(const std::wstring& strPath)
{
    return Route(strPath)->RemoveFolder(strPath);
}

bool CRoutedVolFiles::RenameFile(const std::wstring& strFrom, const std::wstring& strTo)
{
    IPlatVolFiles* pFiles = Route(strFrom);
    if (Route(strTo) != pFiles) {
        // A file does not leave its volume by a new name.
        PlatSetLastError(PLAT_ERR_NOT_SAME_DEVICE);
        return false;
    }
    return pFiles->RenameFile(strFrom, strTo);
}

bool CRoutedVolFiles::RenameOver(const std::wstring& strFrom, const std::wstring& strTo)
{
    IPlatVolFiles* pFiles = Route(strFrom);
    if (Route(strTo) != pFiles) {
        PlatSetLastError(PLAT_ERR_NOT_SAME_DEVICE);
        return false;
    }
    return pFiles->RenameOver(strFrom, strTo);
}
