// What a program started inside WinPE looks for on the volumes of the first
// layout: the queue a Windows installation carried over (its tag file, the
// WinPE marker and the hand-off file on one volume), a Windows To Go restore
// job and a shred job. Only lettered partitions are looked at, disk by disk
// in order and each disk's partitions in order; the first volume that has
// everything is the one.
#pragma once

#include <functional>
#include <string>

class IDiskMgr;

namespace uim {

// Whether a file exists; the path is the letter's own ("E:\KVTAG.BIN").
using FileExistsFn = std::function<bool(const std::wstring& strPath)>;

// The letter of the volume holding a carried queue; 0 when none has all three.
wchar_t FindCarriedQueueVolume(IDiskMgr* pFirst, const FileExistsFn& pfnExists);
// The letter of the first volume holding the file (a path below the root,
// such as L"Windows\\ShreadConfig.dat"); 0 when none.
wchar_t FindVolumeWithFile(IDiskMgr* pFirst, const wchar_t* pszRelative, const FileExistsFn& pfnExists);

// The three files of a carried queue on letter L.
std::wstring CarriedTagPath(wchar_t chLetter);
std::wstring CarriedMarkerPath(wchar_t chLetter);
std::wstring CarriedHandOffPath(wchar_t chLetter);

} // namespace uim
