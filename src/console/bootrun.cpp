#include "console/bootrun.h"

#include <algorithm>
#include <vector>

#include "console/cmdoperation.h"
#include "console/conout.h"
#include "console/errcodetext.h"
#include "engine/core/gptmend.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/opttype.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/winsvc/sys.h"
#include "platform/textconv.h"
#include "services/bootstate.h"

namespace {

void BootRunSay(const std::wstring& strText)
{
    ConPrint(strText + L"\n");
}

// Moves the pointer past the line with fresh disk lines of the layout now on
// the disks, keeping the file's disk numbers.
bool BootRunAdvance(CConfigMgr& reader, int32_t nLine)
{
    ManagerPtr pMgr(CreateObjectMgr());
    if (!pMgr || pMgr->InitManager() != 1)
        return false;
    const int32_t nNext = nLine + 1 > reader.GetTotalCount() ? 0 : nLine + 1;
    return reader.RewriteHeader(pMgr->GetFirst(), nNext) == 1;
}

// Nothing is left to run: our boot-execute entry goes, and so does the copy
// of the SYSTEM hive that was saved for the queue. An entry that stays would
// start the runner at every start: that is said, and is no success.
BootRunResult BootRunFinish()
{
    UpdateRegistry(nullptr, 0);
    if (!RemoveSystemHiveCopy())
        GetObjectLog()->Write("%s: The copy of the SYSTEM hive could not be deleted.", ZX_LOC);
    if (IsExistRegistry(nullptr)) {
        GetObjectLog()->Write("%s: Our boot-execute entry could not be removed.", ZX_LOC);
        BootRunSay(L"The boot-time program's entry could not be removed; the next start tries again.");
        return BootRun_FinishFailed;
    }
    return BootRun_Done;
}

// Whether the tables a begun record changed are whole before it is passed
// as done: a GPT a cut left out of step is mended first (*pMended, and the
// disks must be read again). The reason when one is not whole.
std::wstring BootRunTablesFault(const std::vector<HandoffRunChange>& changes, IDiskMgr* pNow,
                                const CConfigMgr& reader, bool* pMended)
{
    *pMended = false;
    std::vector<int32_t> seen;
    for (const HandoffRunChange& change : changes) {
        if (std::find(seen.begin(), seen.end(), change.nDisk) != seen.end())
            continue;
        seen.push_back(change.nDisk);
        IDisk* pDisk = pNow ? pNow->GetDisk(reader.PresentIndexOf(change.nDisk)) : nullptr;
        if (!pDisk)
            return L"disk " + std::to_wstring(change.nDisk) + L" is not there";
        const GptMendResult mend = MendCutGpt(pDisk);
        if (mend == GptMendResult::Mended) {
            *pMended = true;
            return std::wstring();
        }
        std::string strFault = GptCopiesFault(pDisk);
        if (strFault.empty() && pDisk->GetLayoutFault() && *pDisk->GetLayoutFault())
            return L"disk " + std::to_wstring(change.nDisk) + L": " + pDisk->GetLayoutFault();
        if (!strFault.empty())
            return L"disk " + std::to_wstring(change.nDisk) + L": " + PlatNarrowToWide(strFault);
    }
    return std::wstring();
}

}  // namespace

