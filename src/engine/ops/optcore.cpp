// The operation object's queue: binding to the manager, undo, record access,
// volume locks of records, and the steps every add-operation shares.
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "boot/targetfix.h"

#include "engine/core/layoutcheck.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/storefix.h"
#include "engine/report/logfile.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/optrows.h"
#include "platform/device.h"
#include "platform/sysinfo.h"
#include "engine/winsvc/vol.h"

COperation::COperation()
{
    std::memset(m_szLastText, 0, sizeof(m_szLastText));
}

COperation::~COperation()
{
    ClearRecords();
}

IOperation* CreateObjectOperation()
{
    return new COperation();
}

namespace {
IOperation* g_pOperation = nullptr;
}

IOperation* GetOperation()
{
    if (!g_pOperation)
        g_pOperation = CreateObjectOperation();
    return g_pOperation;
}

void ReleaseOperation()
{
    delete g_pOperation;
    g_pOperation = nullptr;
}

int COperation::Init(IManager* pMgr)
{
    if (!pMgr || !pMgr->GetFirst())
        return 0;
    m_pMgr = pMgr;
    m_nUsedLetters = pMgr->GetFirst()->GetUsedLetters();
    ClearRecords();
    return 1;
}

namespace {

template <typename T>
void FreeParam(uint64_t nParam)
{
    delete reinterpret_cast<T*>(static_cast<uintptr_t>(nParam));
}

// How each kind of Param block is given back, by OptParamKind; a value
// (GA, wipe method, align-all) is none.
void (*const kFreeParam[])(uint64_t) = {nullptr,
                                        FreeParam<int32_t>,
                                        FreeParam<PartCopyExtra>,
                                        FreeParam<SplitBlock>,
                                        FreeParam<MergeParam>,
                                        FreeParam<BackupRequest>};

} // namespace

void COperation::ReleaseParam(OperationRecord& rec)
{
    void (*pfnFree)(uint64_t) = kFreeParam[OptTypeOf(rec.Type).eParam];
    if (!rec.Param || !pfnFree)
        return;
    pfnFree(rec.Param);
    rec.Param = 0;
}

void COperation::ClearRecords()
{
    for (OperationRecord& rec : m_vecRecords)
        ReleaseParam(rec);
    m_vecRecords.clear();
}

int COperation::Undo()
{
    if (m_vecRecords.empty())
        return 0;
    ReleaseParam(m_vecRecords.back());
    m_vecRecords.pop_back();
    if (m_pMgr)
        m_pMgr->RemoveLast();
    return 1;
}

OperationRecord* COperation::GetLastRecord()
{
    return m_vecRecords.empty() ? nullptr : &m_vecRecords.back();
}

OperationRecord* COperation::GetRecord(int32_t nIndex)
{
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecRecords.size())
        return nullptr;
    return &m_vecRecords[static_cast<size_t>(nIndex)];
}

IPart* COperation::GetRecordPart(int32_t nIndex)
{
    OperationRecord* pRec = GetRecord(nIndex);
    if (!pRec)
        return nullptr;
    // A new partition exists only in the snapshot its record made.
    if (OptTypeOf(pRec->Type).bPartInOwnSnapshot)
        return FindPart(pRec->Snapshot, pRec->DiskIndex, pRec->StartSector);
    IDiskMgr* pBefore = m_pMgr ? m_pMgr->GetPrevious(pRec->Snapshot) : nullptr;
    return FindPart(pBefore, pRec->DiskIndex, pRec->StartSector);
}

wchar_t COperation::GetRecordLetter(int32_t nIndex)
{
    IPart* p = GetRecordPart(nIndex);
    return p ? p->GetDirveLetter() : 0;
}

int COperation::GetTaskName(int32_t nIndex, wchar_t* pszBuf, uint32_t nChars)
{
    OperationRecord* pRec = GetRecord(nIndex);
    if (!pRec || !pszBuf) {
        GetObjectLog()->Write("%s: Failed to GetTaskName.", ZX_LOC);
        return 0;
    }
    BuildOperationText(this, pRec, pszBuf, nChars, 1);
    return 1;
}

int COperation::GetDetail(int32_t nIndex, wchar_t* pszBuf, uint32_t nChars)
{
    OperationRecord* pRec = GetRecord(nIndex);
    if (!pRec || !pszBuf) {
        GetObjectLog()->Write("%s: Failed to GetDetail.", ZX_LOC);
        return 0;
    }
    BuildOperationText(this, pRec, pszBuf, nChars, 0);
    return 1;
}

