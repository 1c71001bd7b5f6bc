// The engine's object model: a manager of layout snapshots, each snapshot a
// disk set, each disk with its partition manager and partitions. Callers see
// only these interfaces; objects come from the factories below (a new object
// per call, deleted through its virtual destructor) or from the accessors
// (one object per process). Virtual operations are declared in the order in
// which callers across the program rely on them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/report/sizetext.h"
#include "engine/table/tables.h"
#include "ondisk/gptformat.h"
#include "ondisk/mbrformat.h"
#include "platform/win.h"

// File-system code of a partition, 32-bit in every record.
enum FsTypeCode : int32_t {
    FSys_Fat32 = 0,
    FSys_Ntfs = 1,
    FSys_Fat12 = 2,
    FSys_Fat16 = 3,
    FSys_ExFat = 4,
    FSys_Unformatted = 5,
    FSys_Ext2 = 6,
    FSys_Ext3 = 7,
    FSys_Ext4 = 8,
    FSys_ReFS = 9,
    FSys_Other = 10,
    FSys_UnAlloc = 11,
    FSys_Unknown = 12,  // not recognised (also the working value during recognition)
};

// Handed to the load callback once for every partition read from a disk. It
// lives on the caller's stack for the duration of the call only.
struct LoadNotice {
    void* pData;           // the callback data given with SetCallback
    int32_t nPartNumber;   // partitions reported so far on this disk, from 0
    int32_t nDiskIndex;    // the disk being read
    wchar_t chLetter;      // the partition's drive letter, '*' when it has none
};
typedef void (*LoadCallback)(LoadNotice* pNotice);

class IDisk;
class IDiskMgr;
class IPartMgr;

// The description record of one partition or unallocated region: what the
// part object hands out and takes whole. Fields keep the record's order;
// the compiler's natural alignment applies (nothing reads the record as bytes).
struct PartInfo {
    int64_t nStartSector;
    int64_t nTotalSector;      // file-system size, else the entry's size
    int32_t bPrimary;          // primary MBR entry or GPT entry; 0 for a logical partition
    int32_t bHidden;
    int32_t bActive;
    wchar_t chLetter;          // '*' when none
    wchar_t szLabel[64];       // zero-terminated
    int32_t nFileSystem;       // FsTypeCode
    uint16_t nClusterSectors;
    uint32_t nClusterSectors32; // exFAT clusters beyond 16 bits
    int64_t nUsedSector;
    int64_t nRelativeSector;   // the entry's start value: the LBA, or the distance from a logical's EBR
    uint8_t nSystemId;         // MBR type byte; 0 marks an unallocated region
    int32_t bSystem;
    int32_t bBoot;
    uint8_t nTableIndex;
    int64_t nEntryTotalSector; // sectors the table entry claims, at most to the disk's end
    int32_t bBitLocker;
    int32_t bEstimated;        // recognition reads nothing from the disk
    int32_t nIndex;            // position in the partition manager's list
    int32_t bMergeTarget;
    int32_t bCopyTarget;
    int32_t bGptAttrChanged;
    int64_t nOldStartSector;
    uint64_t nSerialNumber;
    GptEntry gpt;              // zero on MBR disks
};

// One partition to insert with IPartMgr::AddPart.
struct NewPartParam {
    int64_t nStartSector;
    int64_t nSectors;
    wchar_t chLetter;          // 0 or '*' for none
    int32_t bPrimary;
    int32_t bHidden;
    int32_t bActive;
    wchar_t szLabel[64];       // zero-terminated when shorter
    int32_t nFileSystem;       // FsTypeCode
    uint16_t nClusterSectors;  // 0: the engine's default
    uint32_t nClusterSectors32; // exFAT only
    uint8_t nSystemId;         // used only for file-system codes above 8
};

