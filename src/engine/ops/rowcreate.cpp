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
    // The lines below use v.pPart and v.pDisk, so nothing more is written when this fails.
    if (!StartAndPart(v, pLine))
        return;
    IPart* P = v.pPart;
    // On a GPT disk the size goes out one sector larger: 204800 becomes 204801, while on an MBR
    // disk it stays 204800. QueueCreate passes the number on to nSectors unchanged.
    pLine->Int(L"TotalSector", P->GetTotalSector() + (v.pDisk->IsGpt() ? 1 : 0));
    pLine->Int(L"IsPrimary", P->IsPrimary() ? 1 : 0);
    pLine->Char(L"DriveLetter", P->GetDirveLetter());
    pLine->Text(L"Label", PartLabel(P));
    pLine->Int(L"FileSysType", P->GetFileSystem());
    pLine->Int(L"ClusterSize", P->GetClusterSectors());
    pLine->Int(L"SSD", v.rec.Value);
    // The cluster size is written twice, from two separate fields of the partition. This one is
    // unsigned and has its own key, so both keys must be kept.
    pLine->UInt(L"exClusterSize", P->GetClusterSectors32());
}

// FileSystemRequest fills what a format also needs, and the lines after it add what only a new
// partition has. The start sector asked for goes out through pRequested before Create runs, so it
// is set even if Create fails. With ppPlaced the caller can then see both the place wanted and the
// partition made. The other queue functions here leave these two parameters unused.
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

// The labels go in a fixed order: file system, type, then alignment. Without a new partition the
// type is reported as "logic".
void EventCreate(const OptView& v, ExecuteEvent* pEvent)
{
    pEvent->vecLabels.push_back(FsLabel(v.pNew));
    AddEventLabel(pEvent, v.pNew && v.pNew->IsPrimary() ? "primary" : "logic");
    AddEventLabel(pEvent, SsdLabel(v.pRec->Value));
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

// A format changes neither place nor size, so beyond what StartAndPart writes only the label, file
// system and the two cluster sizes go out.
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

// Two formats become one: P's resulting partition takes over what N would have made of it, and N
// is dropped. If P chose 4 KB clusters and N 8 KB, P's partition ends with 8 KB and with N's used
// sectors. If either partition is absent nothing is copied, yet N is still dropped.
OptFold FoldFormat(FoldView& v)
{
    IPart* pResP = v.pResP;
    IPart* pResN = v.pResN;
    if (pResP && pResN) {
        pResP->SetLabel(pResN->GetLabel());
        pResP->SetFileSystem(pResN->GetFileSystem());
        pResP->SetClusterSectors(pResN->GetClusterSectors());
        pResP->SetClusterSectors32(pResN->GetClusterSectors32());
        pResP->SetUsedSector(pResN->GetUsedSector());
        // An ext format also took the letter away.
        if (pResN->GetDirveLetter() == L'*' && pResP->GetDirveLetter() != L'*') {
            // The letter must be given back in P's snapshot before the next line overwrites it
            // with '*', because it is read from the partition itself.
            v.P.Snapshot->SetLetterFree(pResP->GetDirveLetter(), 1);
            pResP->SetDriveLetter(L'*');
        }
        wchar_t szFs[32] = {0};
        GetFileSystemName(pResP->GetFileSystem(), szFs);
        // The text is made after the copying, so it names the final file system and letter. If the
        // letter has just been taken away, it shows '*'. The "cs" stands for the character and the
        // string that follow.
        v.strText = FormatCheckedKey(L"0009", "cs", L"Format partition %c: as %s", pResP->GetDirveLetter(), szFs);
    }
    return Fold_DropNew;
}

void EventFormat(const OptView& v, ExecuteEvent* pEvent)
{
    IPart* pNew = v.pNew;
    pEvent->vecLabels.push_back(FsLabel(pNew));
    // This stays 0 when the partition has no disk, and the label is then "0K".
    uint32_t nBytes = 0;
    if (pNew && pNew->GetDisk())
        nBytes = pNew->GetDisk()->GetBytesPerSector();
    const uint32_t nCluster = pNew ? nBytes * pNew->GetClusterSectors() : 0;
    // Eight sectors of 512 bytes are 4096 bytes, which gives "4K". The division drops the
    // remainder, so a cluster under 1024 bytes shows as "0K".
    pEvent->vecLabels.push_back(std::to_string(nCluster / 1024) + "K");
}

}  // namespace

extern const OptTypeRow kRowFormat = {
    .nType = Opt_Format, .pfnExecutor = _Format, .nDisplayKind = 1, .pszNameKey = L"0048", .pDetail = &kDescFormat,
    .pDump = &kDumpFormat, .pszEventGroup = "part", .pszEventFeature = "format-part", .pfnEvent = EventFormat,
    .pfnFold = FoldFormat, .bPartitionStep = true, .bSyncsWithSystem = true, .pfnLineWrite = LineFormat,
    .arrLineKeys = {L"DiskIndex", L"StartSector", L"Label", L"FileSysType", L"ClusterSize", L"exClusterSize"},
    .pfnLineQueue = QueueFormat};
