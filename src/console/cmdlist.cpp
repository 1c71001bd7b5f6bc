// The list command: the disks, or the regions of one disk, as a text table.
#include <cwchar>

#include "console/cmdoperation.h"
#include "console/cmdtext.h"
#include "console/conout.h"
#include "engine/core/layoutcheck.h"
#include "engine/report/logfile.h"
#include "platform/image/imagedisks.h"
#include "platform/textconv.h"

namespace {

constexpr size_t kSizeColumn = 12;
constexpr size_t kNameChars = 40;
constexpr size_t kLabelChars = 25;

// Byte counts with their own ladder: KB below 1 MiB, MB below 1 GiB, GB
// below 1 TiB, TB above.
std::wstring ListSize(uint64_t nBytes)
{
    wchar_t sz[64];
    const double d = static_cast<double>(nBytes);
    if (nBytes < (1ULL << 20))
        std::swprintf(sz, 64, L"%.2fKB", d / 1024.0);
    else if (nBytes < (1ULL << 30))
        std::swprintf(sz, 64, L"%.2fMB", d / 1048576.0);
    else if (nBytes < (1ULL << 40))
        std::swprintf(sz, 64, L"%.2fGB", d / 1073741824.0);
    else
        std::swprintf(sz, 64, L"%.2fTB", d / 1099511627776.0);
    std::wstring str = sz;
    if (str.size() < kSizeColumn)
        str.append(kSizeColumn - str.size(), L' ');
    return str;
}

std::wstring FsName(int32_t nFs)
{
    switch (nFs) {
    case 0: return L"FAT32";
    case 1: return L"NTFS";
    case 2: return L"FAT12";
    case 3: return L"FAT16";
    case 4: return L"exFAT";
    case 5: return CmdText(L"0413");
    case 6: return L"Ext2";
    case 7: return L"Ext3";
    case 8: return L"Ext4";
    case 9: return L"ReFS";
    case 10: return CmdText(L"1139");
    case 11: return CmdText(L"0412");
    default: return L"";
    }
}

std::wstring LastColumn(IPart* pPart)
{
    std::wstring str = FsName(pPart->GetFileSystem()) + L" ";
    if (pPart->IsActive())
        str += L"Act ";
    if (pPart->IsHidden())
        str += L"Hid ";
    if (pPart->IsBoot())
        str += L"Boot ";
    if (pPart->IsSystem())
        str += L"Sys ";
    const wchar_t* pszLabel = pPart->GetLabel();
    std::wstring strLabel = pszLabel ? pszLabel : L"";
    if (strLabel.size() > kLabelChars)
        strLabel.resize(kLabelChars);
    return str + strLabel;
}

std::wstring Num(int n)
{
    wchar_t sz[16];
    std::swprintf(sz, 16, L"%d", n);
    return sz;
}

// The warnings under a listing: damaged tables of the listed disks, and the
// images of disk numbers that could not be read at all, with the reason.
std::wstring DiskWarnings(IDiskMgr* pLayout, const std::vector<IDisk*>& vecDisks, bool bUnreadable)
{
    std::wstring out;
    for (IDisk* pDisk : vecDisks) {
        const std::wstring strWarning = LayoutWarning(pDisk);
        if (!strWarning.empty())
            out += L"\n" + strWarning + L" It is read-only.";
        const std::wstring strProtected = ReadOnlyWarning(pDisk);
        if (!strProtected.empty())
            out += L"\n" + strProtected + L" It is read-only.";
    }
    if (!bUnreadable)
        return out;
    ImageDiskOptions opts;
    for (uint32_t n = 0; PlatGetImageDiskOptions(n, &opts); ++n) {
        if (opts.strPath.empty() || pLayout->GetDisk(static_cast<int32_t>(n)))
            continue;
        const std::string strWhy = PlatGetImageDiskProblem(n);
        if (!strWhy.empty())
            out += L"\nDisk " + Num(static_cast<int>(n)) + L" cannot be read: " + PlatNarrowToWide(strWhy) + L".";
    }
    return out;
}

} // namespace

int CCmdOperation::List()
{
    IDiskMgr* pLayout = Layout();
    if (!pLayout)
        return Refuse(L"1175", ZX_LOC);
    if (m_p.nDisk < 0) {
        std::wstring out = L"\n------\t------------\t------------\n";
        out += CmdText(L"1167") + L"\t" + CmdText(L"0399") + L"\t\t" + CmdText(L"1166");
        out += L"\n------\t------------\t------------";
        std::vector<IDisk*> vecDisks;
        for (IDisk* pDisk = pLayout->GetFirstDisk(); pDisk; pDisk = pLayout->GetNextDisk())
            vecDisks.push_back(pDisk);
        for (IDisk* pDisk : vecDisks) {
            if (m_p.bMove && !pDisk->IsRemovable())
                continue;
            wchar_t szProduct[256] = {};
            pDisk->GetProductName(szProduct, 256);
            szProduct[255] = 0;
            std::wstring strName = szProduct;
            if (pDisk->IsRemovable())
                strName += CmdText(L"1165");
            else if (pDisk->IsDynamic())
                strName += CmdText(L"0404");
            else if (pDisk->IsGpt())
                strName += CmdText(L"0440");
            else if (pDisk->IsOffline())
                strName += CmdText(L"0405");
            if (strName.size() > kNameChars)
                strName.resize(kNameChars);
            const uint64_t nBytes = static_cast<uint64_t>(pDisk->GetTotalSector()) * pDisk->GetBytesPerSector();
            out += L"\n  " + Num(pDisk->GetDiskIndex()) + L"\t| " + ListSize(nBytes) + L"\t| " + strName;
        }
        out += DiskWarnings(pLayout, vecDisks, !m_p.bMove);
        ConPrint(out + L"\n");
        return 1;
    }

    IDisk* pDisk = pLayout->GetDisk(m_p.nDisk);
    if (!pDisk)
        return Refuse(L"1175", ZX_LOC);
    const uint64_t nBytesPerSector = pDisk->GetBytesPerSector();
    std::wstring out = L"\n------\t------\t------------\t------------\t---------\n";
    out += CmdText(L"1167") + L"\t" + CmdText(L"1168") + L"\t" + CmdText(L"0399") + L"\t\t" + CmdText(L"0395") +
           L"\t" + CmdText(L"1139");
    out += L"\n------\t------\t------------\t------------\t---------";
    int nNumber = 0;
    for (IPart* pPart : GetDiskRegions(pDisk)) {
        const uint64_t nSize = static_cast<uint64_t>(pPart->GetTotalSector()) * nBytesPerSector;
        if (pPart->GetSystemId() != 0) {
            const uint64_t nUsed = static_cast<uint64_t>(pPart->GetUsedSector()) * nBytesPerSector;
            wchar_t chLetter = pPart->GetDirveLetter();
            if (!chLetter)
                chLetter = L'*';
            out += L"\n " + Num(nNumber++) + L"\t| " + std::wstring(1, chLetter) + L":\t| " + ListSize(nSize) +
                   L"\t| " + ListSize(nUsed) + L"\t| " + LastColumn(pPart);
        } else {
            out += L"\n  \t|  \t| " + ListSize(nSize) + L"\t| " + std::wstring(kSizeColumn, L' ') + L"\t| " +
                   LastColumn(pPart);
        }
    }
    out += DiskWarnings(pLayout, {pDisk}, false);
    ConPrint(out + L"\n");
    return 1;
}
