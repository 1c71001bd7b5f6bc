// The operation object: the pending-operation queue of the engine. Every
// requested change is tried on a clone of the manager's last snapshot; when
// it holds, the clone is appended to the manager and a record to the queue,
// so record i always produced the manager's snapshot i + 1. Virtual
// operations keep the slot order that callers across the program rely on.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"

class IProgress;

// Operation type codes, shared by the executors, the hand-off file, the
// summary dialog and the command line.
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
    Opt_ChangePartType = 20,
    Opt_ChangeSerial = 21,
    Opt_RebuildMBR = 22,
    Opt_ConvertMbrGpt = 23,
    Opt_InitDisk = 24,
    Opt_BackupPart = 25,
    Opt_QuickPart = 26,
    Opt_AlignDisk = 28,
    Opt_TurnOffBitlocker = 31,
};

// Wipe methods carried in a wipe record's Param.
enum WipeMethod : int32_t {
    Wipe_None = 0,
    Wipe_Zeros = 1,
    Wipe_Random = 2,
    Wipe_DoD = 3,
    Wipe_Gutmann = 4,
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

// Request records of operations built elsewhere.
struct SplitRequest;
struct MergeParam;
struct DiskCopyPartItem;
struct DiskCopyRequest;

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
    virtual int CopyPartition(DiskCopyPartItem* pItem) = 0;                            // 18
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
};

class COperation : public IOperation {
public:
    COperation();
    ~COperation() override;
    COperation(const COperation&) = delete;
    COperation& operator=(const COperation&) = delete;

    int Init(IManager* pMgr) override;
    int Create(CreatePartRequest& req, IPart** ppPart) override;
    int Delete(int32_t nDisk, int64_t nStart, int32_t bErase, uint64_t nGA, int32_t nFifth) override;
    int Format(FormatRequest& req) override;
    int SetLabel(int32_t nDisk, int64_t nStart, const wchar_t* pszLabel) override;
    int ChangeLetter(int32_t nDisk, int64_t nStart, wchar_t chLetter) override;
    int SetHide(int32_t nDisk, int64_t nStart, int32_t bHide) override;
    int SetActive(int32_t nDisk, int64_t nStart) override;
    int MoveResize(int32_t nDisk, int64_t nStart, int64_t nNewStart, int64_t nNewTotal, IPart** ppPart,
                   int32_t bCoalesce, int32_t nSsd, int32_t nValue, int32_t nResizeType, uint64_t nGA) override;
    int Convert(int32_t nDisk, int64_t nStart, int32_t bToNtfs) override;
    int ConvertPrilog(int32_t nDisk, int64_t nStart, int32_t bToLogical, int64_t* pNewStart,
                      int32_t bIsEqualSrc) override;
    int ClearDisk(int32_t nDisk, int32_t bErase) override;
    int ClearDiskEx(int32_t nMethod, int32_t nDisk, int32_t bErase, int32_t nPasses) override;
    int WipeSpace(int32_t nDisk, int64_t nStart, int32_t nPasses) override;
    int WipeSpaceEx(int32_t nMethod, int32_t nDisk, int64_t nStart, int32_t nPasses, int32_t bWipePart) override;
    int Wipe(int32_t nDisk, int64_t nStart, int32_t nPasses) override;
    int WipeEx(int32_t nMethod, int32_t nDisk, int64_t nStart, int32_t nPasses) override;
    int CopyPartition(DiskCopyPartItem* pItem) override;
    int CopyDisk(DiskCopyRequest* pRequest) override;
    int AlignDisk(int32_t nDisk, int32_t nAlignSector, int32_t bAllAlign) override;
    int Split(SplitRequest& req) override;
    int Merge(MergeParam& param) override;
    int ChangePartType(int32_t nDisk, int64_t nStart, uint8_t nType) override;
    int ChangeSerial(int32_t nDisk, int64_t nStart, uint64_t nSerial) override;
    int RebuildMBR(int32_t nDisk, int32_t nMbrType) override;
    int InitDisk(int32_t nDisk, int32_t bMbr) override;
    int ConvertMbrGpt(int32_t nDisk, int32_t bToMbr, int64_t nStart) override;
    int BackupPartition(BackupRequest& req) override;
    int QuickPartition(int32_t nDisk, const NewPartParam* pParts, int32_t nCount, int32_t bSsd, int32_t bMbr,
                       int32_t nValue1, int32_t nValue2) override;
    int Undo() override;
    OperationRecord* GetLastRecord() override;
    OperationRecord* GetRecord(int32_t nIndex) override;
    IPart* GetRecordPart(int32_t nIndex) override;
    int GetTaskName(int32_t nIndex, wchar_t* pszBuf, uint32_t nChars) override;
    void ClearStatus() override { m_nStatus = 0; }
    int GetStatus() override { return m_nStatus; }
    int Execute(IProgress* pProgress) override;
    int GetCount() override { return static_cast<int>(m_vecRecords.size()); }
    int GetDetail(int32_t nIndex, wchar_t* pszBuf, uint32_t nChars) override;
    const wchar_t* GetLastText() override { return m_szLastText; }
    wchar_t GetRecordLetter(int32_t nIndex) override;
    int LockTask(int32_t nIndex) override;
    int UnlockTask(int32_t nIndex) override;
    int UnlockAllTasks() override;
    int GetLockBlockedFlag() override { return m_bLockBlocked; }
    void DumpUserOperations() override { LogUserOperations(); }
    void SetExecuteOptions(const int32_t* pPair) override;
    void SetOptionFlag(int32_t nFlag) override { m_nOptionFlag = static_cast<uint8_t>(nFlag & 0xFF); }
    uint8_t GetOptionFlag() override { return m_nOptionFlag; }
    int WriteBootTimeConfig(int32_t bNoRegister) override;
    int ReturnOne() override { return 1; }
    int LoadConfigOperations() override;
    int LoadConfigOperations2() override;
    int CheckConfigFile() override;
    int InstallBootTimeProgram(wchar_t chLetter) override;
    int ClearOfflineBootExecute(wchar_t chLetter) override;
    int IsBootTimeWorkDone() override;
    int ReplaceBcdIfRequested() override;
    int32_t GetConfigPointer(int32_t* pPointer) override;
    int32_t GetConfigDoneCount() override;
    int GetDisplayKind(const OperationRecord* pRecord) override;
    int TurnOffBitlocker(int32_t nDisk, int64_t nStart) override;
    int RefreshPartInfo(IPart* pPart) override;

