// The mover: one item's folder taken to another partition with a junction
// left at its old path (Move), brought back (Restore), or its lost junction
// made again (Repair).
//
// A move, in the order the disk sees it:
//   1. the item's folder is renamed aside to a free "<path>_N" (T), after the
//      services and processes that hold it were released (up to 3 tries
//      while the folder is denied, shared or locked);
//   2. T is copied into the destination, which must be missing or empty;
//   3. an empty folder at the original path becomes a junction to the copy;
//   4. T is deleted (what cannot go is marked for deletion at restart: 507).
// A failure in 2 or 3 removes what the move made (the copy, the folders it
// created, the junction's folder) and renames T back; only when that rename
// fails are the files left under T (508). Restore runs the road backwards
// through a copy C = "<original>_<N+1>" and rolls back the same way;
// whatever takes the original path while its junction is gone is renamed
// aside to a free "<original>_N" (GetSetAsidePath), never deleted.
// Trees are walked over the volume-file seam; a link inside a tree is
// copied as a link and deleted as a link, never followed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/appmove/amstatus.h"
#include "services/appmove/apptask.h"

inline constexpr int kAppStatusTextUnits = 520;

struct AppRemovalStatus {
    uint32_t nCode = 0;
    uint32_t nDetail = 0;
    wchar_t wszText[kAppStatusTextUnits] = {};  // the path the failure concerns, or empty
};

struct ProgressBlock {
    int32_t nPercent = 0;    // 0..100
    uint32_t nRate = 0;      // bytes per second of the last copy interval
    uint32_t nBytes = 0;     // bytes since the previous copy report; 0 in fixed reports
};

// Called with kind 0, the block, its size (12), 0, 0 and the context; the
// result is not looked at.
typedef int (*AppRemovalCallback)(int nKind, const ProgressBlock* pBlock, int nSize, intptr_t nArg1, intptr_t nArg2,
                                  void* pContext);

// What frees a folder before it is renamed, and the privileges a move asks
// for. None is installed unless the program installs one.
class IAppFolderRelease {
public:
    virtual ~IAppFolderRelease() = default;
    virtual void StopFolderServices(const std::wstring& strFolder) = 0;
    virtual void TerminateFolderProcesses(const std::wstring& strFolder) = 0;
    virtual void EnablePriviledge(const wchar_t* pszName) = 0;
};
// Installs the release for the process; returns the one installed before.
IAppFolderRelease* SetAppFolderRelease(IAppFolderRelease* pRelease);

class IAppRemoval {
public:
    virtual uint32_t Move(TaskRecord* pTask, const wchar_t* pszDestPath, int64_t llReserved) = 0;
    virtual uint32_t Restore(TaskRecord* pTask, int64_t llReserved) = 0;
    virtual void SetCallback(AppRemovalCallback pCallback, void* pContext) = 0;
    virtual int ReturnZero() = 0;
    virtual void Release() = 0;
    virtual const std::wstring& GetPathText() const = 0;
    virtual const AppRemovalStatus* GetStatus() const = 0;
    virtual uint32_t Repair(const TaskRecord* pTask) = 0;
    virtual ~IAppRemoval() = default;
    // What the last restore found at the original path and renamed aside
    // (its new name), or empty.
    virtual const std::wstring& GetSetAsidePath() const = 0;
};

class CAppRemoval : public IAppRemoval {
public:
    uint32_t Move(TaskRecord* pTask, const wchar_t* pszDestPath, int64_t llReserved) override;
    uint32_t Restore(TaskRecord* pTask, int64_t llReserved) override;
    void SetCallback(AppRemovalCallback pCallback, void* pContext) override;
    int ReturnZero() override { return 0; }
    void Release() override { delete this; }
    const std::wstring& GetPathText() const override { return m_strText; }
    const AppRemovalStatus* GetStatus() const override { return &m_status; }
    uint32_t Repair(const TaskRecord* pTask) override;
    const std::wstring& GetSetAsidePath() const override { return m_strSetAside; }

    // The first free "<path>_N" (N from 0) and its N; false when none could
    // be told free.
    static bool TempName(const std::wstring& strPath, std::wstring* pName, int* pNumber);

private:
    void Start(TaskRecord* pTask, int64_t llReserved);
    void SetStatus(uint32_t nCode, uint32_t nDetail, const std::wstring* pPath);
    void Report(int nPercent);
    void EnablePrivileges();
    // Renames strFrom to strTo after releasing the folder, retrying while it
    // is held; bWait sleeps 100 ms after each try.
    bool RenameAside(const std::wstring& strOriginal, const std::wstring& strFrom, const std::wstring& strTo,
                     bool bWait);
    // pCreated (when given) learns the folders it made, outermost first.
    uint32_t CheckAndCreateFolderPath(const std::wstring& strPath, std::vector<std::wstring>* pCreated);
    uint32_t CopySrcFilesToDes(const std::wstring& strSource, const std::wstring& strDest);
    uint32_t CopyOneFile(const std::wstring& strSource, const std::wstring& strDest, uint64_t nSize);
    uint32_t CopyLink(const std::wstring& strSource, const std::wstring& strDest);
    uint32_t DeleteSrcFiles(const std::wstring& strFolder);
    void CopyReport();
    // Takes away a folder the move made: a junction's data first, then the
    // folder if it is empty.
    void RemoveMadeFolder(const std::wstring& strFolder);
    uint32_t RollBackMove(const std::wstring& strTemp, const std::wstring& strDest, bool bDestMade,
                          const std::vector<std::wstring>& vecMade, bool bOrigMade);
    uint32_t RepairJunction(const std::wstring& strOrig, const std::wstring& strCurrent);
    uint32_t RollBackRestore(int nStage, const std::wstring& strCopy, const std::wstring& strTemp);

    AppRemovalCallback m_pCallback = nullptr;
    void* m_pContext = nullptr;
    TaskRecord* m_pTask = nullptr;
    uint32_t m_nProgressBase = 20;
    uint32_t m_nProgressSpan = 60;
    uint64_t m_nBytesDone = 0;
    uint64_t m_nBytesTotal = 1024;
    int64_t m_llReserved = 0;
    std::wstring m_strText;
    std::wstring m_strSetAside;
    uint32_t m_nRate = 1;
    uint32_t m_nLastTick = 0;
    uint64_t m_nBytesAtLastTick = 0;
    AppRemovalStatus m_status;
};
