// The operation object: the pending-operation queue of the engine, as the
// front ends see it. Every requested change is tried on a clone of the
// manager's last snapshot; when it holds, the clone is appended to the
// manager and a record to the queue, so record i always produced the
// manager's snapshot i + 1. Virtual operations keep the slot order that
// callers across the program rely on. The object itself, with the lookups and
// texts the engine shares, is in optimpl.h.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/engine.h"

class IProgress;

// Operation type codes, shared by the executors, the hand-off file, the
// summary dialog, the command line and the window. Codes without a row in
// opttype are named by the window's rules only: this build queues none.
enum OptType : int32_t {
    Opt_CreatePart = 0,
    Opt_Format = 1,
    Opt_DeletePart = 2,
    Opt_SetLabel = 3,
    Opt_ChangeLetter = 4,
    Opt_SetHide = 5,
    Opt_SetActive = 6,
    Opt_Movsize = 7,
    Opt_Convert = 8,
    Opt_ClearDisk = 9,
    Opt_WipeSpace = 10,
    Opt_WipeDisk = 11,
    Opt_PartCopy = 12,
    Opt_DiskCopy = 13,
    Opt_Split = 14,
    Opt_Merge = 15,
    Opt_ConvertPrilog = 16,
    Opt_CarveCreate = 17,   // a create that carves its partition out of another (queued as a split)
    Opt_Type18 = 18,
    Opt_Type19 = 19,
    Opt_ChangePartType = 20,
    Opt_ChangeSerial = 21,
    Opt_RebuildMBR = 22,
    Opt_ConvertMbrGpt = 23,
    Opt_InitDisk = 24,
    Opt_BackupPart = 25,
    Opt_QuickPart = 26,
    Opt_AlignFree = 27,     // aligns free space
    Opt_AlignDisk = 28,
    Opt_Type29 = 29,
    Opt_SpeedTest = 30,     // the disk speed test: a dialog kind that queues nothing
    Opt_TurnOffBitlocker = 31,
};

// One pending operation, copied by value in the queue. Sector values count
// sectors of the disk's own size. Param owns a parameter block for the kinds
// that have one (move/resize, copies, split, merge, backup).
struct OperationRecord {
    int32_t Type = 0;
    IDiskMgr* Snapshot = nullptr;  // the layout after this operation; owned by the manager
    int32_t DiskIndex = 0;
    int32_t DestDiskIndex = 0;
    int64_t StartSector = 0;
    int64_t NewStartSector = 0;
    int32_t Value = 0;
    int64_t LockId = -1;
    int32_t IsEqualSrc = 0;
    uint64_t Param = 0;
    int32_t SubKind = 0;
    uint64_t GA = 0;
    // A partition or disk copy reads its source from a shadow copy of it
    // (set when the source cannot be locked and a shadow copy can serve).
    int32_t ShadowCopy = 0;
};

struct CreatePartRequest {
    int32_t nDiskIndex;
    int64_t nStartSector;
    int64_t nSectors;           // reduced by one in place on a GPT disk
    int32_t bPrimary;
    wchar_t chLetter;           // '*' for none
    wchar_t szLabel[64];
    int32_t nFileSystem;        // FsTypeCode
    uint16_t nClusterSectors;   // 0: the engine's default
    uint32_t nClusterSectors32; // exFAT only
    int32_t nSsdAlign;          // 0 none, 1 2048 sectors (rewritten in place), other: the unit
};

// Where the operation object puts a new partition: the start and the
// file-system sectors it gives a create request after fitting it to
// cylinders or to the alignment unit, past the table's track, inside the
// sectors an MBR addresses and short of the disk's 2 MiB tail. The create
// dialog previews exactly this.
struct CreateFit {
    int64_t nStart = 0;
    int64_t nSectors = 0;
    std::wstring strRefusal;  // why the request does not fit; empty when it does
};

