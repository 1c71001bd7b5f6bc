#include "uimodel/carvefields.h"

#include <algorithm>

#include "engine/lang/langfmt.h"
#include "engine/ops/operation.h"
#include "uimodel/attrdlgmodel.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/propmodel.h"
#include "uimodel/sizefields.h"

namespace uim {

namespace {

int64_t CarveBytesToSectors(int64_t nBytes, uint32_t nBps)
{
    return nBytes / (nBps ? nBps : 512);
}

std::wstring CarveSectorsText(int64_t nSectors, uint32_t nBps)
{
    return FormatSizeText(nSectors * static_cast<int64_t>(nBps));
}

// The smallest NTFS volume the formatter lays out, and the FAT32 one.
constexpr int64_t kNtfsOffered = 16065;
constexpr int64_t kFat32Offered = 80262;
constexpr int64_t kNtfsLeast = 16384;

} // namespace

CCarveFields::CCarveFields(const CarveSource& src)
    : m_src(src), m_nMin(CarveBytesToSectors(0x10000000, src.nBytesPerSector))
{
    // The bar opens halfway through the free space.
    m_nKept = src.nUsed + (src.nEntry - src.nUsed) / 2;
    m_strLastNew = NewText();
}

std::wstring CCarveFields::NewText() const
{
    return CarveSectorsText(std::max(NewSize(), m_nMin), m_src.nBytesPerSector);
}

std::wstring CCarveFields::KeptText() const
{
    return CarveSectorsText(m_nKept, m_src.nBytesPerSector);
}

void CCarveFields::Keep(int64_t p)
{
    // The source keeps its data and the minimum part beyond it; the new
    // partition at least the minimum part.
    const int64_t T = m_src.nTotal;
    p = std::max(p, m_src.nUsed + m_nMin);
    if (T - p < m_nMin)
        p = T - m_nMin;
    m_nKept = p;
}

void CCarveFields::Dragged(int64_t p)
{
    Keep(p);
}

void CCarveFields::Step(int nDelta)
{
    const int64_t T = m_src.nTotal;
    const uint32_t b = m_src.nBytesPerSector;
    const int64_t nGiB = CarveBytesToSectors(0x40000000, b);
    int64_t p = m_nKept;
    m_nStep = p < nGiB || T - p < nGiB ? CarveBytesToSectors(0xA00000, b) : nGiB;
    if (nDelta < 0) {
        p = std::max(p - m_nStep, m_nMin);
    } else {
        p += m_nStep;
        if (p > T)
            p = T - m_nMin;
    }
    Keep(p);
    m_strLastNew = NewText();
}

void CCarveFields::NewTyped(const std::wstring& strText)
{
    if (strText == m_strLastNew)
        return;
    const int64_t n = SizeStringToSectors(strText, strText, m_src.nBytesPerSector);
    // A size past what the source can give leaves it its data and the minimum part.
    Keep(n < m_nMin ? m_src.nTotal - m_nMin : m_src.nTotal - n);
}

CarvePrimaryChoice ChooseCarvePrimary(bool bGpt, int nPrimary, int nLogical, const CarveSource& src,
                                      int64_t nCylinder)
{
    CarvePrimaryChoice c;
    if (bGpt) {
        c.bPrimary = true;
        c.bEnabled = false;
        return c;
    }
    c.bOfferLogical = true;
    if (nPrimary == 0 && nLogical == 0) {
        c.bPrimary = true;
    } else if (nPrimary > 2) {
        c.bEnabled = false;
    }
    const bool bNoPrimarySlot = nPrimary == 3 && nLogical > 0;
    if (bNoPrimarySlot)
        c.bEnabled = false;
    if (src.nTotal < 1827) {
        c.strRefusal = L"0189";
        return c;
    }
    // A source inside the first cylinder and shorter than two leaves a new
    // partition no room for an extended boot record in front: primary only.
    if (src.nStart < nCylinder && src.nTotal < 2 * nCylinder) {
        if (bNoPrimarySlot) {
            c.strRefusal = L"0190";
        } else if ((nLogical == 0 && nPrimary <= 3) || (nLogical > 0 && nPrimary <= 2)) {
            c.bPrimary = true;
            c.bEnabled = false;
        }
    }
    return c;
}

CarveFsChoice ChooseCarveFileSystem(const CarveSource& src, int32_t nSourceFs)
{
    CarveFsChoice c;
    if (src.nTotal >= kNtfsOffered)
        c.items.push_back(L"NTFS");
    if (src.nTotal >= kFat32Offered)
        c.items.push_back(L"FAT32");
    const int n = nSourceFs == 1 ? 0 : 1;
    c.nSelected = n < static_cast<int>(c.items.size()) ? n : -1;
    return c;
}

int32_t CarveFsCode(const std::wstring& strItem)
{
    if (strItem == L"NTFS")
        return 1;
    if (strItem == L"FAT32")
        return 0;
    return -1;
}

CarveRequest CarveOk(const CCarveFields& fields, const CarveSource& src, const std::wstring& strFsItem)
{
    CarveRequest r;
    r.nKept = fields.Kept();
    r.nNewStart = src.nStart + r.nKept;
    r.nNewSize = src.nStart + src.nEntry - r.nNewStart;
    r.nFileSystem = CarveFsCode(strFsItem);
    // The kept part holds the data and the minimum part; the new one at
    // least the minimum part; a file system the dialog can lay out.
    if (r.nKept < src.nUsed + fields.MinPart() || src.nTotal - r.nKept < fields.MinPart() || r.nNewSize < 1)
        return r;
    if (r.nFileSystem < 0 || (r.nFileSystem == 1 && r.nNewSize < kNtfsLeast))
        return r;
    r.bQueue = true;
    return r;
}

SplitRequest MakeCarveRequest(int32_t nDisk, const CarveSource& src, const CarveRequest& r, const CarveNewPart& part,
                              bool bAlign)
{
    SplitRequest req{};
    req.nDiskIndex = nDisk;
    req.StartSector = src.nStart;
    req.TotalSector = r.nKept;
    req.NewStartSector = r.nNewStart;
    req.NewTotalSector = r.nNewSize;
    req.ExtendedSize = r.nNewSize;
    req.IsPrimary = part.bPrimary ? 1 : 0;
    req.DriveLetter = part.chLetter ? part.chLetter : L'*';
    CopyLabelField(part.strLabel, req.Label, 64);
    req.FileSysType = r.nFileSystem;
    req.SSD = bAlign ? 1 : 0;
    return req;
}

PendingOpRecord MakeCarveRecord(const SplitRequest& sent)
{
    PendingOpRecord rec = MakePendingRecord(Opt_CarveCreate, sent.nDiskIndex, sent.StartSector);
    PutPayload(rec, sent);
    return rec;
}

std::wstring CarveSummary(const CCarveFields& fields, wchar_t chLetter)
{
    const wchar_t ch = chLetter && chLetter != L'*' ? chLetter : L'*';
    return FormatCheckedKey(L"0196", "sccs", L"The new partition of %s is taken from %c:; %c: keeps %s.",
                            fields.NewText(), ch, ch, fields.KeptText());
}

} // namespace uim
