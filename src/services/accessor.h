// What every window of the program shares: the one manager of layout
// snapshots and the one operation object, the size and file-system texts the
// dialogs show, the scan callback that reports disk reading to a window, and
// small lookups in a layout snapshot.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win.h"

class IManager;
class IOperation;
class IDisk;
class IDiskMgr;
class IPartMgr;
class IPart;
struct LoadNotice;

// The message the scan callback sends to the window of a load notice, with
// the notice as wParam.
constexpr UINT kMsgLoadNotice = 0x171C;

// The process-wide manager and operation object, made on first use.
IManager* GetCachedManager();
IOperation* GetCachedOperation();

// A byte count with two decimals in TB, GB, MB or KB ("1.00KB" for 1023
// bytes, "1024.00MB" just below a gigabyte). The text lives in a buffer of
// the calling thread that the next call overwrites.
const wchar_t* FormatSize(int64_t nBytes);

// The display name of a file-system code (FSys_*): the fixed names, the
// language texts for unformatted, other and unallocated, the empty name for
// any other code. TRUE when the name and its terminator fit in nCapacity
// characters; the buffer is untouched otherwise.
BOOL GetFileSystemName(wchar_t* pszBuffer, size_t nCapacity, int32_t nFileSystem);

// Sends kMsgLoadNotice to the notice's window (its pData) and gives the
// answer; 0 when the notice names no window.
LRESULT ManagerScanCallback(LoadNotice* pNotice);
// The same shape as the manager's LoadCallback (which has no result).
void ManagerScanNotify(LoadNotice* pNotice);

// TRUE when a partition boundary at the sector keeps clear of a Linux
// installation on the disk: no swap partition (type 0x82) on it, no ext
// partition, or the sector at or beyond the first ext partition's start.
BOOL IsPosAfterLinuxPart(IDisk* pDisk, int64_t nSector);

// Start sector of the partition at list position nNumber (CPart::GetIndex)
// of disk nDiskIndex in the cached manager's last snapshot; 0 when missing.
int64_t GetPartStartByIndex(int32_t nDiskIndex, int32_t nNumber);
IDisk* FindDiskByIndex(IDiskMgr* pSnapshot, int32_t nDiskIndex);
IPartMgr* GetPartMgrByDiskIndex(IDiskMgr* pSnapshot, int32_t nDiskIndex);
IPart* FindPartByStart(IPartMgr* pPartMgr, int64_t nStartSector);
IPart* FindPartByDiskAndStart(IDiskMgr* pSnapshot, int32_t nDiskIndex, int64_t nStartSector);
