// The one door into the NTFS engine: used space, cluster-size rules, labels,
// dirty flag, version, the MFT check and the root listing; format, resize and
// the movers through the engines behind it.
#pragma once

#include <cstdint>

#include "ntfs/rootdirentry.h"

class IProgress;
class CNtfsMove;
class CNtfsResize;
class CNtfsQuickMove;
struct NtfsFormatParam;
struct NtfsResizeParam;
struct NtfsMoveParam;
struct QuickMoveParam;

class INtfsStd {
public:
    virtual CNtfsMove* GetMoveEngine() = 0;
    virtual CNtfsResize* GetResizeEngine() = 0;
    virtual CNtfsQuickMove* GetQuickMoveEngine() = 0;
    // Used sectors of the volume at nStartSector of disk nDisk (0 on any
    // failure, so 0 never means "empty"). *pConsistent is 0 when the bitmap
    // is larger than the volume by more than 63 clusters.
    virtual int64_t GetUsedSectors(uint32_t nDisk, int64_t nStartSector, int32_t* pConsistent,
                                   int32_t bDoNotAskWindows) = 0;
    // Sectors a fresh format of 512-byte sectors occupies.
    virtual int64_t GetFormatUsedSectors(int64_t nVolumeSectors, uint16_t nSecPerClus) = 0;
    virtual uint32_t GetDefaultClusterSize(uint64_t nVolumeSectors, uint32_t nBytesPerSector) = 0;
    virtual uint32_t GetMinClusterSize(uint64_t nVolumeSectors, uint32_t nBytesPerSector) = 0;
    virtual int64_t GetMaxVolumeSectors(uint32_t nSecPerClus, uint32_t nBytesPerSector) = 0;
    virtual bool NtfsFormat(NtfsFormatParam* pParam, IProgress* pProgress) = 0;
    // pBuf holds nBufBytes bytes (nBufBytes / sizeof(wchar_t) characters).
    virtual bool NtfsGetLabel(uint32_t nDisk, int64_t nStartSector, wchar_t* pBuf, uint32_t nBufBytes) = 0;
    virtual bool NtfsSetLabel(uint32_t nDisk, int64_t nStartSector, const wchar_t* pszLabel) = 0;
    // Sets or clears the dirty bit of $Volume's flags; the other flags stay.
    virtual bool SetDirtyFlag(uint32_t nDisk, int64_t nStartSector, int32_t bDirty) = 0;
    virtual bool GetNtfsVolumeInfo(uint32_t nDisk, int64_t nStartSector, uint8_t* pMajor, uint8_t* pMinor) = 0;
    virtual bool NtfsResize(NtfsResizeParam* pParam, IProgress* pProgress, int32_t bShared, int32_t nPassOn) = 0;
    virtual bool NtfsMove(NtfsMoveParam* pParam, IProgress* pProgress, int32_t bShared) = 0;
    virtual bool NtfsQuickMove(QuickMoveParam* pParam, IProgress* pProgress, int32_t bShared, int32_t nPassOn) = 0;
    // Whether $MFT's first record is there and names "$MFT"; a damaged boot
    // sector is replaced by the 512-byte spare when one is given.
    virtual bool CheckMftRecord(uint32_t nDisk, int64_t nStartSector, const uint8_t* pSpareDbr) = 0;
    virtual bool NtfsGetRootDir(uint32_t nDisk, int64_t nStartSector, RootDirEntryList* pList,
                                RootDirCancelFn pfnCancel) = 0;

protected:
    ~INtfsStd() = default;
};

class CNtfsStd final : public INtfsStd {
public:
    CNtfsMove* GetMoveEngine() override;
    CNtfsResize* GetResizeEngine() override;
    CNtfsQuickMove* GetQuickMoveEngine() override;
    int64_t GetUsedSectors(uint32_t nDisk, int64_t nStartSector, int32_t* pConsistent,
                           int32_t bDoNotAskWindows) override;
    int64_t GetFormatUsedSectors(int64_t nVolumeSectors, uint16_t nSecPerClus) override;
    uint32_t GetDefaultClusterSize(uint64_t nVolumeSectors, uint32_t nBytesPerSector) override;
    uint32_t GetMinClusterSize(uint64_t nVolumeSectors, uint32_t nBytesPerSector) override;
    int64_t GetMaxVolumeSectors(uint32_t nSecPerClus, uint32_t nBytesPerSector) override;
    bool NtfsFormat(NtfsFormatParam* pParam, IProgress* pProgress) override;
    bool NtfsGetLabel(uint32_t nDisk, int64_t nStartSector, wchar_t* pBuf, uint32_t nBufBytes) override;
    bool NtfsSetLabel(uint32_t nDisk, int64_t nStartSector, const wchar_t* pszLabel) override;
    bool SetDirtyFlag(uint32_t nDisk, int64_t nStartSector, int32_t bDirty) override;
    bool GetNtfsVolumeInfo(uint32_t nDisk, int64_t nStartSector, uint8_t* pMajor, uint8_t* pMinor) override;
    bool NtfsResize(NtfsResizeParam* pParam, IProgress* pProgress, int32_t bShared, int32_t nPassOn) override;
    bool NtfsMove(NtfsMoveParam* pParam, IProgress* pProgress, int32_t bShared) override;
    bool NtfsQuickMove(QuickMoveParam* pParam, IProgress* pProgress, int32_t bShared, int32_t nPassOn) override;
    bool CheckMftRecord(uint32_t nDisk, int64_t nStartSector, const uint8_t* pSpareDbr) override;
    bool NtfsGetRootDir(uint32_t nDisk, int64_t nStartSector, RootDirEntryList* pList,
                        RootDirCancelFn pfnCancel) override;
};

INtfsStd* GetObjectNts();
