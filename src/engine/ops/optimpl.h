// Inside the upper engine: the operation object behind IOperation, and the
// lookups, texts and fitting its add-operations and executors share. Front
// ends include operation.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "engine/ops/operation.h"
#include "engine/ops/optrefuse.h"

class IProgress;
struct ConfigOperation;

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
    int CopyPartition(DiskCopyPartItem* pItem, IPart** ppPart = nullptr) override;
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
    int32_t GetLastRefusal() override { return m_nRefusal; }

    // Queues operation lines of the hand-off file (see optresume.cpp): at
    // most nMax of those that may run now (all when nMax < 0), with later
    // lines re-pointed after a placement moved (bRepoint), and the file's
    // header and pointer moved past them (bUpdateFile). pLines receives the
    // operation-line number of each record queued. A result code of the
    // loaders.
    int LoadHandoffRecords(int32_t nMax, bool bRepoint, bool bUpdateFile, std::vector<int32_t>* pLines);

    // Folds the newest record into the one before it when both act on the
    // same partition; see optcoalesce.cpp. 0 when the two cancelled.
    int CoalesceWithPrevious(IPart** ppPart = nullptr);
    // Writes the "User Operations" block of every record to the log.
    void LogUserOperations();

    IManager* GetManagerRef() { return m_pMgr; }
    // The boot store to follow the system's partitions after an alignment
    // (the Windows and the system partition where they are after it): filed
    // by the alignment's executor (pending 0 when it moved neither), taken
    // by ReplaceBcdIfRequested.
    void FileBcdRequest(bool bPending, int32_t nWinDisk, int64_t nWinStart, int32_t nSysDisk, int64_t nSysStart)
    {
        m_bBcdPending = bPending ? 1 : 0;
        m_nBcdWinDisk = bPending ? nWinDisk : 0;
        m_nBcdWinStart = bPending ? nWinStart : 0;
        m_nBcdSysDisk = bPending ? nSysDisk : 0;
        m_nBcdSysStart = bPending ? nSysStart : 0;
    }
    void SetCarryOverStart(int32_t nFirst) { m_nCarryOverStart = nFirst; }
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
    // One hand-off line handed to its add-operation; 0 when refused or when
    // its kind is not queued (*pSkipped then set).
    int QueueHandoffLine(ConfigOperation& op, IPart** ppPlaced, int64_t* pRequested, bool* pSkipped);
    // True (with the reason as the last text) when the disk is
    // write-protected, or its layout is damaged or not fully read: such a
    // disk takes no partition or file-system write.
    bool RefuseDamagedDisk(int32_t nDisk);
    // True (with the reason as the last text) when the disk is
    // write-protected: it takes no write at all, whole-disk ones included.
    bool RefuseReadOnlyDisk(int32_t nDisk);
    // True (with the reason as the last text) when initialising the disk
    // would destroy partitions that could not be read. Partitions the disk
    // shows are the caller's to refuse: a queue may initialise a disk after
    // it queued their deletion.
    bool RefuseInitDisk(int32_t nDisk);
    // A refused request: its reason's code and text become the last ones,
    // and the refusal is logged at pszLocation. Always 0, the result the
    // add-operations give for it.
    int Refuse(QueueRefusal eWhy, const char* pszLocation);
    // A request begins: no refusal and no text yet.
    void BeginRequest()
    {
        m_nStatus = 0;
        m_nRefusal = Refusal_None;
        // No reason of an earlier request stands for this one's; the last
        // record's text comes back where this one is refused without a text.
        m_strTextBefore = m_szLastText;
        m_szLastText[0] = 0;
    }
    // Sets the reason pfnWhy gives for the disk as the last text; false when
    // it gives none.
    bool RefuseOnDisk(int32_t nDisk, std::wstring (*pfnWhy)(IDisk*));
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
    int32_t m_nRefusal = 0;
    std::wstring m_strTextBefore;  // the last text when the current request began
    int32_t m_nExecMarker = 0;
    uint8_t m_bBcdPending = 0;
    int32_t m_nBcdWinDisk = 0;
    int64_t m_nBcdWinStart = 0;
    int32_t m_nBcdSysDisk = 0;
    int64_t m_nBcdSysStart = 0;
    int32_t m_bLockBlocked = 0;
    uint8_t m_nOptionFlag = 0;
    int32_t m_nHandoffCount = 0;  // operation lines of the hand-off file, as last read
    int32_t m_nCarryOverStart = 0;  // the first record a hand-off carries (those before it have run)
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

// The block a split record owns: the split partition before and after the
// request, the new partition, and the request as it was passed.
struct SplitBlock {
    IPart* pBefore;
    IPart* pKept;
    IPart* pNew;
    SplitRequest req;
};

// Sectors an entry needs for nCount sectors of file system at nStart.
// Why the executor of a create would refuse the new partition pNew of the
// layout pPm before or after its first write: the table it writes (its
// entries' fields, the MBR's addressable sectors), the format of the new
// volume (size, cluster count) with the formatter's alignment nAlign. Empty
// when it can run.
std::wstring CreateRefusal(IPartMgr* pPm, IPart* pNew, int32_t nAlign);
int64_t RequiredSectors(int64_t nStart, int64_t nCount, int bGapFlag, int bExtraSector, int64_t nGap);

// Descriptions of a record (optdesc.cpp).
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
