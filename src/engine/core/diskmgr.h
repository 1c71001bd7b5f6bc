// CDiskMgr: one layout snapshot, its disks in disk-index order and the drive
// letters in use.
#pragma once

#include <vector>

#include "engine/core/engine.h"

class CDiskMgr : public IDiskMgr {
public:
    CDiskMgr() = default;
    ~CDiskMgr() override;
    CDiskMgr(const CDiskMgr&) = delete;
    CDiskMgr& operator=(const CDiskMgr&) = delete;

    IDiskMgr* Clone() override;
    int InitDiskManager() override;
    IDisk* GetFirstDisk() override;
    IDisk* GetNextDisk() override;
    IPartMgr* GetDiskPartMgr(IDisk* pDisk) override;
    IDisk* GetDisk(int32_t nDiskIndex) override;
    uint32_t GetUsedLetters() override { return m_nUsedLetters; }
    void SetUsedLetters(uint32_t nMask) override { m_nUsedLetters = nMask; }
    void SetLetterFree(wchar_t chLetter, int bRelease) override;
    wchar_t GetFreeLetter() override;
    uint32_t GetDiskCount() override { return static_cast<uint32_t>(m_vecDisks.size()); }
    void SetCallback(LoadCallback pfnCallback, void* pData) override;

private:
    void DeleteDisks();
    IDisk* EnsurePartMgr(IDisk* pDisk);

    std::vector<IDisk*> m_vecDisks;
    int32_t m_nPos = 0;
    uint32_t m_nUsedLetters = 0;
    LoadCallback m_pfnCallback = nullptr;
    void* m_pCallbackData = nullptr;
};
