// CManager: the list of layout snapshots.
#pragma once

#include <vector>

#include "engine/core/engine.h"

class CManager : public IManager {
public:
    CManager() = default;
    ~CManager() override;
    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;

    int InitManager() override;
    void Clear() override;
    IDiskMgr* GetLast() override;
    IDiskMgr* GetFirst() override;
    IDiskMgr* GetNext() override;
    uint32_t GetCount() override { return static_cast<uint32_t>(m_vecSnapshots.size()); }
    void Add(IDiskMgr* pDiskMgr) override;
    void RemoveLast() override;
    IDiskMgr* GetPrevious(IDiskMgr* pDiskMgr) override;
    void SetCallback(LoadCallback pfnCallback, void* pData) override;

private:
    // Where a freshly read layout is reported and where the tag file that
    // marks the system and boot partitions is kept in step with the layouts.
    void LogLayoutSummaries(IDiskMgr* pDiskMgr);
    void ReadTagFile(IDiskMgr* pDiskMgr);
    void WriteTagFile(IDiskMgr* pDiskMgr);

    std::vector<IDiskMgr*> m_vecSnapshots;
    uint32_t m_nPos = 0;
    LoadCallback m_pfnCallback = nullptr;
    void* m_pCallbackData = nullptr;
};
