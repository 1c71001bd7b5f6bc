// A narrow door to ntfs-3g's library (libntfs-3g): an NTFS volume mounted in
// process over a device of the caller's (two byte-range callbacks), and its
// files and folders by UTF-16 name. No kernel device, no FUSE: the library
// reads and writes only through the callbacks.
//
// The library's headers define names of their own (BOOL, TRUE, u8, ...) that
// clash with the platform layer's, so they stay inside the one file behind
// this header; nothing here names a type of the library.
//
// Both builds carry the library (the windows build a cross-built copy of
// it, scripts/build-ntfs3g-mingw). Failures return an errno value (0 on
// success).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The device a volume is mounted over: nBytes bytes that the callbacks
// read and write at byte offsets from its start.
struct NtfsLibDevice {
    void* pContext = nullptr;
    uint64_t nBytes = 0;
    bool (*pfnRead)(void* pContext, uint64_t nOffset, void* pBuf, uint64_t nCount) = nullptr;
    bool (*pfnWrite)(void* pContext, uint64_t nOffset, const void* pBuf, uint64_t nCount) = nullptr;
    bool (*pfnSync)(void* pContext) = nullptr;
};

struct NtfsLibVolume;  // a mounted volume
struct NtfsLibNode;    // an open file or folder

// What the seam reports of a file or folder.
struct NtfsLibInfo {
    std::u16string strName;
    uint32_t nAttributes = 0;  // the volume's attribute bits (the Win32 values), without the folder bit
    bool bFolder = false;
    uint64_t nSize = 0;
};

// Whether this build carries the library.
bool NtfsLibBuilt();

// Mounts the volume, for reading and writing when bWrite (else every write
// of the device is refused); null with *pErr when the library refuses it
// (not NTFS, marked for a check with a journal to replay, hibernated, ...).
// The device must outlive the volume.
NtfsLibVolume* NtfsLibMount(const NtfsLibDevice& device, bool bWrite, int* pErr);
// Writes what the library still holds and lets the volume go.
int NtfsLibUnmount(NtfsLibVolume* pVol);
// Whether the volume's flags mark it for a check (the dirty bit), as read
// at mount.
bool NtfsLibIsDirty(NtfsLibVolume* pVol);
// Sets the dirty bit and writes $Volume's record (and its mirror) through.
int NtfsLibMarkDirty(NtfsLibVolume* pVol);
// The volume's cluster bitmap ($Bitmap's data) and its cluster size in
// bytes; false when it cannot be read.
bool NtfsLibClusterMap(NtfsLibVolume* pVol, std::vector<uint8_t>* pBits, uint32_t* pClusterBytes);

// The entry a path of names below the root gives (empty: the root).
NtfsLibNode* NtfsLibOpen(NtfsLibVolume* pVol, const std::vector<std::u16string>& vecPath, int* pErr);
// A new file or folder named strName in the folder pParent.
NtfsLibNode* NtfsLibCreate(NtfsLibNode* pParent, const std::u16string& strName, bool bFolder, int* pErr);
// Writes the entry's changes and closes it.
int NtfsLibClose(NtfsLibNode* pNode);

int NtfsLibGetInfo(NtfsLibNode* pNode, NtfsLibInfo* pInfo);
// Sets the attribute bits the seam knows (read-only, hidden, system,
// archive); the others stay.
int NtfsLibSetAttributes(NtfsLibNode* pNode, uint32_t nAttributes);
// The entries of a folder in index order, without "." and "..", DOS names
// and the volume's own system files.
int NtfsLibList(NtfsLibNode* pFolder, std::vector<NtfsLibInfo>* pEntries);

// The unnamed data of a file: positioned reads (short at the end), writes
// that extend it, and its length set.
int NtfsLibRead(NtfsLibNode* pFile, uint64_t nOffset, void* pBuf, uint64_t nCount, uint64_t* pDone);
int NtfsLibWrite(NtfsLibNode* pFile, uint64_t nOffset, const void* pBuf, uint64_t nCount);
int NtfsLibTruncate(NtfsLibNode* pFile, uint64_t nSize);
// Writes the file's record through.
int NtfsLibSync(NtfsLibNode* pNode);

// Removes strName (a file, or an empty folder: ENOTEMPTY otherwise) from
// the folder pParent. Closes pParent whatever the result.
int NtfsLibDelete(NtfsLibNode* pParent, const std::u16string& strName);
// The file strFrom of the folder pFrom takes the name strTo in the folder
// pTo (null: pFrom itself); EEXIST when that name is taken. The new name is
// made before the old one goes, so a stop between leaves the file under
// both. Closes both folders whatever the result.
int NtfsLibRename(NtfsLibNode* pFrom, const std::u16string& strFrom, NtfsLibNode* pTo, const std::u16string& strTo);
