// The running Windows of image mode. By default image mode's Windows lies on a
// volume of the host (C:) and no image partition belongs to it. ZELTRIX_SYSTEM
// puts it on the image disks instead:
//
//   ZELTRIX_SYSTEM = disk:N:part:M [;boot=disk:K:part:L]
//
// disk:N:part:M is the partition that holds the Windows folder (Windows' boot
// volume); boot=disk:K:part:L the one that holds its boot files, the boot
// manager and its store (Windows' system partition), when the two are apart.
// N and K are disk numbers of ZELTRIX_DISKS; M and L the numbers Windows gives
// the partitions ("\Device\HarddiskN\PartitionM", the drive layout's partition
// numbers: GPT entries in table order, MBR primaries then logicals).
//
// While it is set the image namespace answers as that Windows would:
//  - "\Device\HarddiskN\PartitionM" is the volume "\Device\HarddiskVolume2"
//    (the boot files' partition "\Device\HarddiskVolume3" when apart), whose
//    extents follow the partition wherever the table puts it;
//  - the Windows volume is C:, the Windows folder "C:\Windows";
//  - "SystemPartition" of HKLM\System\Setup names the boot files' volume;
//  - both volumes refuse to lock and to dismount, as a running system's
//    volumes do, so a queue that needs them takes the restart road.
// The volumes' files are not the host's: the engine reaches them through the
// partition's own file-system engine (a path below "C:" or below the boot
// volume's "\\?\GLOBALROOT\Device\HarddiskVolume3" root).
// ZELTRIX_WINDOWS (a host folder standing in for the Windows folder) is not
// read while ZELTRIX_SYSTEM is set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImagePartRef {
    uint32_t nDisk = 0;
    uint32_t nPartition = 0;  // Windows' partition number, from 1
};

struct ImageSystemOption {
    ImagePartRef windows;     // holds the Windows folder
    ImagePartRef boot;        // holds the boot files; the same as windows when not apart
    bool bBootApart = false;
};

// Whether image mode's Windows folder is a host folder ZELTRIX_WINDOWS names
// (and no running Windows is put on the images): its System32 tools are
// stand-ins, never the system's own, so they may be run on image volumes.
bool PlatImageWindowsStandsIn();

// Parses the option's text (no environment involved). False with the reason
// in *pError (ASCII) when it is malformed.
bool ParseImageSystemOption(const std::wstring& strText, ImageSystemOption* pOption, std::string* pError);

// Sets the option in-process, overriding ZELTRIX_SYSTEM (an empty text: no
// running Windows on the images); null goes back to the environment.
void PlatSetImageSystem(const wchar_t* pszText);

// The option in force: false when image mode is off, nothing is set, or what
// is set is malformed (PlatGetImageSystemProblem says why).
bool PlatGetImageSystem(ImageSystemOption* pOption);
// Why the option in force cannot be used; empty when it can (or is not set).
std::string PlatGetImageSystemProblem();

// Image partitions given drive letters, as volumes of the host would have:
//
//   ZELTRIX_LETTERS = E=disk:N:part:M[@folder] [;F=disk:K:part:L[@folder] ...]
//
// While it is set the image namespace answers for each named partition as
// Windows does for a mounted volume: "\Device\HarddiskN\PartitionM" and the
// letter are links to a volume device of its own (whose extents follow the
// partition wherever the table puts it), and "Volume{...}" names it. These
// volumes lock and dismount as any volume in use by nobody. Their files are
// not reached through the image: with a folder after '@' (a host path, up to
// the next ';'), every path below the letter ("E:\a", "\\?\E:\a") or below
// the volume's GUID name ("\\?\Volume{...}\a") that the program's own file
// calls open is that folder's; without one the letter's files are what the
// system finds below the letter (under Wine, the host folder the prefix maps
// the letter to; in the linux build there are none). So what a test puts
// there never touches the image's sectors.
// C: is the running Windows' volume and cannot be given.
struct ImageLetter {
    wchar_t chLetter = 0;     // 'D'..'Z', upper case
    ImagePartRef part;
    std::wstring strFolder;   // the host folder of its files; empty: none given
};

// Parses the option's text; false with the reason in *pError (ASCII) when it
// is malformed: a bad entry, C:, a letter or a partition named twice.
bool ParseImageLetters(const std::wstring& strText, std::vector<ImageLetter>* pLetters, std::string* pError);
// Sets the option in-process, overriding ZELTRIX_LETTERS (an empty text: no
// lettered image partitions); null goes back to the environment.
void PlatSetImageLetters(const wchar_t* pszText);
// The lettered partitions in force; empty when image mode is off, nothing is
// set, or what is set is malformed.
std::vector<ImageLetter> PlatGetImageLetters();
// The volume device and the braced volume GUID of a letter's volume.
std::wstring ImageLetterVolumeDevice(wchar_t chLetter);
std::wstring ImageLetterVolumeGuid(wchar_t chLetter);
// The host path of a path below a lettered partition that was given a
// folder: "E:", "E:\", "E:\a\b", "\\?\E:\a", "\\.\E:\a" or
// "\\?\Volume{...}\a" (case ignored) become the folder joined with what
// follows, its separators the host's. False, *pHost untouched, for every other
// path (another letter, a letter without a folder, image mode off).
bool ImageLetterHostPath(const std::wstring& strPath, std::wstring* pHost);
// strPath itself, or its host path when ImageLetterHostPath gives one.
std::wstring ImageLetterMapPath(const std::wstring& strPath);

// Where a partition of an image disk lies now, from the disk's drive layout.
struct ImagePartPlace {
    int64_t nStartSector = 0;
    int64_t nSectors = 0;
    uint32_t nSectorSize = 512;
};
bool PlatFindImagePartition(const ImagePartRef& ref, ImagePartPlace* pPlace);

// The volume devices of the running Windows' partitions, and the volume root
// under which the engine reaches the boot files' volume (the Windows volume is
// reached below "C:").
extern const wchar_t* const kImageWindowsVolume;      // "\Device\HarddiskVolume2"
extern const wchar_t* const kImageBootVolume;         // "\Device\HarddiskVolume3"
extern const wchar_t* const kImageWindowsFilesRoot;   // "C:"
extern const wchar_t* const kImageBootFilesRoot;      // "\\?\GLOBALROOT\Device\HarddiskVolume3"
