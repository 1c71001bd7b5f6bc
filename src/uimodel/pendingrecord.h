// The payload of a pending record, field by field. A record is a plain
// byte copy of one request; each type lays its arguments out one after the
// other from the start of the payload, integers little-endian, texts as
// UTF-16LE units (a label field holds 65 units: 64 characters and the
// terminator).
#pragma once

#include <cstdint>
#include <string>

#include "uimodel/pendinglist.h"

namespace uim {

// Offsets of the payload fields of the types the dialogs fill.
namespace pendoff {
// Create (0): size, primary flag, letter, label, file system, cluster
// sectors, exFAT cluster value, alignment.
constexpr size_t kCreateSize = 0;
constexpr size_t kCreatePrimary = 8;
constexpr size_t kCreateLetter = 12;
constexpr size_t kCreateLabel = 14;
constexpr size_t kCreateFileSystem = 144;
constexpr size_t kCreateCluster = 148;
constexpr size_t kCreateExFatCluster = 150;
constexpr size_t kCreateAlign = 154;
// Format (1): label, file system, cluster sectors, exFAT cluster value.
constexpr size_t kFormatLabel = 0;
constexpr size_t kFormatFileSystem = 130;
constexpr size_t kFormatCluster = 134;
constexpr size_t kFormatExFatCluster = 136;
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
