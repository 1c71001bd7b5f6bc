// CPartMgr: the partitions and unallocated regions of one disk, built from
// its tables and kept in disk order while pending operations change it.
#pragma once

#include <vector>

#include "engine/core/engine.h"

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
    int AddPart(const NewPartParam* pParam, IPart** ppPart) override;
    int DeletePart(int64_t nStartSector) override;
    int UpdatePartTable(int nFlag = 0, IPart* pTemplate = nullptr) override;
    int UpdatePartTableFirst(int64_t nStartSector) override;
    int UpdatePartTable2() override;
    int IsPartOverlap(int64_t nStartSector, int64_t nSectors) override;
    int FindTableOverlap(int64_t* pAmount) override;
    int CorrectPartOverlap() override;
    void RefreshUnallocated(int bNoReserve) override;
    uint32_t GetPartCount() override { return static_cast<uint32_t>(m_vecParts.size()); }
    void SortTableEntries() override;
    void SetCallback(LoadCallback pfnCallback, void* pData) override;
    int UpdateDiskProperties() override;

    // Rewrites the sector count of one on-disk entry: the entry of the
    // primary partition starting at nPrimaryStart in the MBR, or the logical
    // entry of the extended boot record at nTableSector. 1 when rewritten.
    // Composes and writes the GPT of the disk: both headers, both entry
    // arrays and the protective MBR.
    int UpdateGptPartTable();

    static int _CorrectPartOverlap(IDisk* pDisk, int64_t nTableSector, int64_t nNewCount, int64_t nPrimaryStart,
                                   int bPrimary);

private:
    void SortByStart();
    void RenumberTableEntries();
    // Reads the drive letter, reports the partition to the load callback,
    // clamps its entry to the disk and appends it. The part is handed back
    // (null when the entry was left out); *pInitResult receives InitPart's result.
    IPart* AppendFromTable(PartInfo* pInfo, int* pInitResult);
    int BuildFromGpt();
    int BuildWholeDisk();  // 1 when the disk holds a whole-disk volume
    int BuildFromMbr();
    // The typed entries in list order, after the primary/logical count check
    // of the MBR writers; false (logged) when the layout cannot be an MBR.
    bool CollectMbrEntries(std::vector<IPart*>* pEntries);
    // The MBR layout writer (classic drive layout) and the GPT one.
    int WriteMbrLayout();
    int WriteGptLayout(IPart* pTemplate);
    // Before every table write: what was written to the disk before it (a
    // copied or moved volume the table is about to name) is on the disk
    // first. False (logged) when the disk cannot be flushed: the table is
    // then not written.
    bool FlushBeforeTable();

    IDisk* m_pDisk = nullptr;
    std::vector<IPart*> m_vecParts;
    int32_t m_nPos = 0;
    int32_t m_nReported = 0;  // partitions reported to the load callback
    LoadCallback m_pfnCallback = nullptr;
    void* m_pCallbackData = nullptr;
};
