// The tag file "KVTAG.BIN": a hidden file of 1024 bytes in the root of the
// boot partition that tells a scan inside WinPE which partitions the
// installed Windows booted from (system partition) and runs from (boot
// partition). Two records of 512 bytes, system first, little-endian:
//   0 u8 style: 1 GPT disk, 0 otherwise
//   GPT: 1..16 the partition's unique GUID in on-disk order
//   MBR: 1..4 the disk signature, 5..12 the partition's start sector (u64)
//   the rest zero; a partition that does not exist (or lies on a dynamic
//   disk) leaves its record zero.
#pragma once

#include <cstdint>

#include "engine/core/engine.h"

namespace tagfile {
// Its name in the root of a volume.
constexpr wchar_t kFileName[] = L"KVTAG.BIN";
constexpr uint32_t kFileBytes = 1024;
constexpr uint32_t kRecordBytes = 512;
constexpr uint32_t kSystemRecord = 0;
constexpr uint32_t kBootRecord = 512;
constexpr uint32_t kStyle = 0;
constexpr uint32_t kGuid = 1;
constexpr uint32_t kSignature = 1;
constexpr uint32_t kStart = 5;
constexpr uint8_t kStyleMbr = 0;
constexpr uint8_t kStyleGpt = 1;
} // namespace tagfile

// The file's bytes for a snapshot into pOut (1024 bytes). *ppBoot (may be
// null) receives the boot partition, null when the snapshot has none.
void BuildTagFile(IDiskMgr* pDiskMgr, uint8_t* pOut, IPart** ppBoot);
// Marks the system, boot and active flags of the snapshot's parts from the
// file's 1024 bytes.
void ApplyTagFile(IDiskMgr* pDiskMgr, const uint8_t* pTag);

// Whether the file's 1024 bytes name the part as the boot partition (the
// partition the installation that wrote it ran from).
bool TagFileNamesBootPart(const uint8_t* pTag, IPart* pPart);

// Writes the file for the snapshot into the root of its boot partition
// ("X:\KVTAG.BIN"). 1 when written or when there is no boot partition, 0
// when the file cannot be created or written.
int WriteTagFile(IDiskMgr* pDiskMgr);
// Looks for the file on the snapshot's volumes in disk order and applies the
// first one found. 1 when a file was found, 0 otherwise.
int ReadTagFile(IDiskMgr* pDiskMgr);

// How the tag file reaches the file system. Image disks are never mounted,
// so in image mode (and on Linux) every call fails.
enum TagWriteResult { TagWritten = 0, TagCreateFailed = 1, TagWriteFailed = 2 };
struct TagFileIo {
    // SetFileAttributesW; bHidden 0 gives normal attributes.
    int (*pfnSetHidden)(const wchar_t* pszPath, int bHidden);
    int (*pfnExists)(const wchar_t* pszPath);
    // Creates or replaces the file with the bytes.
    TagWriteResult (*pfnWrite)(const wchar_t* pszPath, const uint8_t* pData, uint32_t nBytes);
    // 0 when the file cannot be opened; else the bytes read in *pRead.
    int (*pfnRead)(const wchar_t* pszPath, uint8_t* pData, uint32_t nBytes, uint32_t* pRead);
};
// Installs file access for tests; null restores the system's.
void SetTagFileIo(const TagFileIo* pIo);
