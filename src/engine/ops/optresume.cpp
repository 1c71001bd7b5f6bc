// The operation object's side of the boot-time hand-off: writing the queue
// for a restart, and queuing the file's operation lines again afterwards
// exactly as a dialog would, each validated on its own layout clone.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/ops/handoff.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/optrows.h"
#include "engine/ops/winfolderfiles.h"
#include "engine/report/logfile.h"
#include "platform/plainfile.h"

namespace {

// Result codes of the loaders.
constexpr int kLoadDone = 0;
constexpr int kLoadNothing = 11;
constexpr int kLoadDisksDiffer = 12;
constexpr int kLoadRefused = 13;

}  // namespace

void SetCarryOverStart(IOperation* pOpt, int32_t nFirst)
{
    if (auto* p = dynamic_cast<COperation*>(pOpt))
        p->SetCarryOverStart(nFirst);
}

int COperation::WriteBootTimeConfig(int32_t bNoRegister)
{
    int nWritten = 0;
    const size_t nFirst = static_cast<size_t>(std::max<int32_t>(m_nCarryOverStart, 0));
    if (nFirst == 0) {
        nWritten = UpdateConfigFile(nullptr, m_vecRecords, m_pMgr);
    } else if (nFirst < m_vecRecords.size() && m_pMgr) {
        // Those that ran are not handed over: the disks are as the last of
        // them left them, which is the layout before the first one carried.
        const std::vector<OperationRecord> vecRest(m_vecRecords.begin() + static_cast<std::ptrdiff_t>(nFirst),
                                                   m_vecRecords.end());
        nWritten = UpdateConfigFileOver(vecRest, m_pMgr->GetPrevious(vecRest.front().Snapshot), m_pMgr);
    } else {
        GetObjectLog()->Write("%s: Nothing is left to carry over (first record %d of %d).", ZX_LOC,
                              static_cast<int>(nFirst), static_cast<int>(m_vecRecords.size()));
    }
    if (!nWritten)
        return 9;
    if (bNoRegister)
        return 0;
    if (!UpdateRegistry(nullptr, 1)) {
        // Without its boot-time entry nothing would run the file; it must
        // not be left behind for a later start to take up.
        std::wstring strPath;
        if (HandoffFilePath(&strPath))
            WinFolderDeleteFile(strPath);
        return 10;
    }
    return 0;
}

int COperation::QueueHandoffLine(ConfigOperation& op, IPart** ppPlaced, int64_t* pRequested, bool* pSkipped)
{
    const OptTypeRow& row = OptTypeOf(op.Operation);
    *pSkipped = !row.pfnLineQueue;
    return row.pfnLineQueue ? row.pfnLineQueue(*this, op, ppPlaced, pRequested) : 0;
}

// Each type's line is handed to its add-operation, as a dialog would hand it,
// by the builder its row names, beside the row in its row file (row*.cpp).

int COperation::LoadHandoffRecords(int32_t nMax, bool bRepoint, bool bUpdateFile, std::vector<int32_t>* pLines)
{
    CConfigMgr reader(m_pMgr);
    if (!reader.IsOpen() || !reader.GetParseResult())
        return kLoadNothing;
    m_nHandoffCount = reader.GetTotalCount();
    if (!CheckConfig(&reader, m_pMgr, 1))
        return kLoadDisksDiffer;
    int32_t n = reader.GetLoadCount(m_pMgr);
    if (nMax >= 0 && n > nMax)
        n = nMax;
    if (n == 0)
        return kLoadNothing;
    int nLast = 0;
    for (int32_t i = 0; i < n; ++i) {
        ConfigOperation& op = *reader.GetOperationItem(i);
        IPart* pPlaced = nullptr;
        int64_t nRequested = 0;
        bool bSkipped = false;
        const int nResult = QueueHandoffLine(op, bRepoint ? &pPlaced : nullptr, &nRequested, &bSkipped);
        if (bSkipped) {
            // A kind that is not queued (turning BitLocker off) counts with
            // the line before it; as the first line it stops the load.
            if (i == 0) {
                nLast = 0;
                break;
            }
            continue;
        }
        nLast = nResult;
        if (!nResult)
            break;
        if (pLines)
            pLines->push_back(op.LineNumber);
        if (!pPlaced || !pPlaced->GetDisk() || pPlaced->GetStartSector() == nRequested)
            continue;
        // The add-operation placed the partition elsewhere (alignment): the
        // later lines that name the requested start on that disk follow it.
        const int32_t nDisk = pPlaced->GetDisk()->GetDiskIndex();
        const int64_t nPlaced = pPlaced->GetStartSector();
        for (int32_t k = i + 1; k < n; ++k) {
            ConfigOperation& later = *reader.GetOperationItem(k);
            if (later.DiskIndex != nDisk)
                continue;
            if (OptTypeOf(later.Operation).bLineItems && later.Items) {
                for (ConfigPartItem& item : *later.Items)
                    if (item.SS == nRequested)
                        item.SS = nPlaced;
            } else if (later.StartSector == nRequested) {
                later.StartSector = nPlaced;
            }
        }
    }
    if (!nLast)
        return kLoadRefused;
    if (bUpdateFile) {
        reader.UpdateHeaderAndPointer(m_pMgr);
        if (reader.ReadPointer() == 0)
            UpdateRegistry(nullptr, 0);
    }
    return kLoadDone;
}

int COperation::LoadConfigOperations()
{
    return LoadHandoffRecords(-1, false, true, nullptr);
}

int COperation::LoadConfigOperations2()
{
    return LoadHandoffRecords(-1, true, true, nullptr);
}

int COperation::CheckConfigFile()
{
    CConfigMgr reader(m_pMgr);
    return CheckConfig(&reader, m_pMgr, 0);
}

int COperation::IsBootTimeWorkDone()
{
    CConfigMgr reader(m_pMgr);
    m_nHandoffCount = reader.GetTotalCount();
    if (m_nHandoffCount > 0)
        return 0;
    UpdateRegistry(nullptr, 0);
    return IsExistRegistry(nullptr) ? 0 : 1;
}

int32_t COperation::GetConfigPointer(int32_t* pPointer)
{
    CConfigMgr reader(m_pMgr);
    m_nHandoffCount = reader.GetTotalCount();
    if (pPointer)
        *pPointer = reader.ReadPointer();
    return m_nHandoffCount;
}

int32_t COperation::GetConfigDoneCount()
{
    CConfigMgr reader(m_pMgr);
    const int32_t p = reader.ReadPointer();
    if (p == 0)
        return m_nHandoffCount;
    if (p <= 1)
        return 0;
    return p - 1;
}
