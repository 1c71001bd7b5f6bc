// The list of MBR partition type ids that the type-id dialog offers, in the
// order it shows them: the ids of the FAT and NTFS file systems first, then
// every id from 0x01 to 0xFF in groups of sixteen, each group after an empty
// separator row. The table only lists; the dialog decides.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace uim {

struct PartTypeRow {
    int32_t nId = 0;               // 0: a separator row
    const wchar_t* pszText = L"";  // empty for a separator
};

// Every row, in list order (277 rows, 16 of them separators).
std::span<const PartTypeRow> PartTypeRows();

// The row the list opens on for a partition whose system id is nCurrent
// (low 8 bits): the first row of that id, or -1 when no row names it.
int FindPartTypeRow(int32_t nCurrent);

// OK is offered only while the chosen row names an id other than the
// partition's current one.
bool PartTypeOkEnabled(int32_t nChosenId, int32_t nCurrent);

}  // namespace uim