// Fits a create request as COperation::Create will: pPartMgr is the
// partition list of the request's disk in the manager's last layout (its
// free regions as they are before the create). The request is not changed.
// False, with the reason in the fit, when Create would refuse it.
bool FitCreateRequest(IPartMgr* pPartMgr, const CreatePartRequest& req, CreateFit* pFit);

// The sectors QuickPartition puts in front of a GPT disk's rows: its EFI
// system partition (99 MiB, more where FAT32 needs more clusters, as on
// 4096-byte sectors) and its 128 MiB reserved partition. A plan that leaves
// less room gets neither.
int64_t QuickPartFrontSectors(int32_t nDisk, uint32_t nBytesPerSector);

struct FormatRequest {
    int32_t nDiskIndex;
    int64_t nStartSector;
    wchar_t szLabel[64];
    int32_t nFileSystem;
    uint16_t nClusterSectors;
    uint32_t nClusterSectors32;
};

struct BackupRequest {
    int32_t nOption;
    int32_t nDiskIndex;
    int64_t nStartSector;
    wchar_t szImagePath[260];
    int32_t nOption2;
};

// Splitting one partition in two: the partition keeps its start and
// shrinks to TotalSector; a new partition follows at NewStartSector. With an
// extended size above 0 the new partition gets its own file system, letter,
// label and primary flag.
struct SplitRequest {
    int32_t nDiskIndex;
    int64_t StartSector;
    int64_t TotalSector;
    int64_t NewStartSector;
    int64_t NewTotalSector;      // corrected in place when the sizes do not add up
    uint8_t Reserved1[24];
    int64_t ExtendedSize;
    int32_t IsPrimary;
    wchar_t DriveLetter;
    wchar_t Label[64];
    int32_t FileSysType;
    uint8_t Reserved2[12];
    int32_t SSD;                 // nonzero: the new partition starts on a 2048-sector boundary
};

// Joining two neighbouring partitions, or a partition and a free region.
struct MergeParam {
    int32_t nDiskIndex;
    wchar_t chLetter;            // the merged partition's letter
    int64_t nFirstStart;
    int64_t nSecondStart;        // none when it matches no partition
    int64_t nFreeStart;          // none when it matches no free region
    int32_t bRight;              // in: which to keep when both are NTFS or FAT32 (1 the first); out: the survivor
};

// One partition to copy: where it comes from, where the copy goes and how.
// A disk copy request holds up to 256 of them.
struct DiskCopyPartItem {
    int32_t nSrcDiskIndex;
    int32_t nDestDiskIndex;
    int64_t nSrcStartSector;
    int64_t nDestStartSector;    // wanted start of the copy
    int64_t nDestSectors;        // wanted size of the copy
    int32_t bPrimary;
    wchar_t chLetter;            // '*' for none
    int32_t bSectorBySector;     // every sector, not only the used data
    int32_t bEqualToSource;      // keep start and size: no fitting, no end reserve
    int32_t b4KAlign;            // start on a multiple of 2048 sectors
    int32_t bMigrate;            // the copy is a migration of the running system
    int32_t nSizeMode;           // disk copies only
    int32_t bDestToGpt;          // the destination disk is to be GPT
    int32_t bClearDest;          // with bMigrate: the destination disk is emptied first
    int32_t nUnused;
    int32_t bSystem;             // disk copies only: the copy is the system partition
    int32_t bBoot;               // disk copies only: the copy is the boot partition
    int32_t bActiveAfter;
    int32_t bSystemAfter;
    int32_t bBootAfter;
};

struct DiskCopyRequest {
    DiskCopyPartItem items[256];
    int32_t nCount;
    int32_t nSrcDiskIndex;
    int32_t nDestDiskIndex;
    int32_t bSectorBySector;     // every sector; the destination takes the source's partition style
    int32_t bKeepSize;           // the partitions keep their sizes; carried for the pending copy, not read here
    int32_t b4KAlign;
};