int COperation::UnlockTask(int32_t nIndex)
{
    IPart* pPart = GetRecordPart(nIndex);
    OperationRecord* pRec = GetRecord(nIndex);
    if (!pPart || !pRec) {
        GetObjectLog()->Write("%s: Failed to GetPart in UnlockTask.", ZX_LOC);
        return 0;
    }
    if (pRec->LockId == -1)
        return 1;
    const int nResult =
        GetObjectVol()->ReleaseLock(reinterpret_cast<HANDLE>(static_cast<intptr_t>(pRec->LockId)));
    if (!nResult)
        return 0;
    pRec->LockId = -1;
    const wchar_t ch = pPart->GetDirveLetter();
    if (ch >= L'A' && ch <= L'Z')
        m_nUsedLetters |= 1u << (ch - L'A');
    return nResult;
}

int COperation::UnlockAllTasks()
{
    for (OperationRecord& rec : m_vecRecords) {
        // A quick-partition record keeps its partition count in LockId; an
        // align-all record's locks are in the align-all lock list.
        if (OptLockOf(rec) == Lock_AlignAll)
            ReleaseAlignLocks();
        if (OptTypeOf(rec.Type).bLockIdNoLock)
            continue;
        if (rec.LockId != -1) {
            GetObjectVol()->ReleaseLock(reinterpret_cast<HANDLE>(static_cast<intptr_t>(rec.LockId)));
            rec.LockId = -1;
        }
    }
    for (LockEntry& e : m_vecExtraLocks) {
        if (e.hLock != -1) {
            GetObjectVol()->ReleaseLock(reinterpret_cast<HANDLE>(static_cast<intptr_t>(e.hLock)));
            e.hLock = -1;
        }
    }
    m_vecExtraLocks.clear();
    ReleaseDiskLocks(-1);
    m_vecDeferredLocks.clear();
    if (m_pMgr && m_pMgr->GetFirst())
        m_nUsedLetters = m_pMgr->GetFirst()->GetUsedLetters();
    return 1;
}

void COperation::SetExecuteOptions(const int32_t* pPair)
{
    if (!pPair)
        return;
    m_nExecOptions[0] = pPair[0];
    m_nExecOptions[1] = pPair[1];
}

int COperation::RefreshPartInfo(IPart* pPart)
{
    if (!pPart || !m_pMgr)
        return 0;
    IDisk* pDisk = pPart->GetDisk();
    if (!pDisk)
        return 0;
    IPart* pTarget = FindPart(m_pMgr->GetLast(), pDisk->GetDiskIndex(), pPart->GetStartSector());
    if (!pTarget)
        return 0;
    if (pTarget != pPart) {
        pTarget->SetPartInfo(pPart->GetPartInfo());
        pTarget->SetSystemEx(pPart->IsSystemEx());
        pTarget->SetBootEx(pPart->IsBootEx());
        pTarget->SetActiveEx(pPart->IsActiveEx());
    }
    return 1;
}

int COperation::ReplaceBcdIfRequested()
{
    if (!m_bBcdPending)
        return 1;
    IDiskMgr* pLast = m_pMgr ? m_pMgr->GetLast() : nullptr;
    IPart* pWindows = FindPart(pLast, m_nBcdWinDisk, m_nBcdWinStart);
    IPart* pSystem = FindPart(pLast, m_nBcdSysDisk, m_nBcdSysStart);
    if (!pWindows || !pSystem) {
        GetObjectLog()->Write("%s: The Windows partition (disk %d, sector %lld) or the system partition (disk %d, "
                              "sector %lld) is not in the layout; the boot store was not fixed.",
                              ZX_LOC, m_nBcdWinDisk, static_cast<long long>(m_nBcdWinStart), m_nBcdSysDisk,
                              static_cast<long long>(m_nBcdSysStart));
        return 0;
    }
    const int nResult = ReplaceBcdForMovedSystem(pSystem, pWindows, pLast);
    if (nResult)
        m_bBcdPending = 0;
    return nResult;
}