// One partition or unallocated region of a disk.
class IPart {
public:
    virtual ~IPart() = default;
    virtual IPart* Clone(IPartMgr* pNewMgr) = 0;
    // Recognises the file system of the part that starts at nStartSector.
    virtual int InitPart(IPartMgr* pOwner, int64_t nStartSector) = 0;
    // The live record: changes through it change the part.
    virtual PartInfo* GetPartInfo() = 0;
    virtual void SetPartInfo(const PartInfo* pInfo) = 0;
    virtual IPartMgr* GetPartManager() = 0;
    virtual IDisk* GetDisk() = 0;
    virtual int64_t GetStartSector() = 0;
    virtual int64_t GetTotalSector() = 0;
    virtual int32_t GetFileSystem() = 0;
    virtual wchar_t GetDirveLetter() = 0;
    virtual wchar_t* GetLabel() = 0;
    virtual uint16_t GetClusterSectors() = 0;
    virtual int64_t GetUsedSector() = 0;
    virtual int64_t GetRelativeSector() = 0;
    virtual uint8_t GetSystemId() = 0;
    virtual uint8_t GetTableIndex() = 0;
    virtual int64_t GetEntryTotalSector() = 0;
    virtual int64_t GetMbrStartSector() = 0;
    virtual int32_t GetIndex() = 0;
    virtual int64_t GetOldStartSector() = 0;
    virtual uint64_t GetSerialNumber() = 0;
    virtual GptEntry* GetGptEntry() = 0;
    virtual PartInfo* SaveOriginalInfo() = 0;
    virtual int IsPrimary() = 0;
    virtual int IsSystem() = 0;
    virtual int IsBoot() = 0;
    virtual int IsHidden() = 0;
    virtual int IsActive() = 0;
    virtual int IsEstimated() = 0;
    virtual int IsBitLocker() = 0;
    virtual int IsMergeTarget() = 0;
    virtual void SetStartSector(int64_t nSector) = 0;
    virtual void SetTotalSector(int64_t nSectors) = 0;
    virtual void SetFileSystem(int32_t nFileSystem) = 0;
    virtual void SetDriveLetter(wchar_t chLetter) = 0;
    virtual void SetLabel(const wchar_t* pszLabel) = 0;
    virtual void SetClusterSectors(uint16_t nSectors) = 0;
    virtual void SetUsedSector(int64_t nSectors) = 0;
    virtual void SetRelativeSector(int64_t nSector) = 0;
    virtual void SetSystemId(uint8_t nType) = 0;
    virtual void SetTableIndex(uint8_t nIndex) = 0;
    virtual void SetEntryTotalSector(int64_t nSectors) = 0;
    virtual void SetIndex(int32_t nIndex) = 0;
    virtual void SetOldStartSector(int64_t nSector) = 0;
    virtual void SetSerialNumber(uint64_t nSerial) = 0;
    virtual void SetPrimary(int bPrimary) = 0;
    virtual void SetSystem(int bSystem) = 0;
    virtual void SetBoot(int bBoot) = 0;
    virtual void SetHidden(int bHidden) = 0;
    virtual void SetActiveFlag(int bActive) = 0;
    virtual void SetEstimated(int bEstimated) = 0;
    virtual void SetBitLocker(int bBitLocker) = 0;
    virtual void SetMergeTarget(int bMergeTarget) = 0;
    virtual void SetGptAttrChanged(int bChanged) = 0;
    virtual int IsGptAttrChanged() = 0;
    virtual int IsCopyTarget() = 0;
    virtual void SetCopyTarget(int bCopyTarget) = 0;
    virtual void SetGptEntry(const GptEntry* pEntry) = 0;
    virtual void SetSystemEx(int bSystem) = 0;
    virtual void SetBootEx(int bBoot) = 0;
    virtual void SetActiveEx(int bActive) = 0;
    virtual int IsActiveEx() = 0;
    virtual int IsSystemEx() = 0;
    virtual int IsBootEx() = 0;
    virtual void SetClusterSectors32(uint32_t nSectors) = 0;
    virtual uint32_t GetClusterSectors32() = 0;
};

