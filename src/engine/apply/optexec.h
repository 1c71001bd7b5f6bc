// Executors: each turns one queued record into real changes on the disks.
// Execute finds the executor of a record's type here; the table is one place
// so that the queue, the console runner and tests agree on it.
#pragma once

#include <cstdint>

#include "engine/ops/optimpl.h"
#include "platform/win.h"

class IProgress;

// Nonzero on success. An executor that fails sets an error code on the
// progress object where its step has one and logs one line.
using ExecutorFn = int (*)(COperation& op, OperationRecord& rec, IProgress& progress);

// The executor of a type, or null when the type has none in this build
// (type 31 has none by design: it counts as success at once).
ExecutorFn GetExecutor(int32_t nType);

// Tests put their own executor in place of a type's; null puts the real one
// back. ResetExecutors puts every real one back.
void SetExecutorForTest(int32_t nType, ExecutorFn fn);
void ResetExecutors();

// Flushes the volume behind a drive letter; false for 0 and '*'.
bool FlushPartition(wchar_t chLetter);
// Writes one 8-bit text line, adding CR LF when the text lacks it.
bool WriteLine(HANDLE hFile, const char* pszText, DWORD nBytes);

// The executors of this build that more than their rows call (the rest are
// declared by the row files that name them, engine/ops/row*.cpp).
int _CreatePart(COperation& op, OperationRecord& rec, IProgress& progress);
int _Format(COperation& op, OperationRecord& rec, IProgress& progress);
int _DeletePart(COperation& op, OperationRecord& rec, IProgress& progress);
int _ClearDisk(COperation& op, OperationRecord& rec, IProgress& progress);
int _WipeSpace(COperation& op, OperationRecord& rec, IProgress& progress);
int _WipeDisk(COperation& op, OperationRecord& rec, IProgress& progress);
int _Convert(COperation& op, OperationRecord& rec, IProgress& progress);
int _RebuildMBR(COperation& op, OperationRecord& rec, IProgress& progress);
int _InitDisk(COperation& op, OperationRecord& rec, IProgress& progress);
int _BackupPart(COperation& op, OperationRecord& rec, IProgress& progress);
int _Movsize(COperation& op, OperationRecord& rec, IProgress& progress);
// The second order of a move/resize (boot.ini before the data, the table after
// it, no drive letter attached), which _Movsize takes outside WinPE when
// "kvmark2.tag" lies in the Windows folder.
int _Movsize1703(COperation& op, OperationRecord& rec, IProgress& progress);
// The most cycles (file moves or cuts) one attempt of a merge runs before it
// fails with 46: 10000; a test sets a small bound to reach that failure, and
// 0 puts the real one back.
void SetMergeCycleBoundForTest(int nCycles);
// Carries the merged partition's final start and size (pTarget) into the
// layouts and records after the merge's record. Always 1.
int CarryMergeResult(COperation& op, OperationRecord& rec, IPart* pTarget);
int _CopyPart(COperation& op, OperationRecord& rec, IProgress& progress);
int _CopyDisk(COperation& op, OperationRecord& rec, IProgress& progress);
int _ConvertMbrGpt(COperation& op, OperationRecord& rec, IProgress& progress);
int _AlignDisk(COperation& op, OperationRecord& rec, IProgress& progress);