namespace {

// "X:" of a drive letter; empty for anything that is not one.
std::wstring TargetLetterRoot(wchar_t chLetter)
{
    chLetter = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(chLetter)));
    if (chLetter < L'A' || chLetter > L'Z') {
        GetObjectLog()->Write("%s: No Windows drive letter given (%u).", ZX_LOC, static_cast<unsigned>(chLetter));
        return {};
    }
    return std::wstring(1, chLetter) + L":";
}

}  // namespace

int COperation::InstallBootTimeProgram(wchar_t chLetter)
{
    const std::wstring strRoot = TargetLetterRoot(chLetter);
    return strRoot.empty() ? 0 : CopyBootTimeProgramToTarget(strRoot);
}

int COperation::ClearOfflineBootExecute(wchar_t chLetter)
{
    const std::wstring strRoot = TargetLetterRoot(chLetter);
    return strRoot.empty() ? 0 : ::ClearOfflineBootExecute(strRoot);
}

// ---- the queuing pattern ----

OperationRecord COperation::NewRecord(int32_t nType, IDiskMgr* pClone, int32_t nDisk, int64_t nStart) const
{
    OperationRecord rec;
    rec.Type = nType;
    rec.Snapshot = pClone;
    rec.DiskIndex = nDisk;
    rec.StartSector = nStart;
    rec.NewStartSector = nStart;
    rec.LockId = -1;
    return rec;
}

IDiskMgr* COperation::CloneLast()
{
    IDiskMgr* pLast = m_pMgr ? m_pMgr->GetLast() : nullptr;
    return pLast ? pLast->Clone() : nullptr;
}

void COperation::Append(const OperationRecord& rec)
{
    m_pMgr->Add(rec.Snapshot);
    m_vecRecords.push_back(rec);
}

bool COperation::RefuseDamagedDisk(int32_t nDisk)
{
    return RefuseOnDisk(nDisk, DiskWriteRefusal);
}

bool COperation::RefuseReadOnlyDisk(int32_t nDisk)
{
    return RefuseOnDisk(nDisk, ReadOnlyRefusal);
}

bool COperation::RefuseInitDisk(int32_t nDisk)
{
    return RefuseOnDisk(nDisk, UnreadPartsRefusal);
}

bool COperation::RefuseOnDisk(int32_t nDisk, std::wstring (*pfnWhy)(IDisk*))
{
    const std::wstring strWhy = pfnWhy(FindDisk(m_pMgr ? m_pMgr->GetLast() : nullptr, nDisk));
    if (strWhy.empty())
        return false;
    SetLastText(strWhy);
    m_nRefusal = Refusal_DiskNotWritable;
    GetObjectLog()->Write("%s: Refused on disk %d: %ls", ZX_LOC, nDisk, strWhy.c_str());
    return true;
}

int COperation::Refuse(QueueRefusal eWhy, const char* pszLocation)
{
    m_nRefusal = eWhy;
    // A request for something that is not there, or one refused for no
    // reason of the table, leaves the last record's text as it was: its
    // code alone says so (the caller prints the code's text).
    if (eWhy != Refusal_NotFound && eWhy != Refusal_Unspecified)
        SetLastText(QueueRefusalText(eWhy));
    else
        SetLastText(m_strTextBefore);
    GetObjectLog()->Write("%s: Refused (%d): %ls", pszLocation, static_cast<int>(eWhy),
                          QueueRefusalText(eWhy).c_str());
    return 0;
}

void COperation::SetLastText(const std::wstring& strText)
{
    const size_t nMax = sizeof(m_szLastText) / sizeof(m_szLastText[0]) - 1;
    const size_t n = strText.size() < nMax ? strText.size() : nMax;
    std::wmemcpy(m_szLastText, strText.data(), n);
    m_szLastText[n] = 0;
}

void COperation::RemoveAllParts(IDiskMgr* pSnapshot, int32_t nDisk)
{
    IPartMgr* pPm = FindPartMgr(pSnapshot, nDisk);
    if (!pPm)
        return;
    bool bRemoved = true;
    while (bRemoved && pPm->GetPartCount() > 0) {
        bRemoved = false;
        for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
            if (p->GetSystemId() == 0)
                continue;
            pSnapshot->SetLetterFree(p->GetDirveLetter(), 1);
            bRemoved = pPm->DeletePart(p->GetStartSector()) != 0;
            break;
        }
    }
    pPm->RefreshUnallocated(0);
}