// The partitions and unallocated regions of one disk, in disk order. The
// layout clone and fit for disk copies join this interface with the
// disk-copy planning.
class IPartMgr {
public:
    virtual ~IPartMgr() = default;
    virtual IPartMgr* Clone(IDisk* pNewDisk) = 0;
    virtual void DeleteAllParts() = 0;
    virtual int InitPartManager(IDisk* pDisk) = 0;
    virtual IPart* GetFirstPart() = 0;
    virtual IPart* GetNextPart() = 0;
    virtual IDisk* GetDisk() = 0;
    // Inserts a partition; *ppPart (when given) receives it, still owned here.
    virtual int AddPart(const NewPartParam* pParam, IPart** ppPart) = 0;
    virtual int DeletePart(int64_t nStartSector) = 0;
    // Writes the layout through the system's layout call. The flag has no
    // effect; the template part is used on GPT disks only.
    virtual int UpdatePartTable(int nFlag = 0, IPart* pTemplate = nullptr) = 0;
    virtual int UpdatePartTableFirst(int64_t nStartSector) = 0;
    // Writes the layout's sectors directly.
    virtual int UpdatePartTable2() = 0;
    virtual int IsPartOverlap(int64_t nStartSector, int64_t nSectors) = 0;
    virtual int FindTableOverlap(int64_t* pAmount) = 0;
    virtual int CorrectPartOverlap() = 0;
    virtual void RefreshUnallocated(int bNoReserve) = 0;
    virtual uint32_t GetPartCount() = 0;
    virtual void SortTableEntries() = 0;
    virtual void SetCallback(LoadCallback pfnCallback, void* pData) = 0;
    virtual int UpdateDiskProperties() = 0;
};

// One physical disk inside one layout snapshot.
class IDisk {
public:
    virtual ~IDisk() = default;
    virtual IDisk* Clone() = 0;
    virtual int InitDisk(int32_t nDiskIndex) = 0;
    virtual int ReadSector(void* pBuf, int64_t nSector, int32_t nCount) = 0;
    virtual int WriteSector(const void* pBuf, int64_t nSector, int32_t nCount) = 0;
    virtual uint32_t GetDiskSignature() = 0;
    // Drive geometry of the open disk. pNotFixed: 1 when the media is neither
    // fixed nor removable. pBytesPerSector may be null.
    virtual int GetGeometry(int64_t* pCylinders, uint32_t* pTracksPerCylinder, uint32_t* pSectorsPerTrack,
                            int32_t* pNotFixed, uint32_t* pBytesPerSector = nullptr) = 0;
    virtual int64_t GetTotalSector() = 0;
    // Vendor and product text into pszName, which holds nSize characters
    // (at most 1024 are used).
    virtual int GetProductName(wchar_t* pszName, uint32_t nSize) = 0;
    // Bus name ("USB", "ATA"...) into pszName, which holds at least 16 characters.
    virtual int GetBusTypeName(wchar_t* pszName) = 0;
    virtual int32_t GetDiskIndex() = 0;
    virtual int IsDynamic() = 0;
    virtual int IsGpt() = 0;
    virtual int IsSystemDisk() = 0;
    virtual void SetPartMgr(IPartMgr* pPartMgr) = 0;
    virtual IPartMgr* GetPartMgr() = 0;
    virtual HANDLE GetHandle() = 0;
    virtual uint32_t GetExtendPartTotalSector() = 0;
    virtual void CloseDisk() = 0;
    virtual int64_t GetCylinders() = 0;
    virtual uint32_t GetSectorsPerTrack() = 0;
    virtual uint32_t GetTracksPerCylinder() = 0;
    virtual uint32_t GetBytesPerSector() = 0;
    virtual int IsOffline() = 0;
    // The disk takes no writes (write-protected media, a read-only image):
    // its partitions are listed, and every operation that writes is refused.
    virtual int IsReadOnly() = 0;
    virtual int GetExtraFlag() = 0;
    virtual void SetDiskSignature(uint32_t nSignature) = 0;
    virtual int IsRemovable() = 0;
    virtual void SetGpt(int bGpt) = 0;
    virtual int HasPartitionTable() = 0;
    virtual int HasBootSignature() = 0;
    virtual void SetBootSignature(int bSignature) = 0;
    virtual void SetTotalSector(int64_t nTotal) = 0;
    virtual int IsStorageSpaces() = 0;
    virtual int IsConverted() = 0;
    virtual void SetConverted(int bConverted) = 0;
    // The 16 bytes of the GPT header's DiskGUID in on-disk order; null on an MBR disk.
    virtual const uint8_t* GetGptDiskGuid() = 0;
    // The disk's serial number, owned by the disk; null when it has none.
    virtual const wchar_t* GetSerialNumber() = 0;
    // What is wrong with the disk's layout as it was read, in words; empty
    // when nothing is. A disk with a fault is read-only for every partition
    // and file-system write. bMayHoldParts: the disk may hold partitions that
    // were not read (an unreadable GPT, a chain cut short).
    virtual const wchar_t* GetLayoutFault() = 0;
    virtual int LayoutMayHoldParts() = 0;
    virtual void SetLayoutFault(const std::wstring& strFault, int bMayHoldParts) = 0;
};

