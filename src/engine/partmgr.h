// CPartMgr: the partitions and unallocated regions of one disk.
#pragma once

#include <vector>

#include "engine.h"

class CPartMgr : public IPartMgr {
public:
    CPartMgr() = default;
    ~CPartMgr() override;
    CPartMgr(const CPartMgr&) = delete;
    CPartMgr& operator=(const CPartMgr&) = delete;

    IPartMgr* Clone(IDisk* pNewDisk) override;
    void DeleteAllParts() override;
    int InitPartManager(IDisk* pDisk) override;
    IPart* GetFirstPart() override;
    IPart* GetNextPart() override;
    IDisk* GetDisk() override { return m_pDisk; }
    uint32_t GetPartCount() override { return static_cast<uint32_t>(m_vecParts.size()); }
    void SetCallback(LoadCallback pfnCallback, void* pData) override;
    int UpdateDiskProperties() override;

private:
    void SortByStart();

    IDisk* m_pDisk = nullptr;
    std::vector<IPart*> m_vecParts;
    int32_t m_nPos = 0;
    LoadCallback m_pfnCallback = nullptr;
    void* m_pCallbackData = nullptr;
};