// The parameter block a partition-copy record owns.
struct PartCopyExtra {
    int32_t SSD;                 // 4K alignment was asked for
    int32_t MOS;                 // migrate the operating system
    int32_t LIKE;                // with MOS: the target disk becomes an empty GPT disk first
    int32_t CLR;                 // with MOS: every partition of the target disk goes first
    int32_t nUnused;
};

// The extra block of a partition-copy record; null for a record of any
// other kind or without one.
const PartCopyExtra* PartCopyExtraOf(const OperationRecord& rec);
// Whether the check before a run looks at the record's volume: its file
// system's structures are rewritten in place (pBefore: the layout before it).
bool RecordWantsCheck(IDiskMgr* pBefore, const OperationRecord& rec);

class IOperation {
public:
    virtual ~IOperation() = default;                                                   // 0
    virtual int Init(IManager* pMgr) = 0;                                              // 1
    virtual int Create(CreatePartRequest& req, IPart** ppPart) = 0;                    // 2
    virtual int Delete(int32_t nDisk, int64_t nStart, int32_t bErase, uint64_t nGA, int32_t nFifth) = 0;  // 3
    virtual int Format(FormatRequest& req) = 0;                                        // 4
    virtual int SetLabel(int32_t nDisk, int64_t nStart, const wchar_t* pszLabel) = 0;  // 5
    virtual int ChangeLetter(int32_t nDisk, int64_t nStart, wchar_t chLetter) = 0;     // 6
    virtual int SetHide(int32_t nDisk, int64_t nStart, int32_t bHide) = 0;             // 7
    virtual int SetActive(int32_t nDisk, int64_t nStart) = 0;                          // 8
    virtual int MoveResize(int32_t nDisk, int64_t nStart, int64_t nNewStart, int64_t nNewTotal, IPart** ppPart,
                           int32_t bCoalesce, int32_t nSsd, int32_t nValue, int32_t nResizeType,
                           uint64_t nGA) = 0;                                          // 9
    virtual int Convert(int32_t nDisk, int64_t nStart, int32_t bToNtfs) = 0;           // 10
    virtual int ConvertPrilog(int32_t nDisk, int64_t nStart, int32_t bToLogical, int64_t* pNewStart,
                              int32_t bIsEqualSrc) = 0;                                // 11
    virtual int ClearDisk(int32_t nDisk, int32_t bErase) = 0;                          // 12
    virtual int ClearDiskEx(int32_t nMethod, int32_t nDisk, int32_t bErase, int32_t nPasses) = 0;  // 13
    virtual int WipeSpace(int32_t nDisk, int64_t nStart, int32_t nPasses) = 0;         // 14
    virtual int WipeSpaceEx(int32_t nMethod, int32_t nDisk, int64_t nStart, int32_t nPasses,
                            int32_t bWipePart) = 0;                                    // 15
    virtual int Wipe(int32_t nDisk, int64_t nStart, int32_t nPasses) = 0;              // 16
    virtual int WipeEx(int32_t nMethod, int32_t nDisk, int64_t nStart, int32_t nPasses) = 0;  // 17
    virtual int CopyPartition(DiskCopyPartItem* pItem, IPart** ppPart = nullptr) = 0;    // 18
    virtual int CopyDisk(DiskCopyRequest* pRequest) = 0;                               // 19
    virtual int AlignDisk(int32_t nDisk, int32_t nAlignSector, int32_t bAllAlign) = 0; // 20
    virtual int Split(SplitRequest& req) = 0;                                          // 21
    virtual int Merge(MergeParam& param) = 0;                                          // 22
    virtual int ChangePartType(int32_t nDisk, int64_t nStart, uint8_t nType) = 0;      // 23
    virtual int ChangeSerial(int32_t nDisk, int64_t nStart, uint64_t nSerial) = 0;     // 24
    virtual int RebuildMBR(int32_t nDisk, int32_t nMbrType) = 0;                       // 25
    virtual int InitDisk(int32_t nDisk, int32_t bMbr) = 0;                             // 26
    virtual int ConvertMbrGpt(int32_t nDisk, int32_t bToMbr, int64_t nStart) = 0;      // 27
    virtual int BackupPartition(BackupRequest& req) = 0;                               // 28
    virtual int QuickPartition(int32_t nDisk, const NewPartParam* pParts, int32_t nCount, int32_t bSsd,
                               int32_t bMbr, int32_t nValue1, int32_t nValue2) = 0;    // 29
    virtual int Undo() = 0;                                                            // 30
    virtual OperationRecord* GetLastRecord() = 0;                                      // 31
    virtual OperationRecord* GetRecord(int32_t nIndex) = 0;                            // 32
    virtual IPart* GetRecordPart(int32_t nIndex) = 0;                                  // 33
    virtual int GetTaskName(int32_t nIndex, wchar_t* pszBuf, uint32_t nChars) = 0;     // 34
    virtual void ClearStatus() = 0;                                                    // 35
    virtual int GetStatus() = 0;                                                       // 36
    virtual int Execute(IProgress* pProgress) = 0;                                     // 37
    virtual int GetCount() = 0;                                                        // 38
    virtual int GetDetail(int32_t nIndex, wchar_t* pszBuf, uint32_t nChars) = 0;       // 39
    virtual const wchar_t* GetLastText() = 0;                                          // 40
    virtual wchar_t GetRecordLetter(int32_t nIndex) = 0;                               // 41
    virtual int LockTask(int32_t nIndex) = 0;                                          // 42
    virtual int UnlockTask(int32_t nIndex) = 0;                                        // 43
    virtual int UnlockAllTasks() = 0;                                                  // 44
    virtual int GetLockBlockedFlag() = 0;                                              // 45
    virtual void DumpUserOperations() = 0;                                             // 46
    virtual void SetExecuteOptions(const int32_t* pPair) = 0;                          // 47
    virtual void SetOptionFlag(int32_t nFlag) = 0;                                     // 48
    virtual uint8_t GetOptionFlag() = 0;                                               // 49
    virtual int WriteBootTimeConfig(int32_t bNoRegister) = 0;                          // 50
    virtual int ReturnOne() = 0;                                                       // 51
    virtual int LoadConfigOperations() = 0;                                            // 52
    virtual int LoadConfigOperations2() = 0;                                           // 53
    virtual int CheckConfigFile() = 0;                                                 // 54
    virtual int InstallBootTimeProgram(wchar_t chLetter) = 0;                          // 55
    virtual int ClearOfflineBootExecute(wchar_t chLetter) = 0;                         // 56
    virtual int IsBootTimeWorkDone() = 0;                                              // 57
    virtual int ReplaceBcdIfRequested() = 0;                                           // 58
    virtual int32_t GetConfigPointer(int32_t* pPointer) = 0;                           // 59
    virtual int32_t GetConfigDoneCount() = 0;                                          // 60
    virtual int GetDisplayKind(const OperationRecord* pRecord) = 0;                    // 61
    virtual int TurnOffBitlocker(int32_t nDisk, int64_t nStart) = 0;                   // 62
    virtual int RefreshPartInfo(IPart* pPart) = 0;                                     // 63
    // Why the last request was refused: a code of the queue's refusal table
    // (optrefuse.h), 0 when it was queued; its text is GetLastText.
    virtual int32_t GetLastRefusal() = 0;                                              // 64
};

// A new operation object, owned by the caller.
IOperation* CreateObjectOperation();
// The operation object of the process, made on first use and kept until
// ReleaseOperation deletes it with its queue (the next GetOperation makes a
// new one). Release it before the manager whose snapshots its records hold.
IOperation* GetOperation();
void ReleaseOperation();
// A run stopped at record nFirst because the rest needs a restart: the
// records before it have run, so a hand-off written now carries only the
// rest, over the disks as those records left them. 0 carries the whole
// queue again.
void SetCarryOverStart(IOperation* pOpt, int32_t nFirst);
