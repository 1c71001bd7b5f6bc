// The decisions of the Windows To Go windows: which USB partitions the
// creator offers and refuses, what Proceed checks before the image is
// prepared, which USB disks the wizard lists, what the device selection
// dialog accepts, and where the image search looks.
//
// Sizes are sectors times the disk's own bytes per sector: a disk of 4096-byte
// sectors holds eight times what its sector count times 512 says.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/wtg/wtgprepare.h"

class IDiskMgr;

namespace uim {

// What the windows read of one partition and one disk of a layout snapshot.
struct WtgPartFacts {
    wchar_t chLetter = 0;  // 0 or '*': none
    int64_t nTotalSector = 0;
    bool bPrimary = false;
    bool bBitLocker = false;
    bool bUnallocated = false;
};
struct WtgDiskFacts {
    int32_t nDiskIndex = 0;
    bool bBusKnown = false;  // the bus type name could be read
    std::wstring strBus;     // "USB", "SATA"...
    bool bDynamic = false;
    bool bOffline = false;
    bool bGpt = false;
    bool bRemovable = false;
    uint32_t nBytesPerSector = 512;
    uint64_t nTotalSector = 0;
    std::wstring strProduct;
    std::vector<WtgPartFacts> vecParts;
};
// The disks of a snapshot in order, with their partitions.
std::vector<WtgDiskFacts> ReadWtgDisks(IDiskMgr* pMgr);

// Only a disk the system names exactly "USB" is a Windows To Go target.
bool IsWtgUsbDisk(const WtgDiskFacts& disk);

// One target of the creator's combo box.
struct WtgDeviceEntry {
    uint64_t nSize = 0;  // bytes
    bool bPrimary = false;
    bool bGptDisk = false;
    bool bBitLocker = false;
    bool bUnallocated = false;
    std::wstring strProductName;  // entries without a letter only
    wchar_t chLetter = 0;
    int32_t nDiskIndex = -1;
};
// The creator's targets: the lettered partitions first, then the others, in
// combo order; a combo index below the lettered count is that list's index.
struct WtgTargetList {
    std::vector<WtgDeviceEntry> vecLettered;
    std::vector<WtgDeviceEntry> vecLetterless;
    std::vector<std::wstring> vecItems;  // the combo's texts
    bool bNoTarget = false;              // vecItems holds the one text of key 0837
};
// strWindowsFolder: the running Windows' folder; its drive is never offered
// (compared without case).
WtgTargetList BuildWtgTargetList(const std::vector<WtgDiskFacts>& vecDisks, const std::wstring& strWindowsFolder,
                                 const std::wstring& strNoTargetText);

// The creator's test of the selected target (nSel: the combo index, -1 for
// none): an empty key when it may be used, else the key of the refusal.
constexpr uint64_t kWtgMinTargetBytes = 13ull << 30;
std::wstring CheckWtgTarget(const WtgTargetList& list, int nSel);

// The volume a path lies on: its drive letter in upper case, or 0 for a path
// without one (a network path, a device name).
wchar_t WtgPathDrive(const std::wstring& strPath);

// What Proceed found before it asks anything.
struct WtgProceedFacts {
    bool bTargetFound = false;    // FindTargetPartition found the selected letter on a USB disk
    bool bBeforeVista = false;
    bool bTargetRemovable = false;
    std::wstring strSelectedText;  // the selected combo item
    std::wstring strImagePath;     // the image path box
    const WtgTargetList* pList = nullptr;
    int nSel = -1;
};
struct WtgProceedCheck {
    std::wstring strRefusal;  // a key: nothing runs
    bool bAsk = false;        // ask 0813 (Yes/No, No default) before the run
    WtgSource source = WtgSource_Bad;
};
WtgProceedCheck CheckWtgProceed(const WtgProceedFacts& facts);

// The wizard's device page: one entry per non-dynamic USB disk.
struct WtgDeviceItem {
    int32_t nDiskIndex = 0;
    uint64_t nSize = 0;
    std::wstring strText;  // at most 127 characters
};
// strDiskText: the text of key 0239 ("Disk %d"); strSizeWord: key 0399.
std::vector<WtgDeviceItem> BuildWtgWizardDevices(const std::vector<WtgDiskFacts>& vecDisks,
                                                 const std::wstring& strDiskText, const std::wstring& strSizeWord);

// The device selection dialog's OK on a chosen partition (nullptr: none
// chosen): an empty key when it is taken, else the refusal's key.
constexpr uint64_t kWtgSelectMinBytes = 20ull << 30;
std::wstring CheckWtgSelectedPart(const WtgPartFacts* pPart, uint32_t nBytesPerSector);
// The disk list's size column: "%.2fTB" from 2^40 bytes on, then GB, MB, KB.
std::wstring WtgDiskSizeText(uint64_t nBytes);

// The image search: the places of one drive ("D:") in the order they are tried.
std::vector<std::wstring> WtgImageCandidates(const std::wstring& strDrive);
// The first place that exists, or empty.
std::wstring WtgFindImageOnDrive(const std::wstring& strDrive, const std::function<bool(const std::wstring&)>& exists);
// True when a row already holds the path (ASCII letters without case).
bool WtgIsPathListed(const std::wstring& strPath, const std::vector<std::wstring>& vecRows);
// The search bar after drive i of n (from 0).
int WtgSearchBar(int i, int n);
// A path in the recovery area is an image when its file name is install.wim.
bool WtgIsInstallWim(const std::wstring& strPath);

// The recovery area the image search also looks in on Windows 8: the
// partitions typed FAT16 (MBR type byte 6, which the engine gives a GPT
// partition holding FAT16) of the system disk, when that disk is GPT. The
// system disk is the first disk holding the system partition, the first
// disk when none does; a disk that lists no partitions is passed over.
struct WtgRecoveryPlace {
    uint32_t nDisk = 0;
    int64_t nStartSector = 0;
};
std::vector<WtgRecoveryPlace> WtgRecoveryPlaces(IDiskMgr* pMgr);
// Every install.wim below a volume's root ("\\?\Volume{...}"), as full
// paths below that root, which stay usable as long as the volume is there;
// links are listed, never entered. Stops early, with what it found so far,
// once *pStop is set.
std::vector<std::wstring> WtgRecoveryImages(const std::wstring& strRoot, const std::atomic<bool>* pStop);

}  // namespace uim