// One layout snapshot: the disks in disk-index order and the drive letters in use.
class IDiskMgr {
public:
    virtual ~IDiskMgr() = default;
    virtual IDiskMgr* Clone() = 0;
    virtual int InitDiskManager() = 0;
    virtual IDisk* GetFirstDisk() = 0;
    virtual IDisk* GetNextDisk() = 0;
    virtual IPartMgr* GetDiskPartMgr(IDisk* pDisk) = 0;
    virtual IDisk* GetDisk(int32_t nDiskIndex) = 0;
    virtual uint32_t GetUsedLetters() = 0;
    virtual void SetUsedLetters(uint32_t nMask) = 0;
    virtual void SetLetterFree(wchar_t chLetter, int bRelease) = 0;
    virtual wchar_t GetFreeLetter() = 0;
    virtual uint32_t GetDiskCount() = 0;
    virtual void SetCallback(LoadCallback pfnCallback, void* pData) = 0;
};

// The list of layout snapshots: the first as read from the disks, one more per
// pending operation.
class IManager {
public:
    virtual ~IManager() = default;
    virtual int InitManager() = 0;
    virtual void Clear() = 0;
    virtual IDiskMgr* GetLast() = 0;
    virtual IDiskMgr* GetFirst() = 0;
    virtual IDiskMgr* GetNext() = 0;
    virtual uint32_t GetCount() = 0;
    virtual void Add(IDiskMgr* pDiskMgr) = 0;
    virtual void RemoveLast() = 0;
    virtual IDiskMgr* GetPrevious(IDiskMgr* pDiskMgr) = 0;
    virtual void SetCallback(LoadCallback pfnCallback, void* pData) = 0;
};

// Factories: a new object per call, owned by the caller; null only when
// allocation fails.
IManager* CreateObjectMgr();
IDiskMgr* CreateObjectDiskMgr();
IDisk* CreateObjectDisk();
IPartMgr* CreateObjectPartMgr();
IPart* CreateObjectPart();

// Owners of what the factories make: every interface deletes through its
// virtual destructor (a disk leaves its partition manager to the caller).
using ManagerPtr = std::unique_ptr<IManager>;
using DiskMgrPtr = std::unique_ptr<IDiskMgr>;
using PartMgrPtr = std::unique_ptr<IPartMgr>;
using PartPtr = std::unique_ptr<IPart>;

// The manager of the process, made on first use and kept until
// ReleaseManager, which deletes it with its snapshots (the next GetManager
// makes a new one).
IManager* GetManager();
void ReleaseManager();
