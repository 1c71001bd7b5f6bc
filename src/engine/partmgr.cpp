#include "partmgr.h"

#include <algorithm>
#include <cwchar>

#include "logfile.h"
#include "platform/device.h"

CPartMgr::~CPartMgr()
{
    DeleteAllParts();
}

IPartMgr* CPartMgr::Clone(IDisk* pNewDisk)
{
    auto* pClone = new CPartMgr;
    pClone->m_pDisk = pNewDisk;
    pClone->m_pfnCallback = m_pfnCallback;
    pClone->m_pCallbackData = m_pCallbackData;
    pClone->m_vecParts.reserve(m_vecParts.size());
    for (IPart* pPart : m_vecParts)
        pClone->m_vecParts.push_back(pPart->Clone(pClone));
    return pClone;
}

void CPartMgr::DeleteAllParts()
{
    for (IPart* pPart : m_vecParts)
        delete pPart;
    m_vecParts.clear();
    m_nPos = 0;
}

int CPartMgr::InitPartManager(IDisk* pDisk)
{
    m_pDisk = pDisk;
    return 1;
}

void CPartMgr::SortByStart()
{
    std::stable_sort(m_vecParts.begin(), m_vecParts.end(),
                     [](IPart* a, IPart* b) { return a->GetStartSector() < b->GetStartSector(); });
}

IPart* CPartMgr::GetFirstPart()
{
    SortByStart();
    m_nPos = 1;
    return m_vecParts.empty() ? nullptr : m_vecParts[0];
}

IPart* CPartMgr::GetNextPart()
{
    if (m_nPos < 0 || static_cast<size_t>(m_nPos) >= m_vecParts.size())
        return nullptr;
    return m_vecParts[static_cast<size_t>(m_nPos++)];
}

void CPartMgr::SetCallback(LoadCallback pfnCallback, void* pData)
{
    m_pfnCallback = pfnCallback;
    m_pCallbackData = pData;
}

int CPartMgr::UpdateDiskProperties()
{
    if (!m_pDisk) {
        GetObjectLog()->Write("%s: Invalid disk obj.", ZX_LOC);
        return 0;
    }
    wchar_t szName[40];
    std::swprintf(szName, 40, L"\\\\.\\PhysicalDrive%d", m_pDisk->GetDiskIndex());
    HANDLE h = PlatCreateFile(szName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        GetObjectLog()->Write("%s: Open harddisk failed.", ZX_LOC);
        return 0;
    }
    DWORD dwReturned = 0;
    BOOL bOk = PlatDeviceIoControl(h, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &dwReturned);
    PlatCloseHandle(h);
    if (!bOk) {
        GetObjectLog()->Write("%s: Update disk properties failed.", ZX_LOC);
        return 0;
    }
    return 1;
}