    // Folds the newest record into the one before it when both act on the
    // same partition; see optcoalesce.cpp. 0 when the two cancelled.
    int CoalesceWithPrevious(IPart** ppPart = nullptr);
    // Writes the "User Operations" block of every record to the log.
    void LogUserOperations();

    IManager* GetManagerRef() { return m_pMgr; }
    uint32_t GetUsedLetterMask() const { return m_nUsedLetters; }
    IDisk* GetDiskOfLastSnapshot(int32_t nDiskIndex);
    int32_t FindRecordIndex(const OperationRecord& rec);
    int UnlockVolume(const OperationRecord& rec, IProgress* pProgress);
    void ReleaseVolumeLock(int32_t nDiskIndex, int64_t nStartSector, int64_t* pLockId);
    int PropagatePartSize(const OperationRecord& rec, IPart* pPart);
    int IsVolumeListed(const std::vector<OperationRecord>& vecList, IPart* pPart);

    // Apply (optlock.cpp, optexecute.cpp, optcheck.cpp).
    // Locks the letters a copy record will overwrite: all of them or none.
    int LockCopyTargets(const OperationRecord* pRec);
    // The check of the volumes the queue rewrites; 0 stops the run.
    int CheckVolumesBeforeRun(IProgress* pProgress);
    // The check thread's body: checks one volume after another.
    int RunVolumeCheck();
    // One status record of the check tool; 0 makes the runner stop waiting.
    int OnVolumeCheckStatus(const void* pRecord);
    // Size of the check tool's status record.
    static constexpr size_t kCheckStatusBytes = 1048;

private:
    friend class COperationTestAccess;

    // The queuing pattern's common ends: a fresh record, appending the clone
    // with its record, and giving the clone back on a refusal.
    OperationRecord NewRecord(int32_t nType, IDiskMgr* pClone, int32_t nDisk, int64_t nStart) const;
    IDiskMgr* CloneLast();
    void Append(const OperationRecord& rec);
    // Sets the last text from a language key, falling back to the built-in
    // English text when the language text does not take exactly the
    // conversions the caller passes.
    void SetLastText(const std::wstring& strText);
    void ClearRecords();
    static void ReleaseParam(OperationRecord& rec);
    // Removes every partition of a disk from a snapshot and frees their letters.
    static void RemoveAllParts(IDiskMgr* pSnapshot, int32_t nDisk);
    int RefuseLater(const char* pszWhat);
    int RunExecutor(OperationRecord& rec, IProgress& progress);
    int LockWholeDisk(int32_t nIndex, int bWinPE);
    int LockAlignAll(int32_t nIndex, int bWinPE);
    int LockPartition(int32_t nIndex, int bWinPE);
    // Releases the whole-disk locks a record holds (every record's for -1).
    void ReleaseDiskLocks(int32_t nIndex);
    void ReleaseAlignLocks();
    void AddExtraLock(wchar_t chLetter);
    // Takes the lock a record had to leave to a whole-disk record ahead of it.
    int TakeDeferredLock(int32_t nIndex, IProgress& progress);
    void BuildCheckList(std::vector<OperationRecord>* pList);
    bool IsCheckStopped() const { return m_bCheckStop.load() != 0; }

