// The runs of $MFT's $DATA for the volume being worked on, kept process-wide,
// and the small boot-sector helpers of the MFT access object.
//
// Volume handle convention: INVALID_HANDLE_VALUE (-1) means "open the disk by
// number for this call"; any other handle is the volume itself, whose sector 0
// is the boot sector, and the start sector is then taken as 0.
#pragma once

#include <cstdint>
#include <vector>

#include "ntfs/datarun.h"
#include "platform/win.h"

std::vector<DataRunEntry>& GetMftRunList();
void ClearMftRunList();
// Builds the list from record 0 (and its attribute list when $MFT's $DATA is
// spread over extension records).
bool InitMftRunList(uint32_t nDiskIndex, int64_t nStartSector, HANDLE hVolume);
// Whether the list holds the runs of this volume (it remembers where it was
// built, so that a list of another volume is never used by mistake).
bool MftRunListIsFor(uint32_t nDiskIndex, int64_t nStartSector, HANDLE hVolume);
// Absolute sector of record N; the $MFT start while the list is empty; -1 when
// no run holds the record.
int64_t MftRecordSector(int64_t nRecord, uint32_t nDiskIndex, int64_t nStartSector, HANDLE hVolume);
// Absolute start of $MFT (and of $MFTMirr through pMirr), or -1.
int64_t GetMftStartSectors(uint32_t nDiskIndex, int64_t nStartSector, int64_t* pMirr, HANDLE hVolume);
bool ReadMftBaseRecord(uint32_t nDiskIndex, int64_t nStartSector, uint8_t* pBuf, uint32_t nBufSize, HANDLE hVolume);
bool ReadRecordAtSector(uint32_t nDiskIndex, int64_t nSector, uint8_t* pBuf, uint32_t nBytes, HANDLE hVolume);
uint16_t GetVolumeSectorsPerCluster();
uint32_t GetVolumeFileRecordSize();
