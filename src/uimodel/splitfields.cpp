#include "uimodel/splitfields.h"

#include <algorithm>

#include "engine/fs/fstable.h"
#include "engine/ops/operation.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/propmodel.h"
#include "uimodel/sizefields.h"

namespace uim {

namespace {

int64_t SplitBytesToSectors(int64_t nBytes, uint32_t nBps)
{
    return nBytes / (nBps ? nBps : 512);
}

} // namespace

CSplitFields::CSplitFields(const SplitSource& src)
    : m_src(src), m_nMin(SplitBytesToSectors(0x10000000, src.nBytesPerSector))
{
    m_p = src.nUsed + (src.nEntry - src.nUsed) / 2;
    m_strLastFirst = FirstText();
    m_strLastSecond = SecondText();
}

std::wstring CSplitFields::FirstText() const
{
    return FormatSizeText(m_p * static_cast<int64_t>(m_src.nBytesPerSector));
}

std::wstring CSplitFields::SecondText() const
{
    return FormatSizeText(std::max(Second(), m_nMin) * static_cast<int64_t>(m_src.nBytesPerSector));
}

void CSplitFields::Hold(int64_t p)
{
    // The first part keeps its data and the minimum part beyond it, the
    // second at least the minimum part.
    p = std::max(p, m_src.nUsed + m_nMin);
    m_p = std::min(p, m_src.nTotal - m_nMin);
}

void CSplitFields::Dragged(int64_t p)
{
    Hold(p);
}

int64_t CSplitFields::StepFor(int64_t p) const
{
    const int64_t nGiB = SplitBytesToSectors(0x40000000, m_src.nBytesPerSector);
    return p < nGiB || m_src.nTotal - p < nGiB ? SplitBytesToSectors(0xA00000, m_src.nBytesPerSector) : nGiB;
}

void CSplitFields::Spin(bool bFirst, int nDelta)
{
    const int64_t nStep = StepFor(m_p);
    const bool bGrowFirst = (nDelta < 0) == bFirst;
    Hold(bGrowFirst ? m_p + nStep : m_p - nStep);
    m_strLastFirst = FirstText();
    m_strLastSecond = SecondText();
}

void CSplitFields::HoldTyped(int64_t p)
{
    // A typed first part may come down to the data itself: the file system
    // is shrunk to its used space, never below it.
    p = std::max({p, m_src.nUsed, m_nMin});
    if (m_src.nTotal - p < m_nMin)
        p = m_src.nTotal - m_nMin;
    m_p = p;
}

void CSplitFields::FirstTyped(const std::wstring& strText)
{
    if (strText == m_strLastFirst)
        return;
    HoldTyped(SizeStringToSectors(strText, strText, m_src.nBytesPerSector));
}

void CSplitFields::SecondTyped(const std::wstring& strText)
{
    if (strText == m_strLastSecond)
        return;
    const int64_t s = SizeStringToSectors(strText, strText, m_src.nBytesPerSector);
    HoldTyped(s < m_nMin ? m_src.nTotal - m_nMin : m_src.nTotal - s);
}

std::wstring SplitFsShortName(int32_t nFileSystem)
{
    static const struct {
        int32_t nFs;
        const wchar_t* pszName;
    } kShort[] = {{FSys_Fat32, L"Fat32"}, {FSys_Ntfs, L"Ntfs"}, {FSys_Fat12, L"Fat12"}, {FSys_Fat16, L"Fat16"},
                  {FSys_Unformatted, L"Unfmt"}};
    for (const auto& s : kShort)
        if (s.nFs == nFileSystem)
            return s.pszName;
    wchar_t szName[32] = {};
    GetFileSystemName(nFileSystem, szName);
    return szName;
}

SplitParts SplitOk(const CSplitFields& fields, const SplitSource& src)
{
    SplitParts r;
    r.nFirstSize = fields.First();
    r.nSecondStart = src.nStart + r.nFirstSize;
    r.nSecondSize = src.nEntry - r.nFirstSize;
    return r;
}

SplitRequest MakeSplitRequest(int32_t nDisk, const SplitSource& src, const SplitParts& parts, bool bAlign)
{
    SplitRequest req{};
    req.nDiskIndex = nDisk;
    req.StartSector = src.nStart;
    req.TotalSector = parts.nFirstSize;
    req.NewStartSector = parts.nSecondStart;
    req.NewTotalSector = parts.nSecondSize;
    req.SSD = bAlign ? 1 : 0;
    return req;
}

int QueueSplitRequest(IOperation& op, CPendingOpList& list, const SplitRequest& req)
{
    const SplitRequest sent = req;
    SplitRequest work = req;
    const int nResult = op.Split(work);
    if (!nResult)
        return 0;
    PendingOpRecord rec = MakePendingRecord(Opt_Split, sent.nDiskIndex, sent.StartSector);
    PutPayload(rec, sent);
    list.Push(rec);
    return nResult;
}

} // namespace uim
