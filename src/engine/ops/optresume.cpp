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

void CopyLabel(wchar_t* pDest, const wchar_t* pSrc)
{
    std::memset(pDest, 0, sizeof(wchar_t) * kHandoffLabelChars);
    for (size_t i = 0; i < kHandoffLabelChars - 1 && pSrc[i]; ++i)
        pDest[i] = pSrc[i];
}

// A request of the add-operations, zeroed.
template <typename T>
T ZeroedRequest()
{
    T req;
    std::memset(&req, 0, sizeof(req));
    return req;
}

// The fields a create and a format share: the partition and its new file
// system.
template <typename T>
T FileSystemRequest(const ConfigOperation& op)
{
    T req = ZeroedRequest<T>();
    req.nDiskIndex = op.DiskIndex;
    req.nStartSector = op.StartSector;
    CopyLabel(req.szLabel, op.Label);
    req.nFileSystem = op.FileSysType;
    req.nClusterSectors = static_cast<uint16_t>(op.ClusterSize);
    req.nClusterSectors32 = static_cast<uint32_t>(op.exClusterSize);
    return req;
}

// The fields every copied partition has: where it comes from and where it
// goes, on the line's disks.
void TakeCopyItem(DiskCopyPartItem& item, const ConfigOperation& op, int64_t nSrcStart, int64_t nDestStart,
                  int64_t nDestSectors, int32_t bPrimary, wchar_t chLetter, int32_t bEqualToSource)
{
    item.nSrcDiskIndex = op.DiskIndex;
    item.nDestDiskIndex = op.DestDiskIndex;
    item.nSrcStartSector = nSrcStart;
    item.nDestStartSector = nDestStart;
    item.nDestSectors = nDestSectors;
    item.bPrimary = bPrimary;
    item.chLetter = chLetter;
    item.bSectorBySector = op.IsSbys;
    item.bEqualToSource = bEqualToSource;
}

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

// ---------------------------------------------------------------------------
// Per type: an operation line handed to its add-operation as a dialog would
// hand it. The rows that name them are in opttype.cpp.
// ---------------------------------------------------------------------------

int QueueCreate(COperation& o, ConfigOperation& op, IPart** ppPlaced, int64_t* pRequested)
{
    CreatePartRequest req = FileSystemRequest<CreatePartRequest>(op);
    req.nSectors = op.TotalSector;
    req.bPrimary = op.IsPrimary;
    req.chLetter = op.DriveLetter;
    req.nSsdAlign = op.SSD;
    *pRequested = op.StartSector;
    return o.Create(req, ppPlaced);
}

int QueueFormat(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    FormatRequest req = FileSystemRequest<FormatRequest>(op);
    return o.Format(req);
}

int QueueDelete(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.Delete(op.DiskIndex, op.StartSector, op.IsErase, static_cast<uint64_t>(op.GA), 1);
}

int QueueSetLabel(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.SetLabel(op.DiskIndex, op.StartSector, op.Label);
}

int QueueChangeLetter(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.ChangeLetter(op.DiskIndex, op.StartSector, op.DriveLetter);
}

int QueueSetHide(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.SetHide(op.DiskIndex, op.StartSector, op.IsHide);
}

int QueueSetActive(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.SetActive(op.DiskIndex, op.StartSector);
}

int QueueMovsize(COperation& o, ConfigOperation& op, IPart** ppPlaced, int64_t* pRequested)
{
    *pRequested = op.NewStartSector;
    return o.MoveResize(op.DiskIndex, op.StartSector, op.NewStartSector, op.NewTotalSector, ppPlaced, 0, op.SSD, 0,
                        op.ResizeType, static_cast<uint64_t>(op.GA));
}

int QueueConvert(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.Convert(op.DiskIndex, op.StartSector, op.ToNtfs);
}

int QueueClearDisk(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.ClearDiskEx(op.WipeMethod, op.DiskIndex, op.IsErase, op.Passes);
}

