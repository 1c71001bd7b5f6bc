// The create-from-a-partition dialog's numbers: where the source is cut, the
// new partition's size as it is stepped or typed, the primary or logical
// choice on an MBR disk, the file systems offered, and the checks of OK.
// The source keeps the part in front of the cut, with all its data; the new
// partition takes the rest. Sizes are sectors of the source's disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uimodel/pendinglist.h"

struct SplitRequest;

namespace uim {

struct CarveSource {
    int64_t nStart = 0;
    int64_t nTotal = 0;   // as its file system sees it
    int64_t nEntry = 0;   // its table entry
    int64_t nUsed = 0;
    uint32_t nBytesPerSector = 512;
    wchar_t chLetter = 0; // 0 or '*' when it has none
};

class CCarveFields {
public:
    explicit CCarveFields(const CarveSource& src);

    // 256 MiB: the smallest new partition, and what the source keeps beyond its data.
    int64_t MinPart() const { return m_nMin; }
    // Sectors the source keeps (the split position).
    int64_t Kept() const { return m_nKept; }
    int64_t NewSize() const { return m_src.nTotal - m_nKept; }
    // What the two size fields show.
    std::wstring NewText() const;
    std::wstring KeptText() const;

    // The bar was dragged to p (it keeps p between used + minimum and size - minimum).
    void Dragged(int64_t p);
    // A step of the new size's spin: a negative delta (the upper arrow) grows it.
    void Step(int nDelta);
    int64_t LastStep() const { return m_nStep; }
    // The new size's field lost the focus with this text; nothing happens
    // when it still reads what the opening or the last step wrote there.
    // Afterwards the field shows NewText(): the size that will be queued.
    void NewTyped(const std::wstring& strText);

private:
    void Keep(int64_t p);

    CarveSource m_src;
    int64_t m_nMin;
    int64_t m_nKept = 0;
    int64_t m_nStep = 0;
    std::wstring m_strLastNew;
};

// The primary or logical list on the source's disk. nPrimary and nLogical
// count the disk's entries with a type byte.
struct CarvePrimaryChoice {
    bool bOfferPrimary = true;      // the primary item is in the list
    bool bOfferLogical = false;
    bool bPrimary = false;          // the item selected
    bool bEnabled = true;
    std::wstring strRefusal;        // 0189 or 0190: the dialog ends at once
};
CarvePrimaryChoice ChooseCarvePrimary(bool bGpt, int nPrimary, int nLogical, const CarveSource& src,
                                      int64_t nCylinder);

// The file systems offered for the new partition ("NTFS", "FAT32") and the
// one selected first (-1: none).
struct CarveFsChoice {
    std::vector<std::wstring> items;
    int nSelected = -1;
};
CarveFsChoice ChooseCarveFileSystem(const CarveSource& src, int32_t nSourceFs);
// The file-system code of a list item; -1 for anything the dialog cannot make.
int32_t CarveFsCode(const std::wstring& strItem);

// What OK queues: the source keeps nKept sectors and the new partition
// starts right behind them, up to the end of the source's table entry.
struct CarveRequest {
    bool bQueue = false;
    int64_t nKept = 0;
    int64_t nNewStart = 0;
    int64_t nNewSize = 0;
    int32_t nFileSystem = -1;
};
CarveRequest CarveOk(const CCarveFields& fields, const CarveSource& src, const std::wstring& strFsItem);

// The new partition's choices beside its extent.
struct CarveNewPart {
    bool bPrimary = true;
    wchar_t chLetter = L'*';
    std::wstring strLabel;
};
// The split request a carve queues: the source keeps its part, and the new
// partition behind it gets its own file system, letter, label and kind.
SplitRequest MakeCarveRequest(int32_t nDisk, const CarveSource& src, const CarveRequest& r, const CarveNewPart& part,
                              bool bAlign);

// The pending record of a queued carve: the request whole, as it was sent,
// under the carve's own kind, so that undo and redo send it again.
PendingOpRecord MakeCarveRecord(const SplitRequest& sent);

// The summary line: the new size, the source's letter twice ("*" without
// one), the size it keeps.
std::wstring CarveSummary(const CCarveFields& fields, wchar_t chLetter);

} // namespace uim