    struct LockEntry {
        wchar_t chLetter;
        int64_t hLock;
    };

    std::vector<OperationRecord> m_vecRecords;
    IManager* m_pMgr = nullptr;
    uint32_t m_nUsedLetters = 0;
    int32_t m_nConfigCount = 0;
    wchar_t m_szLastText[1024];
    int32_t m_nStatus = 0;
    int32_t m_nExecMarker = 0;
    uint8_t m_bBcdPending = 0;
    int32_t m_nBcdWinDisk = 0;
    int64_t m_nBcdWinStart = 0;
    int32_t m_nBcdSysDisk = 0;
    int64_t m_nBcdSysStart = 0;
    int32_t m_bLockBlocked = 0;
    uint8_t m_nOptionFlag = 0;
    int32_t m_nExecOptions[2] = {0, 0};
    std::vector<LockEntry> m_vecExtraLocks;

    struct DiskLockEntry {
        int32_t nRecord;
        int64_t hLock;
        wchar_t chLetter;
    };
    struct DeferredLock {
        int32_t nRecord;
        wchar_t chLetter;
    };
    std::vector<DiskLockEntry> m_vecDiskLocks;
    std::vector<DeferredLock> m_vecDeferredLocks;
    // The check before a run: the last status record of the check tool, the
    // run's progress object, the pass, and the flag that stops the check thread.
    uint8_t m_arrCheckStatus[kCheckStatusBytes] = {};
    IProgress* m_pCheckProgress = nullptr;
    std::atomic<int32_t> m_bRepairPass{0};
    std::atomic<int32_t> m_bCheckStop{0};
    std::atomic<int32_t> m_bCheckRunning{0};     // a check tool runs now
    std::atomic<int32_t> m_bCheckThreadDone{0};
    std::mutex m_checkMutex;                    // guards the status copy
};

// A new operation object, owned by the caller.
IOperation* CreateObjectOperation();
// The operation object of the process, made on first use and kept until
// ReleaseOperation deletes it with its queue (the next GetOperation makes a
// new one). Release it before the manager whose snapshots its records hold.
IOperation* GetOperation();
void ReleaseOperation();

// Lookups in one snapshot. Absence gives null or 0; nothing is logged.
IPartMgr* FindPartMgr(IDiskMgr* pSnapshot, int32_t nDiskIndex);
IPart* FindPartInMgr(IPartMgr* pPartMgr, int64_t nStartSector);
IPart* FindPart(IDiskMgr* pSnapshot, int32_t nDiskIndex, int64_t nStartSector);
IPart* FindSystemPart(IDiskMgr* pSnapshot);
IPart* FindBootPart(IDiskMgr* pSnapshot);
void GetSysBootParts(IDiskMgr* pSnapshot, IPart** ppBoot, IPart** ppSystem);
IPart* GetNthVolumePart(IPartMgr* pPartMgr, int32_t n);
int FindFreeRegionFor(IPartMgr* pPartMgr, int64_t nStart, int64_t nCount, int64_t* pRegionStart,
                      int64_t* pRegionSize);
int DiskHasSystemPart(IDisk* pDisk);
int IsSysPartWithoutActive(IPartMgr* pPartMgr, IPart* pPart);
int64_t RequiredSectors(int64_t nStart, int64_t nCount, int bGapFlag, int bExtraSector, int64_t nGap);
// The usage-event label of a file-system code into pszOut (at least 8 bytes).
void GetFsEventLabel(int32_t nFileSystem, char* pszOut);

// Descriptions of a record (optdesc.cpp).
void GetFileSystemName(int32_t nFileSystem, wchar_t* pszOut);
int GetOperationDisplayKind(COperation* pOpt, const OperationRecord* pRecord);
void BuildOperationText(COperation* pOpt, const OperationRecord* pRecord, wchar_t* pszOut, uint32_t nChars,
                        int bShort);

// Cylinder fitting (optfit.cpp).
int FitToCylinders(uint32_t nTracks, uint32_t nSectorsPerTrack, int32_t nDiskIndex, int64_t nStart, int64_t nCount,
                   int32_t bPrimary, int32_t nFileSystem, int64_t* pOutStart, int64_t* pOutCount, int32_t bSearch,
                   IPartMgr* pPartMgr, int32_t bKeepStart);
int FitToCylindersWithLimit(uint32_t nTracks, uint32_t nSectorsPerTrack, int32_t nDiskIndex, int64_t nStart,
                            int64_t nCount, int32_t bPrimary, int32_t nFileSystem, int64_t* pOutStart,
                            int64_t* pOutCount, int32_t bSearch, IPartMgr* pPartMgr, int64_t nLimit);
