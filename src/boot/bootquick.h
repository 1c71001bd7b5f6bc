// Boot quick configuration: makes the machine boot, from its own disks, the
// disk image that comes with the program. The loader files and the image are
// placed on the system's drives, then our boot-menu entry (bootset.h) is
// added, made the default or the next boot, given back and removed.
//
// Everything it needs of the machine is a fact of BootQuickFacts, so that a
// caller (or a test) can name the drives and folders; the Windows version is
// the installed system's when running inside WinPE.
#pragma once

#include <cstdint>
#include <string>

#include "boot/bootset.h"

// Flags of CopyFileToSystem.
constexpr uint32_t BOOTQUICK_MAKE_DBR = 0x1;        // the boot-sector copy kvdbr
constexpr uint32_t BOOTQUICK_TO_SYSTEM_PART = 0x100;  // loader files on the system partition's drive

// The image path inside the menu file.
constexpr const char* BOOTQUICK_MENU_IMAGE = "/Kavro/kvboot.iso";

struct BootQuickFacts {
    int nRunningVersion = 0;        // the running Windows' major version
    bool bWinPE = false;            // running inside WinPE
    wchar_t cWindows = 0;           // the Windows drive's letter
    wchar_t cSystem = 0;            // the system partition's letter, 0 when it has none
    bool bFatWindows = false;       // the Windows drive holds FAT
    std::wstring strProgramFolder;  // where kvldr, kvldr.mbr and the images come with the program
    std::wstring strDriveRoots;     // empty: "C:\"; else a folder with one folder per letter
    std::wstring strSysPartition;   // the system partition's root (boot file, backup); empty: unknown
    std::wstring strDbrSource;      // empty: the volume "\\.\X:"; else a file read in its place
};

class CBootQuickCfg {
public:
    CBootQuickCfg(BootQuickFacts facts, IBootSet* pBootSet) : m_facts(std::move(facts)), m_pBootSet(pBootSet) {}

    int QuickAddBootOption();
    int QuickSetBootDefault(int nOn);
    int QuickSetBootOnce();
    int QuickRemoveBootOption(int nVersion, const std::wstring& strBootFile);
    int QuickIsBootOptionExist();

    int GetLocalSystemMajorVersion();
    int GetLocalSystemBootFilePath(std::wstring* pPath);
    int CopyFileToSystem(uint32_t nFlags);
    std::wstring DriveRoot(wchar_t cLetter) const;

private:
    BootQuickFacts m_facts;
    IBootSet* m_pBootSet;
};

// The boot-sector copy: the sector's first 512 bytes (zeros when it could not
// be read) with every "NTLDR" that starts within bytes 0 to 506 made "KVLDR".
std::string MakeDbrCopy(const std::string& strSector);
// The major number of a "CurrentVersion" text such as "6.1"; 0 when it is none.
int ParseMajorVersion(const std::string& strVersion);
// The "CurrentVersion" of an installed system's SOFTWARE hive file; 0 when
// it cannot be read.
int MajorVersionOfSoftwareHive(const std::wstring& strHive);
