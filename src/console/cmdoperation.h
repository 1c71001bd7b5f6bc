// Console mode's runner: one command line, one handler that checks the
// parsed values against the current layout and queues one operation, then
// the locks, the run with progress printed as text lines, and the result.
#pragma once

#include <cstdint>
#include <vector>

#include "console/cmdline.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/ops/operation.h"
#include "engine/report/progress.h"
#include "services/accessor.h"

// Looks-ups in one layout. A real partition is a region whose type id is
// not 0; numbers count real partitions of a disk from 0 in list order.
IPart* FindPartByIndex(IDiskMgr* pLayout, int32_t nDisk, int32_t nPartition);
IPart* FindPartByLetter(IDiskMgr* pLayout, wchar_t chLetter);
// The unallocated regions right before and after the partition (null when
// there is none; the cylinder of a logical partition's boot record is none).
void GetAdjacentFreeSpace(IDisk* pDisk, IPart* pPart, IPart** ppBefore, IPart** ppAfter);

class CCmdOperation {
public:
    CCmdOperation(IManager* pMgr, IOperation* pOperation);

    // Runs the command: 0 after the usage text, a refusal or a failure to
    // lock; the list's result; otherwise the queuing handler's result.
    int Run(const CMDLINE_PARAMS& params);
    // The process exit status the run earned: 0 when the requested work was
    // done (or the list or usage text printed), 1 when it was refused or failed.
    int GetExitCode() const { return m_nExitCode; }

    // The handler of the operation the parameters name, which only queues
    // (a list, the help text and files copied at once are Run's own): its
    // result, -1 when they name no operation.
    int QueueHandler();

    // The handlers: 1 when the operation was queued (or the list printed).
    int CreatePartition();
    int FormatPartition();
    int DeletePartition();
    int DeleteAll();
    int SetLetter();
    int SetActive();
    int HidePartition();
    int MovePartition();
    int ResizePartition();
    int InitDisk();
    int RebuildMbr();
    int List();
    // "/whide": copies /src into partition /whide of disk /hd at once (at
    // /dest inside it); 1 when every file was copied.
    int CopyIntoPartition();

    // The first unallocated region of the disk that holds a new partition
    // at nStart (0: anywhere) of nSize sectors; with the automatic size
    // nSize is set from the region.
    IPart* FindFreeRegion(IDisk* pDisk, int64_t nStart, int64_t& nSize);

    // Queue positions whose volumes could not be locked; locks that
    // succeeded stay held.
    void CollectUnlockableTasks(std::vector<int32_t>& vecFailed);

    const CMDLINE_PARAMS& Params() const { return m_p; }
    // Gives the handlers their values without running (tests).
    void SetParams(const CMDLINE_PARAMS& params) { m_p = params; }

private:
    int Refuse(const wchar_t* pszKey, const char* pszLocation);
    // Grows the partition into the unallocated space after it; bCap lets the
    // limits shorten the amount instead of refusing it.
    int ExtendPartitionRight(IDisk* pDisk, IPart* pPart, int64_t nAmount, bool bCap);
    // The size or distance the switches give, in the disk's sectors; false
    // when it is larger than the whole disk (checked before it is multiplied).
    bool SwitchSectors(IDisk* pDisk, int64_t* pSectors);
    int RefuseText(const std::wstring& strText, const char* pszLocation);
    int RefuseByEngine(const char* pszLocation);
    // Refuses any write to a disk whose partition table is damaged or not
    // fully read, saying what is wrong with it; 1 when the disk may be written.
    int CheckDiskWritable(IDisk* pDisk, const char* pszLocation);
    // The partition the command names, on a disk that may be written; null
    // (with the refusal printed and *pResult set) otherwise.
    IPart* FindWritableTarget(bool bLetterForm, int* pResult, const char* pszLocation);
    bool TouchesRunningSystem(IPart* pPart);
    int ResolveLetter(wchar_t& chLetter, const char* pszLocation);
    void CutLabel();
    void Countdown(const wchar_t* pszKey, bool bLeadingReturn);
    int LockAndExecute();
    // Carries the queue over a restart into the boot-time program: true when
    // the hand-off was kept and the restart asked for (refused or not).
    bool RestartRoad(const std::vector<int32_t>& vecFailed);
    int Execute();
    IDiskMgr* Layout();

    IManager* m_pMgr;
    IOperation* m_pOperation;
    CMDLINE_PARAMS m_p;
    int m_nExitCode = 1;
};

// Prints the progress of a console run; installed on the progress object.
void ConsoleProgressCallback(ProgressNotify* pNotify);
// Forgets the step last printed, so the next run prints its first header.
void ResetConsoleProgress();
