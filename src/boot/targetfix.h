// Fix-ups of a Windows that is not the running one (a copy on another disk or
// partition, or a system the queue hands its boot-time work to), made through
// its volume's files (the volume-file seam) and its SYSTEM hive (the hive
// layer). The volume is named by its root path.
//
// Each hive change is made on the whole file at once: a failure leaves the
// file as it was and gives 0.
#pragma once

#include <cstdint>
#include <string>

// The boot-time program and its driver as the target Windows keeps them.
extern const wchar_t* const BOOT_TIME_PROGRAM;
extern const wchar_t* const BOOT_TIME_DRIVER;

// Whether the Windows below the root is 64-bit, from its ntdll.dll; major and
// minor get its operating-system version. Without a readable ntdll.dll the
// answer is whether "Windows\SysWOW64" exists, the version left as it was.
int IsWindows64(const std::wstring& strVolumeRoot, uint32_t* pMajor, uint32_t* pMinor);

// PE facts of an image's bytes (at least its headers): 64-bit and the
// operating-system version; false when the headers are not those of a PE.
bool ReadPeFacts(const uint8_t* pBytes, size_t nBytes, bool* p64, uint16_t* pMachine, uint32_t* pMajor,
                 uint32_t* pMinor);

// The copied Windows below the root finds itself as C: after it boots on
// partition (disk, start sector): "\DosDevices\C:" names that partition in
// the MBR or GPT form of its disk.
int WriteTargetMountedDevices(const std::wstring& strVolumeRoot, int32_t nDisk, uint64_t nStartSector);

// Removes our boot-time program from the Windows below the root: the program
// file and our entries of the BootExecute list in the control set Select
// names current (the system's own entries stay).
int CleanTargetBootExecute(const std::wstring& strVolumeRoot);
int ClearOfflineBootExecute(const std::wstring& strVolumeRoot);

class IPlatHive;

// Our uninstall key below a SOFTWARE hive (below "Wow6432Node" on 64-bit
// Windows), with the uninstaller's path ("UninstallString") and the
// installation volume's identity ("SetupData").
extern const wchar_t* const INSTALL_UNINSTALL_KEY;

// Our installation folder as the Windows below the root records it in its
// SOFTWARE hive: the uninstaller's folder on that Windows' own volume when it
// is there (the root in place of the drive); otherwise the same folder on
// the volume "SetupData" names, by its drive letter. 0 when the key or the
// uninstaller's path is missing, the path names no folder, or that volume
// has no letter.
int FindInstallFolder(IPlatHive* pSoftware, const std::wstring& strVolumeRoot, std::wstring* pFolder);

// Copies the boot-time program and its driver for that Windows (by its
// bitness and version) from our installation folder there (FindInstallFolder
// over its SOFTWARE hive) into it, and adds our entry to the current control
// set's BootExecute list after the system's own. The sources must be PE
// images of the machine the target runs on.
int CopyBootTimeProgramToTarget(const std::wstring& strVolumeRoot);

// The folder below an installation folder that holds the boot-time files for
// a Windows of that bitness and major version.
std::wstring BootTimeSourceFolder(bool b64, uint32_t nMajor);

// The boot stores on the volume ("EFI\Microsoft\Boot\BCD", "Boot\BCD") follow
// a partition that moved from (old signature, old start) to (new signature,
// new start). 1 when every store present is in step (a volume without one
// included), 0 when one could not be read or written; that store is then as
// it was.
int ChangeBcdFileOnVolume(const std::wstring& strVolumeRoot, uint32_t nBytesPerSector, uint32_t nOldSignature,
                          uint64_t nOldStart, uint32_t nNewSignature, uint64_t nNewStart);
