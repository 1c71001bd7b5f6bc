// The SYSTEM hive's record of which partition holds which drive letter and
// volume name (the values of its MountedDevices key), kept in step when a
// partition moves, is copied, or its disk changes partition style; and the
// boot-time program's entry in the Session Manager's BootExecute list.
//
// MountedDevices values (REG_BINARY, little-endian):
//   MBR form, 12 bytes:  0 disk signature (u32, byte 440 of sector 0)
//                        4 byte offset of the partition's first sector (u64)
//   GPT form, 24 bytes:  0 "DMIO:ID:" (ASCII)
//                        8 the partition's unique GUID, as in its GPT entry
// Letter values are named "\DosDevices\X:"; volume-name values are matched
// by their bytes alone.
//
// Every operation works on a tree of the hive layer (a SYSTEM hive file of
// another Windows, or on Windows the live SYSTEM tree) and a key path in it.
// The file forms open the hive, change it and commit only when every change
// was written, so a failure leaves the file as it was and is reported.
// Byte offsets are start sectors times the object's bytes per sector.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hive.h"

class IPlatVolFiles;

// The base name of our boot-time program in BootExecute.
extern const wchar_t* const BOOT_EXECUTE_ENTRY;
extern const wchar_t* const MOUNTED_DEVICES_KEY;

constexpr size_t MOUNT_VALUE_MBR_SIZE = 12;
constexpr size_t MOUNT_VALUE_GPT_SIZE = 24;

std::vector<uint8_t> MakeMbrMountValue(uint32_t nSignature, uint64_t nByteOffset);
std::vector<uint8_t> MakeGptMountValue(const uint8_t* pGuid);
// Whether a value is of the MBR form for this signature and byte offset
// (at least 12 bytes), or of the GPT form for this GUID (at least 24 bytes).
bool MountValueIsMbr(const std::vector<uint8_t>& data, uint32_t nSignature, uint64_t nByteOffset);
bool MountValueIsGpt(const std::vector<uint8_t>& data, const uint8_t* pGuid);
// "\DosDevices\X:" of an upper-case letter; the letter of such a name (0 when
// the name is not one).
std::wstring DosDeviceValueName(wchar_t chLetter);
wchar_t LetterOfDosDeviceName(const std::wstring& strName);

// One side of a rewrite: where the partition is.
struct RegPartLocator {
    uint64_t nStartSector = 0;
    uint8_t guid[16] = {};     // its unique GUID (GPT)
    uint32_t nSignature = 0;   // its disk's MBR signature
    int32_t nDisk = -1;        // its disk's number; -1 keeps the bytes per sector
};

// Kinds of UpdateDosDevicesFromHiveFile.
enum : int {
    Migrate_GPT2MBR = 1,
    Migrate_GPT2GPT = 2,
    Migrate_MBR2GPT = 3,
    Migrate_MBR2MBR = 4,
};

// BootExecute as a list of entries: a multi-string split at each NUL, empty
// entries dropped; a last entry without its NUL still counts.
std::vector<std::wstring> SplitMultiString(const std::vector<uint8_t>& data);
std::vector<uint8_t> JoinMultiString(const std::vector<std::wstring>& entries);
// The list in its normal form: our bare entry removed; when another entry
// still carries our name, our bare entry first and then every entry that
// does not carry it, in their order.
std::vector<std::wstring> NormalBootExecute(const std::vector<std::wstring>& entries);

// A hive file's path as the hive layer takes it (on POSIX hosts the
// backslashes of our Windows-shaped paths are folder separators).
std::wstring HiveHostPath(std::wstring strPath);
// "ControlSet00N" of the control set that the hive's Select key names
// current (ControlSet001 when it names none that can be).
std::wstring CurrentControlSet(IPlatHive* pHive);

// Results of the moved-Windows fix-up.
enum : unsigned {
    REG_FIX_DONE = 0,          // rewritten (or nothing of ours to rewrite)
    REG_FIX_NO_WINDOWS = 1,    // no complete Windows on the volume: left alone
    REG_FIX_LOAD_FAILED = 2,   // its SYSTEM hive could not be opened
    REG_FIX_WRITE_FAILED = 3,  // a value or the hive file was not written: the file is as it was
    REG_FIX_DISK_FAILED = 4,   // a disk's signature or sector size could not be read
};

class CRegHelper {
public:
    uint32_t m_nBytesPerSector = 512;

    // The MBR signature of a disk, 0 when it cannot be read.
    static uint32_t GetDiskSignature(int32_t nDisk);
    // Sets the bytes per sector from the disk; false when it cannot be read.
    bool UseDiskSectorSize(int32_t nDisk);

