// CPart: one partition or unallocated region of a disk in one snapshot.
#pragma once

#include "engine/core/engine.h"

// All values that describe the partition sit in one PartInfo, so cloning or replacing them is a
// single assignment. Most setters change one field and nothing else; whoever moves or converts a
// partition must keep the related fields in step.
class CPart final : public IPart {
public:
    CPart();
    ~CPart() override = default;
    CPart(const CPart&) = delete;
    CPart& operator=(const CPart&) = delete;

    IPart* Clone(IPartMgr* pNewMgr) override;
    int InitPart(IPartMgr* pOwner, int64_t nStartSector) override;
    // Points at the live data, so changes made through it bypass the adjustments in SetHidden,
    // SetPrimary and SetLabel.
    PartInfo* GetPartInfo() override { return &m_info; }
    void SetPartInfo(const PartInfo* pInfo) override;
    IPartMgr* GetPartManager() override { return m_pOwner; }
    IDisk* GetDisk() override { return m_pDisk; }
    int64_t GetStartSector() override { return m_info.nStartSector; }
    int64_t GetTotalSector() override { return m_info.nTotalSector; }
    int32_t GetFileSystem() override { return m_info.nFileSystem; }
    wchar_t GetDirveLetter() override;
    wchar_t* GetLabel() override { return m_info.szLabel; }
    uint16_t GetClusterSectors() override { return m_info.nClusterSectors; }
    int64_t GetUsedSector() override { return m_info.nUsedSector; }
    int64_t GetRelativeSector() override { return m_info.nRelativeSector; }
    uint8_t GetSystemId() override { return m_info.nSystemId; }
    uint8_t GetTableIndex() override { return m_info.nTableIndex; }
    // The length the MBR writers put into the table; GetTotalSector is a separate value, and
    // setting one leaves the other alone.
    int64_t GetEntryTotalSector() override { return m_info.nEntryTotalSector; }
    int64_t GetMbrStartSector() override;
    int32_t GetIndex() override { return m_info.nIndex; }
    int64_t GetOldStartSector() override { return m_info.nOldStartSector; }
    uint64_t GetSerialNumber() override { return m_info.nSerialNumber; }
    GptEntry* GetGptEntry() override { return &m_info.gpt; }
    PartInfo* SaveOriginalInfo() override;
    int IsPrimary() override { return m_info.bPrimary; }
    int IsSystem() override { return m_info.bSystem; }
    int IsBoot() override { return m_info.bBoot; }
    int IsHidden() override { return m_info.bHidden; }
    int IsActive() override { return m_info.bActive; }
    int IsEstimated() override { return m_info.bEstimated; }
    int IsBitLocker() override { return m_info.bBitLocker; }
    int IsMergeTarget() override { return m_info.bMergeTarget; }
    // The relative sector stays as it was. Moving a logical from 2063 to 3063 with relative sector
    // 63 therefore moves its boot record from 2000 to 3000. A primary needs SetRelativeSector as
    // well, because the MBR writers store that value as its address.
    void SetStartSector(int64_t nSector) override { m_info.nStartSector = nSector; }
    void SetTotalSector(int64_t nSectors) override { m_info.nTotalSector = nSectors; }
    void SetFileSystem(int32_t nFileSystem) override { m_info.nFileSystem = nFileSystem; }
    void SetDriveLetter(wchar_t chLetter) override;
    void SetLabel(const wchar_t* pszLabel) override;
    void SetClusterSectors(uint16_t nSectors) override { m_info.nClusterSectors = nSectors; }
    void SetUsedSector(int64_t nSectors) override { m_info.nUsedSector = nSectors; }
    void SetRelativeSector(int64_t nSector) override { m_info.nRelativeSector = nSector; }
    // Type 0 makes the MBR writers treat the region as free space and leave it out. The hidden
    // flag is not updated from the type.
    void SetSystemId(uint8_t nType) override { m_info.nSystemId = nType; }
    void SetTableIndex(uint8_t nIndex) override { m_info.nTableIndex = nIndex; }
    void SetEntryTotalSector(int64_t nSectors) override { m_info.nEntryTotalSector = nSectors; }
    void SetIndex(int32_t nIndex) override { m_info.nIndex = nIndex; }
    void SetOldStartSector(int64_t nSector) override { m_info.nOldStartSector = nSector; }
    void SetSerialNumber(uint64_t nSerial) override { m_info.nSerialNumber = nSerial; }
    // Overwrites the relative sector. When making a primary, set the start sector first, since it
    // is copied from there.
    void SetPrimary(int bPrimary) override;
    void SetSystem(int bSystem) override { m_info.bSystem = bSystem; }
    void SetBoot(int bBoot) override { m_info.bBoot = bBoot; }
    void SetHidden(int bHidden) override;
    // The MBR writers use this flag for primaries only; a logical is written as not active.
    void SetActiveFlag(int bActive) override { m_info.bActive = bActive; }
    void SetEstimated(int bEstimated) override { m_info.bEstimated = bEstimated; }
    void SetBitLocker(int bBitLocker) override { m_info.bBitLocker = bBitLocker; }
    void SetMergeTarget(int bMergeTarget) override { m_info.bMergeTarget = bMergeTarget; }
    void SetGptAttrChanged(int bChanged) override { m_info.bGptAttrChanged = bChanged; }
    int IsGptAttrChanged() override { return m_info.bGptAttrChanged; }
    int IsCopyTarget() override { return m_info.bCopyTarget; }
    void SetCopyTarget(int bCopyTarget) override { m_info.bCopyTarget = bCopyTarget; }
    void SetGptEntry(const GptEntry* pEntry) override;
    void SetSystemEx(int bSystem) override { m_bSystemEx = bSystem; }
    void SetBootEx(int bBoot) override { m_bBootEx = bBoot; }
    void SetActiveEx(int bActive) override { m_bActiveEx = bActive; }
    int IsActiveEx() override { return m_bActiveEx; }
    int IsSystemEx() override { return m_bSystemEx; }
    int IsBootEx() override { return m_bBootEx; }
    // Kept apart from the 16-bit cluster size: neither setter updates the other field.
    void SetClusterSectors32(uint32_t nSectors) override { m_info.nClusterSectors32 = nSectors; }
    uint32_t GetClusterSectors32() override { return m_info.nClusterSectors32; }

private:
    // Back pointers that this class does not delete. Clone takes the disk from the new manager,
    // and leaves it null when there is no manager.
    IPartMgr* m_pOwner;
    IDisk* m_pDisk;
    PartInfo m_info;
    // Holds the state at the last SaveOriginalInfo call, each call replacing the one before; all
    // zero until then.
    PartInfo m_saved;
    // These three lie outside PartInfo, so Clone, SetPartInfo and SaveOriginalInfo do not carry
    // them.
    int32_t m_bSystemEx;  // after a pending copy has run
    int32_t m_bBootEx;
    int32_t m_bActiveEx;
};
