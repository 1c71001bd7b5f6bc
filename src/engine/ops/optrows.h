// Inside the operation engine: the per-type builders that the rows of
// opttype.cpp name. Descriptions live in optdesc.cpp, log blocks in
// optdump.cpp, usage events in apply/optexecute.cpp. Nothing outside the
// upper engine includes this.
#pragma once

#include <string>

#include "engine/ops/opttype.h"

// What a split record's block names: the split partition as it is kept and
// the new partition; bExtended when the new one has a file system of its own.
struct SplitParts {
    IPart* pOld = nullptr;
    IPart* pNew = nullptr;
    bool bExtended = false;
};
// False when the record has no block.
bool GetSplitParts(const OptView& v, SplitParts* pOut);
// What a merge record's block names: the merged partition, the letter of the
// other partition it took in, and the free region it took in (null for none).
struct MergeParts {
    IPart* pResult = nullptr;
    wchar_t chSecond = L' ';
    IPart* pFree = nullptr;
};
// False when the record has no block or the merged partition is missing.
bool GetMergeParts(const OptView& v, MergeParts* pOut);

// The progress view's picture, when the record decides it.
int KindSetHide(const OptView& v);
int KindMovsize(const OptView& v);
int KindConvert(const OptView& v);
int KindWipeDisk(const OptView& v);
int KindConvertMbrGpt(const OptView& v);

// The language key of the one-line name, when the record decides it.
const wchar_t* NameSetHide(const OptView& v);
const wchar_t* NameMovsize(const OptView& v);
const wchar_t* NameSplit(const OptView& v);
const wchar_t* NameConvert(const OptView& v);
const wchar_t* NameWipeDisk(const OptView& v);
const wchar_t* NameConvertPrilog(const OptView& v);
const wchar_t* NameConvertMbrGpt(const OptView& v);

// The block of detail lines; false when the record has none to show.
bool DescCreate(const OptView& v, std::wstring* pOut);
bool DescFormat(const OptView& v, std::wstring* pOut);
bool DescDelete(const OptView& v, std::wstring* pOut);
bool DescSetLabel(const OptView& v, std::wstring* pOut);
bool DescChangeLetter(const OptView& v, std::wstring* pOut);
bool DescSetHide(const OptView& v, std::wstring* pOut);
bool DescSetActive(const OptView& v, std::wstring* pOut);
bool DescMovsize(const OptView& v, std::wstring* pOut);
bool DescSplit(const OptView& v, std::wstring* pOut);
bool DescMerge(const OptView& v, std::wstring* pOut);
bool DescConvert(const OptView& v, std::wstring* pOut);
bool DescClearDisk(const OptView& v, std::wstring* pOut);
bool DescWipeSpace(const OptView& v, std::wstring* pOut);
bool DescWipeDisk(const OptView& v, std::wstring* pOut);
bool DescDiskCopy(const OptView& v, std::wstring* pOut);
bool DescPartCopy(const OptView& v, std::wstring* pOut);
bool DescConvertPrilog(const OptView& v, std::wstring* pOut);
bool DescChangePartType(const OptView& v, std::wstring* pOut);
bool DescChangeSerial(const OptView& v, std::wstring* pOut);
bool DescDiskSize(const OptView& v, std::wstring* pOut);
bool DescInitDisk(const OptView& v, std::wstring* pOut);
bool DescQuickPart(const OptView& v, std::wstring* pOut);
bool DescAlignDisk(const OptView& v, std::wstring* pOut);
bool DescTurnOffBitlocker(const OptView& v, std::wstring* pOut);

// The "User Operations" block of record number nNumber.
std::string DumpCreate(const OptView& v, int nNumber);
std::string DumpFormat(const OptView& v, int nNumber);
std::string DumpDelete(const OptView& v, int nNumber);
std::string DumpSetLabel(const OptView& v, int nNumber);
std::string DumpChangeLetter(const OptView& v, int nNumber);
std::string DumpSetHide(const OptView& v, int nNumber);
std::string DumpSetActive(const OptView& v, int nNumber);
std::string DumpMovsize(const OptView& v, int nNumber);
std::string DumpSplit(const OptView& v, int nNumber);
std::string DumpMerge(const OptView& v, int nNumber);
std::string DumpConvert(const OptView& v, int nNumber);
std::string DumpClearDisk(const OptView& v, int nNumber);
std::string DumpWipeSpace(const OptView& v, int nNumber);
std::string DumpWipeDisk(const OptView& v, int nNumber);
std::string DumpPartCopy(const OptView& v, int nNumber);
std::string DumpDiskCopy(const OptView& v, int nNumber);
std::string DumpConvertPrilog(const OptView& v, int nNumber);
std::string DumpChangePartType(const OptView& v, int nNumber);
std::string DumpChangeSerial(const OptView& v, int nNumber);
std::string DumpWholeDisk(const OptView& v, int nNumber);
std::string DumpInitDisk(const OptView& v, int nNumber);
std::string DumpBackup(const OptView& v, int nNumber);
std::string DumpTurnOffBitlocker(const OptView& v, int nNumber);
std::string DumpEmpty(const OptView& v, int nNumber);

// The usage event's labels, and what the record decides of the event.
void EventCreate(const OptView& v, ExecuteEvent* pEvent);
void EventFormat(const OptView& v, ExecuteEvent* pEvent);
void EventDelete(const OptView& v, ExecuteEvent* pEvent);
void EventSetHide(const OptView& v, ExecuteEvent* pEvent);
void EventMovsize(const OptView& v, ExecuteEvent* pEvent);
void EventClearDisk(const OptView& v, ExecuteEvent* pEvent);
void EventWipeSpace(const OptView& v, ExecuteEvent* pEvent);
void EventWipeDisk(const OptView& v, ExecuteEvent* pEvent);
void EventPartCopy(const OptView& v, ExecuteEvent* pEvent);
void EventDiskCopy(const OptView& v, ExecuteEvent* pEvent);
void EventSplit(const OptView& v, ExecuteEvent* pEvent);
void EventConvertPrilog(const OptView& v, ExecuteEvent* pEvent);
void EventRebuildMbr(const OptView& v, ExecuteEvent* pEvent);
void EventConvertMbrGpt(const OptView& v, ExecuteEvent* pEvent);
void EventInitDisk(const OptView& v, ExecuteEvent* pEvent);
void EventQuickPart(const OptView& v, ExecuteEvent* pEvent);
void EventTurnOffBitlocker(const OptView& v, ExecuteEvent* pEvent);

// Locks decided by the record.
OptLockKind LockWipeDisk(const OperationRecord& rec);
