#include "engine/core/summary.h"

#include <cstdio>
#include <cwchar>
#include <vector>

#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "engine/report/sizetext.h"
#include "ntfs/ntfsstd.h"
#include "ondisk/lebytes.h"
#include "platform/textconv.h"
#include "engine/winsvc/vol.h"

namespace {

constexpr uint32_t PRODUCT_NAME_CHARS = 1024;
constexpr size_t PRODUCT_NAME_BYTES = 1024;
constexpr size_t LABEL_BYTES = 64;

// Cylinder, head and sector of a sector number as the summary shows them.
struct Chs {
    int64_t nCylinder = 0;
    int nHead = 0;
    int nSector = 0;
};

Chs ToChs(int64_t nSector, int64_t nCylinders, uint32_t nHeads, uint32_t nSectorsPerTrack)
{
    Chs chs;
    if (nHeads == 0 || nSectorsPerTrack == 0 || nCylinders == 0 || nSector < 0)
        return chs;
    chs.nCylinder = nSector / (int64_t(nHeads) * nSectorsPerTrack);
    chs.nHead = static_cast<int>((nSector / nSectorsPerTrack) % nHeads);
    chs.nSector = static_cast<int>(nSector % nSectorsPerTrack + 1);
    return chs;
}

std::string Narrow(const std::wstring& str, size_t nMaxBytes)
{
    std::string strOut = PlatWideToNarrow(str);
    if (strOut.size() > nMaxBytes)
        strOut.resize(nMaxBytes);
    return strOut;
}

std::string DiskKind(IDisk* pDisk)
{
    if (pDisk->IsDynamic())
        return "Dynamic Disk";
    // A disk whose partition table cannot be trusted is named so whatever its style.
    if (pDisk->GetExtraFlag())
        return "No Supported Disk";
    if (pDisk->IsGpt())
        return "GPT Disk";
    if (pDisk->IsOffline())
        return "Offline Disk";
    return "Base Disk";
}

std::string DiskSignatureText(IDisk* pDisk)
{
    char szText[64];
    const uint8_t* g = pDisk->GetGptDiskGuid();
    if (pDisk->IsGpt() && g) {
        std::snprintf(szText, sizeof(szText), "%08x%04x%04x%08x%08x", GetLe32(g), unsigned(GetLe16(g + 4)),
                      unsigned(GetLe16(g + 6)), GetLe32(g + 8), GetLe32(g + 12));
    } else {
        std::snprintf(szText, sizeof(szText), "%08x", pDisk->GetDiskSignature());
    }
    return szText;
}

void WriteDiskSummary(IDiskMgr* pDiskMgr)
{
    ILogFile* pLog = GetObjectLog();
    pLog->Write("%s", "\r\n\r\nDisks Summary:");
    pLog->Write("%s", "================================================================");
    pLog->Write("%s", "Disk Index\tTotal Sector\t\tGeometry\t\t\tProduct Name\t\t\t\tDiskSign");
    pLog->Write("%s", "----------\t------------\t\t--------\t\t\t------------\t\t\t\t------------");
    for (IDisk* pDisk = pDiskMgr->GetFirstDisk(); pDisk; pDisk = pDiskMgr->GetNextDisk()) {
        std::vector<wchar_t> szProduct(PRODUCT_NAME_CHARS + 1, 0);
        std::string strProduct;
        if (pDisk->GetProductName(szProduct.data(), PRODUCT_NAME_CHARS))
            strProduct = Narrow(szProduct.data(), PRODUCT_NAME_BYTES);
        int64_t nCylinders = 0;
        uint32_t nHeads = 0, nSectorsPerTrack = 0, nSectorSize = 0;
        int32_t bNotFixed = 0;
        pDisk->GetGeometry(&nCylinders, &nHeads, &nSectorsPerTrack, &bNotFixed, &nSectorSize);
        const int64_t nTotal = pDisk->GetTotalSector();
        char szLine[4096];
        std::snprintf(szLine, sizeof(szLine), "%d\t\t%lld (%s)\t(%lld,%d,%d,%d)\t\t%s (%s)\t\t%s",
                      static_cast<int>(pDisk->GetDiskIndex()), static_cast<long long>(nTotal),
                      SummarySizeText(int64_t(nSectorSize) * nTotal).c_str(), static_cast<long long>(nCylinders),
                      static_cast<int>(nHeads), static_cast<int>(nSectorsPerTrack), static_cast<int>(nSectorSize),
                      strProduct.c_str(), DiskKind(pDisk).c_str(), DiskSignatureText(pDisk).c_str());
        pLog->Write("%s", szLine);
    }
}

// The name with the volume's version where the file system has one ("NTFS(3.1)").
std::string FileSystemName(IPart* pPart, int32_t nDisk)
{
    const FsRow* pFs = FindFs(pPart->GetFileSystem());
    if (!pFs)
        return std::string();
    if (!pFs->pfnVersion)
        return pFs->pszLogName;
    uint8_t nMajor = 0, nMinor = 0;
    if (!pFs->pfnVersion(static_cast<uint32_t>(nDisk), pPart->GetStartSector(), &nMajor, &nMinor))
        nMajor = nMinor = 0;
    char szName[32];
    std::snprintf(szName, sizeof(szName), "%s(%d.%d)", pFs->pszLogName, nMajor, nMinor);
    return szName;
}

std::string StatusText(IPart* pPart)
{
    std::string str;
    if (pPart->IsActive())
        str += "Act ";
    if (pPart->IsHidden())
        str += "Hid ";
    if (pPart->IsBoot())
        str += "Boot ";
    if (pPart->IsSystem())
        str += "Sys ";
    return str.empty() ? "None" : str;
}

std::string TableKindText(IDisk* pDisk, IPart* pPart)
{
    if (!pDisk->IsGpt())
        return pPart->IsPrimary() ? "Primary" : "Logical";
    switch (pPart->GetGptEntry()->nKind) {
    case GptKind_Efi:
        return "GPT,EFI";
    case GptKind_Msr:
        return "GPT,MSR";
    case GptKind_LdmMetadata:
        return "GPT,LdmMeta";
    case GptKind_LdmData:
        return "GPT,LdmData";
    case GptKind_BasicData:
        return "GPT,Data";
    case GptKind_Recovery:
        return "GPT,WRE";
    default:
        return "GPT";
    }
}

void WritePartitionSummary(IDiskMgr* pDiskMgr)
{
    ILogFile* pLog = GetObjectLog();
    pLog->Write("%s", "\r\n\r\nPartitions Summary:");
    pLog->Write("%s", "================================================================");
    pLog->Write("%s", "Disk\tPartition\tDrive Letter\tFile System\tTotal Sector\t\tUsed Sector\t\tFree Sector\t\t"
                      "Partition Status\tPri/Log\t\tDBR Start Sector\tEnd Sector      \t\t\tMBR Start Sector\t\t\t"
                      "Cluster Size\tVolume Label");
    pLog->Write("%s", "----\t---------\t------------\t-----------\t------------\t\t-----------\t\t-----------\t\t"
                      "----------------\t-------\t\t----------------\t----------------\t\t\t----------------\t\t\t"
                      "------------\t------------");
    for (IDisk* pDisk = pDiskMgr->GetFirstDisk(); pDisk; pDisk = pDiskMgr->GetNextDisk()) {
        IPartMgr* pPartMgr = pDisk->GetPartMgr();
        const int32_t nDisk = pDisk->GetDiskIndex();
        int64_t nCylinders = 0;
        uint32_t nHeads = 0, nSectorsPerTrack = 0, nSectorSize = 0;
        int32_t bNotFixed = 0;
        pDisk->GetGeometry(&nCylinders, &nHeads, &nSectorsPerTrack, &bNotFixed, &nSectorSize);
        for (IPart* pPart = pPartMgr ? pPartMgr->GetFirstPart() : nullptr; pPart; pPart = pPartMgr->GetNextPart()) {
            int32_t nNumber = 0;
            if (!GetObjectVol()->GetPartitionNumber(&nNumber, static_cast<uint32_t>(nDisk), pPart->GetStartSector()) ||
                nNumber < 0)
                nNumber = 0;
            const int64_t nTotal = pPart->GetTotalSector();
            const int64_t nUsed = pPart->GetUsedSector();
            const int64_t nFree = nTotal - nUsed;
            const int64_t nStart = pPart->GetStartSector();
            const int64_t nEnd = nStart + pPart->GetEntryTotalSector() - 1;
            const int64_t nMbrStart = pPart->GetMbrStartSector();
            const Chs endChs = ToChs(nEnd, nCylinders, nHeads, nSectorsPerTrack);
            const Chs mbrChs = ToChs(nMbrStart, nCylinders, nHeads, nSectorsPerTrack);
            const wchar_t* pszLabel = pPart->GetLabel();
            size_t nLabel = 0;
            while (nLabel < 64 && pszLabel[nLabel])
                ++nLabel;
            std::string strLabel = Narrow(std::wstring(pszLabel, nLabel), LABEL_BYTES);
            char szLine[4096];
            std::snprintf(szLine, sizeof(szLine),
                          "%d\t%d\t\t%c:\t\t%-12s\t%-10lld (%s)\t%-10lld (%s)\t%-10lld (%s)\t%-20s\t%s\t\t%-15lld\t\t"
                          "%-15lld(%lld,%d,%d)\t\t%-12lld(%lld,%d,%d)\t\t\t%d\t\t%s",
                          static_cast<int>(nDisk), static_cast<int>(nNumber),
                          static_cast<char>(pPart->GetDirveLetter()), FileSystemName(pPart, nDisk).c_str(),
                          static_cast<long long>(nTotal), SummarySizeText(int64_t(nSectorSize) * nTotal).c_str(),
                          static_cast<long long>(nUsed), SummarySizeText(int64_t(nSectorSize) * nUsed).c_str(),
                          static_cast<long long>(nFree), SummarySizeText(int64_t(nSectorSize) * nFree).c_str(),
                          StatusText(pPart).c_str(), TableKindText(pDisk, pPart).c_str(),
                          static_cast<long long>(nStart), static_cast<long long>(nEnd),
                          static_cast<long long>(endChs.nCylinder), endChs.nHead, endChs.nSector,
                          static_cast<long long>(pPart->IsPrimary() ? 0 : nMbrStart),
                          static_cast<long long>(mbrChs.nCylinder), mbrChs.nHead, mbrChs.nSector,
                          static_cast<int>(pPart->GetClusterSectors()), strLabel.c_str());
            pLog->Write("%s", szLine);
        }
        pLog->Write("%s", "");
    }
}

} // namespace

void WriteLayoutSummaries(IDiskMgr* pDiskMgr)
{
    if (!pDiskMgr)
        return;
    WriteDiskSummary(pDiskMgr);
    WritePartitionSummary(pDiskMgr);
}