    // Lookups in a MountedDevices key.
    bool GetDriveLetter(IPlatHive* pHive, const std::wstring& strKey, wchar_t* pLetter, uint32_t nSignature,
                        uint64_t nStart);
    bool IsExistSubKey(IPlatHive* pHive, const std::wstring& strKey, const std::wstring& strValue);
    // pBuffer[i] = 'A' + i when that letter is assigned, else 0.
    bool RegLogicalDriveLetters(IPlatHive* pHive, const std::wstring& strKey, wchar_t* pBuffer, size_t nChars);
    bool QueryDosDevicesData(IPlatHive* pHive, const std::wstring& strKey, wchar_t chLetter, uint32_t* pSignature,
                             uint64_t* pStart);
    // Gives the partition the letter. A present holder of the letter moves
    // to the first free letter from C on; when it cannot move, nothing is
    // written and the result is false. The partition's previous letter value
    // is removed.
    bool SetDriveLetter2(IPlatHive* pHive, const std::wstring& strKey, uint32_t nSignature, uint64_t nStart,
                         wchar_t chLetter);
    // The same for the partition at nStart of disk nDisk: the disk's
    // signature read from its first sector, its sector size taken for the
    // offset. False when the disk cannot be read.
    bool SetDriveLetter(IPlatHive* pHive, const std::wstring& strKey, int32_t nDisk, uint64_t nStart,
                        wchar_t chLetter);

    // The rewriting forms; each rewrites every matching value of the key and
    // is false when one of them could not be written.
    bool UpdateDosDevices(IPlatHive* pHive, const std::wstring& strKey, uint32_t nOldSignature, uint64_t nOldStart,
                          uint32_t nNewSignature, uint64_t nNewStart);
    bool UpdateDosDevicesGptToGpt(IPlatHive* pHive, const std::wstring& strKey, const uint8_t* pSourceGuid,
                                  const uint8_t* pDestGuid);
    bool UpdateDosDevicesGptToMbr(IPlatHive* pHive, const std::wstring& strKey, const uint8_t* pSourceGuid,
                                  uint32_t nDestSignature, uint64_t nDestStart);
    bool UpdateDosDevicesMbrToGpt(IPlatHive* pHive, const std::wstring& strKey, uint32_t nSourceSignature,
                                  uint64_t nSourceStart, const uint8_t* pDestGuid);
    bool UpdateDosDevicesMbrToMbr(IPlatHive* pHive, const std::wstring& strKey, uint32_t nSourceSignature,
                                  uint32_t nDestSignature, uint64_t nSourceStart, uint64_t nDestStart);

    // A SYSTEM hive file: one form chosen by the kind (other kinds change
    // nothing and give true), committed only when it succeeded.
    bool UpdateDosDevicesFromHiveFile(const std::wstring& strHiveFile, const RegPartLocator& source,
                                      const RegPartLocator& dest, int nKind);
    bool UpdateDosDevicesMbrToGpt(uint32_t nSignature, uint64_t nStart, const uint8_t* pGuid,
                                  const std::wstring& strHiveFile);

    // Puts the BootExecute list of a Session Manager key in its normal
    // form; a missing value is made as an empty list.
    bool UpdateRegistry(IPlatHive* pHive, const std::wstring& strKey);

    // After a partition that may hold a Windows moved from (old disk, old
    // start) to (new disk, new start): the Windows on the volume at
    // strVolumeRoot (its files through the volume-file seam) gets its
    // MountedDevices values moved along; the second form also puts the
    // BootExecute list of the control set that Select names current in its
    // normal form. Only the SYSTEM hive file changes, and only as a whole.
    unsigned SetPartitionPos(const std::wstring& strVolumeRoot, int32_t nOldDisk, uint64_t nOldStart,
                             int32_t nNewDisk, uint64_t nNewStart);
    unsigned SetPartitionPosAndBootExecute(const std::wstring& strVolumeRoot, int32_t nOldDisk, uint64_t nOldStart,
                                           int32_t nNewDisk, uint64_t nNewStart);

    // The Windows folder of a volume ("Windows" or "WinNT" below the root,
    // marked by its SYSTEM hive) when it is complete; empty otherwise.
    static std::wstring FindWindowsFolder(IPlatVolFiles* pFiles, const std::wstring& strVolumeRoot);

private:
    unsigned FixMovedWindows(const std::wstring& strVolumeRoot, int32_t nOldDisk, uint64_t nOldStart,
                             int32_t nNewDisk, uint64_t nNewStart, bool bBootExecute);
};
