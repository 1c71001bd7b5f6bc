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

    // Reads the partitions of every disk not read yet, several disks side
    // by side (a scan waits on its disks, and they answer reads at once).
    // The load notices reach the callback on the calling thread, in the
    // order a walk reading one disk after another gives them. A walk
    // afterwards sees what such a walk would have seen.
    void ReadPartitionsSideBySide();

private:
    void DeleteDisks();
    IDisk* EnsurePartMgr(IDisk* pDisk);

    std::vector<IDisk*> m_vecDisks;
    // Disks whose partitions could not be read side by side and that no
    // walk has reached since: the first walk to reach one ends there, as it
    // would have had it read the disk itself.
    std::vector<IDisk*> m_vecUnreadUnwalked;
    int32_t m_nPos = 0;
    uint32_t m_nUsedLetters = 0;
    LoadCallback m_pfnCallback = nullptr;
    void* m_pCallbackData = nullptr;
};
