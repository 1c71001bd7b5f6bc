// CDisk: one physical disk of a layout snapshot, with its own raw handle.
#pragma once

#include <memory>
#include <string>

#include "engine/core/engine.h"

// Holds what the system reports about a disk, so the inline getters answer from fields without
// touching the device. InitDisk fills them and has to run first: it opens the handle, then takes
// the geometry, whose sector size dimensions the buffers for the later reads of sector 0. The
// setters change only the fields; WriteSector alone alters the disk's contents. Clone copies the
// fields instead of querying again.
class CDisk : public IDisk {
public:
    CDisk();
    ~CDisk() override;
    CDisk(const CDisk&) = delete;
    CDisk& operator=(const CDisk&) = delete;

    IDisk* Clone() override;
    int InitDisk(int32_t nDiskIndex) override;
    int ReadSector(void* pBuf, int64_t nSector, int32_t nCount) override;
    int WriteSector(const void* pBuf, int64_t nSector, int32_t nCount) override;
    // Sector 0 is read only to prove the disk still answers; the value returned is the cached one,
    // or 0 when the read fails.
    uint32_t GetDiskSignature() override;
    // With 4096-byte sectors and 63 a track, the track becomes 8 sectors (32256 / 4096 rounded up)
    // and 1000 cylinders become 7875. On failure *pNotFixed is left unset.
    int GetGeometry(int64_t* pCylinders, uint32_t* pTracksPerCylinder, uint32_t* pSectorsPerTrack, int32_t* pNotFixed,
                    uint32_t* pBytesPerSector = nullptr) override;
    int64_t GetTotalSector() override { return m_nTotalSector; }
    int GetProductName(wchar_t* pszName, uint32_t nSize) override;
    int GetBusTypeName(wchar_t* pszName) override;
    int32_t GetDiskIndex() override { return m_nDiskIndex; }
    int IsDynamic() override { return m_bDynamic; }
    int IsGpt() override { return m_bGpt; }
    int IsSystemDisk() override { return m_bSystemDisk; }
    void SetPartMgr(IPartMgr* pPartMgr) override { m_pPartMgr = pPartMgr; }
    IPartMgr* GetPartMgr() override { return m_pPartMgr; }
    HANDLE GetHandle() override { return m_hDisk; }
    // Takes the count from the first link-type entry in sector 0; 0 means none was found or the
    // read failed.
    uint32_t GetExtendPartTotalSector() override;
    void CloseDisk() override;
    int64_t GetCylinders() override { return m_nCylinders; }
    uint32_t GetSectorsPerTrack() override { return m_nSectorsPerTrack; }
    uint32_t GetTracksPerCylinder() override { return m_nTracksPerCylinder; }
    uint32_t GetBytesPerSector() override { return m_nBytesPerSector; }
    int IsOffline() override { return m_bOffline; }
    int IsReadOnly() override { return m_bReadOnly; }
    int GetExtraFlag() override { return m_bExtra; }
    void SetDiskSignature(uint32_t nSignature) override { m_nSignature = nSignature; }
    int IsRemovable() override { return m_bRemovable; }
    void SetGpt(int bGpt) override { m_bGpt = bGpt; }
    int HasPartitionTable() override { return m_bPartitionTable; }
    int HasBootSignature() override { return m_bBootSignature; }
    void SetBootSignature(int bSignature) override { m_bBootSignature = bSignature; }
    void SetTotalSector(int64_t nTotal) override { m_nTotalSector = nTotal; }
    int IsStorageSpaces() override { return m_bStorageSpaces; }
    int IsConverted() override { return m_bConverted; }
    void SetConverted(int bConverted) override { m_bConverted = bConverted; }
    const uint8_t* GetGptDiskGuid() override { return m_bGpt ? m_gptDiskGuid : nullptr; }
    // May run InitDisk, resetting the other fields, if no handle is open. After CloseDisk the
    // index is -1, so that fails and an uncached serial gives null.
    const wchar_t* GetSerialNumber() override;
    const wchar_t* GetLayoutFault() override { return m_strLayoutFault.c_str(); }
    int LayoutMayHoldParts() override { return m_bFaultMayHoldParts; }
    void SetLayoutFault(const std::wstring& strFault, int bMayHoldParts) override
    {
        m_strLayoutFault = strFault;
        m_bFaultMayHoldParts = bMayHoldParts;
    }

private:
    int IsGptDisk();
    int IsDynDisk(IGptPartTable* pGpt);
    int _IsOfflineDisk();
    int _IsReadOnlyDisk();
    int QuerySystemDisk();
    static int QueryStorageSpaces(IGptPartTable* pGpt);
    void _GetGPTDiskGUID();
    // A first partition starting at offset 0 means the volume fills the disk and there is no
    // table.
    int HasWholeDiskPartitionTable();
    void CloseHandleIfOpen();

    HANDLE m_hDisk;
    int32_t m_nDiskIndex;
    IPartMgr* m_pPartMgr;
    // The larger of the byte length in sectors, rounded up, and cylinders × tracks × sectors.
    int64_t m_nTotalSector;
    int64_t m_nCylinders;
    uint32_t m_nTracksPerCylinder;
    uint32_t m_nSectorsPerTrack;
    uint32_t m_nBytesPerSector;
    int32_t m_bDynamic;
    int32_t m_bGpt;
    uint32_t m_nSignature;
    int32_t m_bOffline;
    int32_t m_bReadOnly = 0;
    int32_t m_bExtra;
    int32_t m_bRemovable;
    int32_t m_bPartitionTable;
    int32_t m_bSystemDisk;
    int32_t m_bBootSignature;
    int32_t m_bStorageSpaces;
    int32_t m_bConverted;
    uint8_t m_gptDiskGuid[16];
    std::unique_ptr<std::wstring> m_pSerialNumber;  // built on first request
    std::wstring m_strLayoutFault;
    int32_t m_bFaultMayHoldParts = 0;
};
