// The split dialog's numbers: the first part's size p as the spins step it
// and as the two size fields are typed, held so that the first part keeps
// its data and the new partition behind it gets at least the minimum part.
// T is the partition's size as its file system sees it, E its table entry,
// U its used sectors; sizes are sectors.
#pragma once

#include <cstdint>
#include <string>

#include "uimodel/pendinglist.h"

struct SplitRequest;
class IOperation;

namespace uim {

struct SplitSource {
    int64_t nStart = 0;
    int64_t nTotal = 0;   // T
    int64_t nEntry = 0;   // E
    int64_t nUsed = 0;    // U
    uint32_t nBytesPerSector = 512;
};

class CSplitFields {
public:
    explicit CSplitFields(const SplitSource& src);

    int64_t MinPart() const { return m_nMin; }
    int64_t First() const { return m_p; }
    int64_t Second() const { return m_src.nTotal - m_p; }
    std::wstring FirstText() const;
    std::wstring SecondText() const;

    // The bar's step: the first part is now p.
    void Dragged(int64_t p);
    // The spin step for a first part of p: 10 MiB while either part is
    // below 1 GiB, else 1 GiB.
    int64_t StepFor(int64_t p) const;
    // A spin of the first size's field (bFirst) or the new size's: a
    // negative delta grows the field's own size.
    void Spin(bool bFirst, int nDelta);
    // A field lost the focus with this text; ignored while it reads what
    // the opening or the last spin wrote there. A typed first part may come
    // down to the used sectors (the bar and the spins keep the minimum part
    // above them).
    void FirstTyped(const std::wstring& strText);
    void SecondTyped(const std::wstring& strText);

private:
    void Hold(int64_t p);
    void HoldTyped(int64_t p);

    SplitSource m_src;
    int64_t m_nMin;
    int64_t m_p = 0;
    std::wstring m_strLastFirst, m_strLastSecond;
};

// The file-system name the split bar shows for both parts: the bar's own
// short spellings of FAT and NTFS, the file system's real name for every
// other kind (an exFAT or ext partition is never shown as NTFS).
std::wstring SplitFsShortName(int32_t nFileSystem);

// What OK queues: the first part keeps the start, the second starts behind it.
struct SplitParts {
    int64_t nFirstSize = 0;
    int64_t nSecondStart = 0;
    int64_t nSecondSize = 0;
};
SplitParts SplitOk(const CSplitFields& fields, const SplitSource& src);

// The request of a split: the new partition takes the layout's first free
// letter, no label and the file system of the partition split.
SplitRequest MakeSplitRequest(int32_t nDisk, const SplitSource& src, const SplitParts& parts, bool bAlign);

// Hands a split (or a carve) to the operation object and, when it is
// queued, pushes its pending record: the request whole, as it was sent, so
// that undo and redo send it again. The operation object's answer.
int QueueSplitRequest(IOperation& op, CPendingOpList& list, const SplitRequest& req);

} // namespace uim
