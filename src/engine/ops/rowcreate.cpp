// A new partition and a format: the rows of the two types that give a partition
// a new file system, and the builders they name.
#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optrows.h"

namespace {

const DescBlock kDescCreate = {{{kWordDisk, T_Disk}, {kWordLetter, T_Letter}, {kWordFs, T_Fs}, {kWordLabel, T_Label}, {kWordSize, T_Size}}};

const DumpBlock kDumpCreate = {
    "Creating Partition", kFirst, kRest,
    {{kHD, S_Disk}, {kDL, S_Letter}, {kFS, S_Fs}, {kPL, S_Label}, {kSZ, S_Size}, {kSS, S_Start}, {kPS, S_PtStart},
     {kTS, S_Total}, {kPT, S_PtTotal}, {kLP, S_Primary}, {kCS, S_Cluster}}};

void LineCreate(const HandoffView& v, CHandoffLine* pLine)
{
    if (!StartAndPart(v, pLine))
        return;
    IPart* P = v.pPart;
    pLine->Int(L"TotalSector", P->GetTotalSector() + (v.pDisk->IsGpt() ? 1 : 0));
    pLine->Int(L"IsPrimary", P->IsPrimary() ? 1 : 0);
    pLine->Char(L"DriveLetter", P->GetDirveLetter());
    pLine->Text(L"Label", PartLabel(P));
    pLine->Int(L"FileSysType", P->GetFileSystem());
    pLine->Int(L"ClusterSize", P->GetClusterSectors());
    pLine->Int(L"SSD", v.rec.Value);
    pLine->UInt(L"exClusterSize", P->GetClusterSectors32());
}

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

}  // namespace

extern const OptTypeRow kRowCreatePart = {
    .nType = Opt_CreatePart, .pfnExecutor = _CreatePart, .nDisplayKind = 0, .pszNameKey = L"0042",
    .pDetail = &kDescCreate, .pDump = &kDumpCreate, .pszEventGroup = "part", .pszEventFeature = "create-part",
    .pfnEvent = EventCreate, .bPartInOwnSnapshot = true, .bNoLockTask = true, .bPartitionStep = true,
    .bSyncsWithSystem = true, .pfnLineWrite = LineCreate,
    .arrLineKeys = {L"DiskIndex", L"StartSector", L"TotalSector", L"IsPrimary", L"DriveLetter", L"Label",
                    L"FileSysType", L"ClusterSize", L"SSD", L"exClusterSize"},
    .pfnLineQueue = QueueCreate};

namespace {

const DescBlock kDescFormat = {{{kWordLetter, T_Letter}, {kWordFs, T_Fs}, {kWordLabel, T_Label}, {kWordCluster, T_FormatCluster}, {kWordSize, T_Size}}};

const DumpBlock kDumpFormat = {
    "Formatting Partition", kFirst, kRest,
    {{kHD, S_Disk}, {kDL, S_Letter, Role_Old}, {kFS, S_FsChange, Role_Old, Role_New},
     {kPL, S_LabelChange, Role_Old, Role_New}, {kSZ, S_Size}, {kSS, S_Start}, {kPS, S_PtStart}, {kTS, S_Total},
     {kPT, S_PtTotal}, {kCS, S_ClusterChange, Role_Old, Role_New}}};

void LineFormat(const HandoffView& v, CHandoffLine* pLine)
{
    if (!StartAndPart(v, pLine))
        return;
    IPart* P = v.pPart;
    pLine->Text(L"Label", PartLabel(P));
    pLine->Int(L"FileSysType", P->GetFileSystem());
    pLine->Int(L"ClusterSize", P->GetClusterSectors());
    pLine->UInt(L"exClusterSize", P->GetClusterSectors32());
}

int QueueFormat(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    FormatRequest req = FileSystemRequest<FormatRequest>(op);
    return o.Format(req);
}

}  // namespace

extern const OptTypeRow kRowFormat = {
    .nType = Opt_Format, .pfnExecutor = _Format, .nDisplayKind = 1, .pszNameKey = L"0048", .pDetail = &kDescFormat,
    .pDump = &kDumpFormat, .pszEventGroup = "part", .pszEventFeature = "format-part", .pfnEvent = EventFormat,
    .pfnFold = FoldFormat, .bPartitionStep = true, .bSyncsWithSystem = true, .pfnLineWrite = LineFormat,
    .arrLineKeys = {L"DiskIndex", L"StartSector", L"Label", L"FileSysType", L"ClusterSize", L"exClusterSize"},
    .pfnLineQueue = QueueFormat};