int QueueWipeSpace(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.WipeSpaceEx(op.WipeMethod, op.DiskIndex, op.StartSector, op.Passes, op.WipePart);
}

int QueueWipeDisk(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.WipeEx(op.WipeMethod, op.DiskIndex, op.StartSector, op.Passes);
}

int QueuePartCopy(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    DiskCopyPartItem item = ZeroedRequest<DiskCopyPartItem>();
    TakeCopyItem(item, op, op.StartSector, op.NewStartSector, op.NewTotalSector, op.IsPrimary, op.DriveLetter,
                 op.IsEqualSrc);
    item.b4KAlign = op.SSD;
    item.bMigrate = op.MOS;
    item.bDestToGpt = op.LIKE;
    item.bClearDest = op.CLR;
    return o.CopyPartition(&item);
}

int QueueDiskCopy(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    auto pReq = std::make_unique<DiskCopyRequest>();
    std::memset(pReq.get(), 0, sizeof(DiskCopyRequest));
    const size_t nItems = op.Items ? op.Items->size() : 0;
    pReq->nCount = static_cast<int32_t>(nItems);
    pReq->nSrcDiskIndex = op.DiskIndex;
    pReq->nDestDiskIndex = op.DestDiskIndex;
    pReq->bSectorBySector = op.IsSbys;
    for (size_t i = 0; i < nItems && i < kHandoffMaxItems; ++i) {
        const ConfigPartItem& s = (*op.Items)[i];
        DiskCopyPartItem& d = pReq->items[i];
        TakeCopyItem(d, op, s.SS, s.NSS, s.NTS, s.IP, s.DL, s.ESP);
        d.bActiveAfter = s.ACTEX;
        d.bSystemAfter = s.SYSEX;
        d.bBootAfter = s.BOOTEX;
    }
    return o.CopyDisk(pReq.get());
}

int QueueSplit(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    SplitRequest req = ZeroedRequest<SplitRequest>();
    req.nDiskIndex = op.DiskIndex;
    req.StartSector = op.StartSector;
    req.TotalSector = op.TotalSector;
    req.NewStartSector = op.NewStartSector;
    req.NewTotalSector = op.NewTotalSector;
    req.SSD = op.SSD;
    if (op.IsSbys) {
        req.ExtendedSize = op.NewTotalSector;
        req.IsPrimary = op.IsPrimary;
        req.DriveLetter = op.DriveLetter;
        CopyLabel(req.Label, op.Label);
        req.FileSysType = op.FileSysType;
    }
    return o.Split(req);
}

int QueueMerge(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    // The merged partition and its letter, the one it takes in, the free
    // region it takes in.
    MergeParam param{.nDiskIndex = op.DiskIndex, .chLetter = op.DriveLetter, .nFirstStart = op.StartSector,
                     .nSecondStart = op.NewStartSector, .nFreeStart = op.NewTotalSector, .bRight = op.bRight};
    return o.Merge(param);
}

int QueueConvertPrilog(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    int64_t nNewStart = 0;
    return o.ConvertPrilog(op.DiskIndex, op.StartSector, op.IsLogical, &nNewStart, op.IsEqualSrc);
}

int QueueChangePartType(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.ChangePartType(op.DiskIndex, op.StartSector, static_cast<uint8_t>(op.PartType));
}

int QueueChangeSerial(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.ChangeSerial(op.DiskIndex, op.StartSector, op.Serial);
}

int QueueRebuildMBR(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.RebuildMBR(op.DiskIndex, op.MbrType);
}

int QueueConvertMbrGpt(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.ConvertMbrGpt(op.DiskIndex, op.IsMBR, op.StartSector);
}

int QueueInitDisk(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.InitDisk(op.DiskIndex, op.IsMBR);
}

int QueueAlignDisk(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.AlignDisk(op.DiskIndex, op.AlignSector, op.AllAlign);
}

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
