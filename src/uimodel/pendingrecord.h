// The payload of a pending record, field by field, for the requests that
// are a few arguments (the create and format dialogs keep their request
// structure whole, see oprunner.h). The arguments lie one after the other
// from the start of the payload, integers little-endian, texts as UTF-16LE
// units (a label field holds 65 units: 64 characters and the terminator).
#pragma once

#include <cstdint>
#include <string>

#include "uimodel/pendinglist.h"

namespace uim {

// Offsets of the payload fields of the types the dialogs fill.
namespace pendoff {
// Label (3): the label. Letter (4): one UTF-16 unit.
constexpr size_t kLabel = 0;
constexpr size_t kLetter = 0;
// One 32-bit value: delete (wipe flag), hide, clear disk (erase), wipe
// (passes), type id, boot-code kind, initialise (1 = MBR).
constexpr size_t kValue = 0;
// Resize and move (7): new start, new size, table index, merge-step flag,
// alignment, sub-kind.
constexpr size_t kMoveNewStart = 0;
constexpr size_t kMoveNewSize = 8;
constexpr size_t kMoveIndex = 16;
constexpr size_t kMoveNoFold = 20;
constexpr size_t kMoveExtra = 24;
constexpr size_t kMoveSubKind = 28;
// Primary/logical (16): direction (1 to logical), mode, the start afterwards.
constexpr size_t kPrilogToLogical = 0;
constexpr size_t kPrilogMode = 4;
constexpr size_t kPrilogNewStart = 8;
}  // namespace pendoff

constexpr size_t kLabelFieldUnits = 65;

PendingOpRecord MakePendingRecord(int32_t nType, int32_t nDisk, int64_t nStart);
// A record with one 32-bit value, the shape of most attribute changes.
PendingOpRecord MakeValueRecord(int32_t nType, int32_t nDisk, int64_t nStart, int32_t nValue);

void PutI32(PendingOpRecord& rec, size_t nOffset, int32_t nValue);
void PutI64(PendingOpRecord& rec, size_t nOffset, int64_t nValue);
void PutU16(PendingOpRecord& rec, size_t nOffset, uint16_t nValue);
void PutLabel(PendingOpRecord& rec, size_t nOffset, const std::wstring& strLabel);
int32_t GetI32(const PendingOpRecord& rec, size_t nOffset);
int64_t GetI64(const PendingOpRecord& rec, size_t nOffset);
uint16_t GetU16(const PendingOpRecord& rec, size_t nOffset);
std::wstring GetLabel(const PendingOpRecord& rec, size_t nOffset);

}  // namespace uim