BootRunResult RunBootTimeQueue(int32_t nMaxRecords, int32_t* pRun)
{
    const CBeforeWindowsScope beforeWindows;
    int32_t nRun = 0;
    if (pRun)
        *pRun = 0;
    for (;;) {
        ManagerPtr pMgr(CreateObjectMgr());
        if (!pMgr || pMgr->InitManager() != 1) {
            BootRunSay(L"The disks cannot be read.");
            return BootRun_Refused;
        }
        CConfigMgr reader(pMgr.get());
        if (reader.IsUnreadable()) {
            // Whether work is left cannot be told: the queue and our entry stay.
            BootRunSay(L"The Windows folder cannot be read, so whether a carried-over queue is left cannot be told. "
                       L"Nothing was run; the queue is kept.");
            GetObjectLog()->Write("%s: The Windows folder cannot be read; the carried-over queue is kept.", ZX_LOC);
            return BootRun_Refused;
        }
        if (!reader.IsOpen()) {
            BootRunSay(L"There is no carried-over queue.");
            return BootRunFinish();
        }
        if (!reader.GetParseResult()) {
            BootRunSay(L"The carried-over queue cannot be read: " + reader.GetParseError() + L". Nothing was run.");
            return BootRun_Refused;
        }
        if (reader.GetParsedCount() == 0) {
            BootRunSay(L"Nothing is left to run.");
            return BootRunFinish();
        }
        if (nMaxRecords >= 0 && nRun >= nMaxRecords)
            return BootRun_Done;
        if (!CheckConfig(&reader, pMgr.get(), 1)) {
            BootRunSay(L"The disks named in the carried-over queue are not the disks of this machine. Nothing was run.");
            return BootRun_Refused;
        }
        const ConfigOperation& op = *reader.GetOperationItem(0);
        const int32_t nLine = op.LineNumber;
        // A record begun before a cut whose changes are all on the disks took
        // effect (a move its journal finished at this start included): it is
        // not run again, the pointer moves past it.
        std::vector<HandoffRunChange> begun;
        if (reader.GetRunning() == nLine && reader.ReadRunChanges(&begun) &&
            HandoffChangesHold(begun, pMgr->GetFirst(), reader)) {
            // Its changes are there, but a table write it was cut in may
            // have left the table itself damaged: it is passed only whole.
            bool bMended = false;
            const std::wstring strFault = BootRunTablesFault(begun, pMgr->GetFirst(), reader, &bMended);
            if (bMended)
                continue;
            if (!strFault.empty()) {
                BootRunSay(L"Operation " + std::to_wstring(nLine) + L" of " + std::to_wstring(reader.GetTotalCount()) +
                           L" took effect before the last run was cut, but the partition table it left is damaged (" +
                           strFault + L"). Nothing more was run; the queue is kept.");
                GetObjectLog()->Write("%s: Carried-over operation %d took effect before a cut, but its table is "
                                      "damaged (%ls); it is not passed.",
                                      ZX_LOC, nLine, strFault.c_str());
                return BootRun_Refused;
            }
            BootRunSay(L"Operation " + std::to_wstring(nLine) + L" of " + std::to_wstring(reader.GetTotalCount()) +
                       L" took effect before the last run was cut.");
            GetObjectLog()->Write("%s: Carried-over operation %d took effect before a cut; it is passed.", ZX_LOC,
                                  nLine);
            if (!BootRunAdvance(reader, nLine)) {
                BootRunSay(L"The carried-over queue's pointer cannot be moved past operation " +
                           std::to_wstring(nLine) + L".");
                return BootRun_RecordFailed;
            }
            ++nRun;
            if (pRun)
                *pRun = nRun;
            continue;
        }
        if (OptTypeOf(op.Operation).bNoStep) {
            // Nothing of it runs before Windows: the line is passed.
            if (!BootRunAdvance(reader, nLine))
                return BootRun_RecordFailed;
            continue;
        }
        COperation operation;
        operation.Init(pMgr.get());
        std::vector<int32_t> lines;
        const int nLoad = operation.LoadHandoffRecords(1, false, false, &lines);
        if (nLoad != 0 || operation.GetCount() != 1) {
            BootRunSay(L"Operation " + std::to_wstring(nLine) + L" of the carried-over queue was refused (" +
                       std::to_wstring(nLoad) + L"). Nothing more was run.");
            return BootRun_Refused;
        }
        // The record is noted as begun, with what it changes, before it runs.
        const OperationRecord* pRec = operation.GetRecord(0);
        if (!pRec || !reader.WriteRunState(nLine, HandoffLayoutChanges(pMgr->GetFirst(), pRec->Snapshot, reader),
                                           pRec->Snapshot)) {
            BootRunSay(L"Operation " + std::to_wstring(nLine) +
                       L" of the carried-over queue cannot be noted in its file. Nothing more was run.");
            return BootRun_RecordFailed;
        }
        wchar_t szName[256] = {};
        operation.GetTaskName(0, szName, 256);
        szName[255] = 0;
        BootRunSay(L"Operation " + std::to_wstring(nLine) + L" of " + std::to_wstring(reader.GetTotalCount()) +
                   L": " + szName);
        IProgress* pProgress = CreateObjectPrg();
        ProgressNotify notice{};
        notice.Target = reinterpret_cast<uintptr_t>(&ConsoleProgressCallback);
        notice.Context = &operation;
        pProgress->SetNotifyTarget(&notice);
        pProgress->EnableCallbackMode();
        const int bOk = operation.Execute(pProgress);
        const int nCode = pProgress->GetErrorCode();
        delete pProgress;
        ResetConsoleProgress();
        if (!bOk || nCode != 0) {
            BootRunSay(L"\n" + ErrorCodeText(nCode));
            BootRunSay(L"Operation " + std::to_wstring(nLine) + L" failed; the next run starts with it again.");
            GetObjectLog()->Write("%s: Carried-over operation %d failed with %d.", ZX_LOC, nLine, nCode);
            return BootRun_RecordFailed;
        }
        BootRunSay(L"");
        if (!BootRunAdvance(reader, nLine)) {
            BootRunSay(L"The carried-over queue's pointer cannot be moved past operation " + std::to_wstring(nLine) +
                       L".");
            return BootRun_RecordFailed;
        }
        ++nRun;
        if (pRun)
            *pRun = nRun;
    }
}
