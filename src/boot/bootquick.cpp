/*
 * Places the loader files and the disk image on the machine's drives, then has an IBootSet add,
 * prefer or remove the matching boot-menu entry. The major version from GetLocalSystemMajorVersion
 * steers the work: 6 and up means a BCD store with the files on the Windows drive, 5 and below
 * means boot.ini with the loader files on the system partition's drive. Adding goes files first,
 * entry last, so a run that could not place its image adds no entry. The facts are read and never
 * changed here, so nothing carries over between calls except what lies on the disks and in the
 * boot set.
 */
#include "boot/bootquick.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>

#include "engine/report/logfile.h"
#include "ondisk/utf16le.h"
#include "platform/hive.h"
#include "platform/plainfile.h"
#include "platform/textconv.h"

namespace {

constexpr size_t kSectorBytes = 512;
// GetLocalSystemBootFilePath refuses a path of 260 characters or more; 259 still passes.
constexpr size_t kBootPathMax = 260;
// Ten UTF-16 units of the version text at most, ample for forms such as "6.1" or "10.0".
constexpr size_t kVersionBytes = 20;

#ifdef _WIN32
const wchar_t* const kQuickSep = L"\\";
#else
const wchar_t* const kQuickSep = L"/";
#endif

std::wstring QuickJoin(const std::wstring& strFolder, const std::wstring& strName)
{
    // A root from DriveRoot already ends in a separator and gets no second one; an empty folder
    // gives the bare name, not a path at the root.
    if (strFolder.empty() || strFolder.back() == L'\\' || strFolder.back() == L'/')
        return strFolder + strName;
    return strFolder + kQuickSep + strName;
}

std::string QuickNarrow(const std::wstring& str)
{
    return PlatWideToUtf8(str);
}

bool QuickSameLetter(wchar_t a, wchar_t b)
{
    return std::towupper(a) == std::towupper(b);
}

// Replaces a hidden file by a copy; the copy is hidden too. False when the copy failed.
bool PlaceHiddenCopy(const std::wstring& strFrom, const std::wstring& strTo)
{
    // The old copy goes first, its hidden mark cleared, so that the new one lands on a free name.
    if (PlatPathExists(strTo)) {
        PlatSetFileHidden(strTo, false);
        PlatDeleteFile(strTo);
    }
    const bool bOk = PlatCopyFile(strFrom, strTo, false) != 0;
    if (!bOk)
        GetObjectLog()->Write("%s: CopyFile %s, %s", ZX_LOC, QuickNarrow(strFrom).c_str(), QuickNarrow(strTo).c_str());
    // Done after a failed copy too: an old file that could not be deleted gets its hidden mark
    // back.
    if (PlatPathExists(strTo))
        PlatSetFileHidden(strTo, true);
    return bOk;
}

// The image beside the program: kvpe.iso, else kvlnx.iso; empty when neither is there.
std::wstring ProgramImage(const std::wstring& strProgramFolder)
{
    // The order is the preference: with both files there, kvpe.iso is taken.
    for (const wchar_t* pszName : {L"kvpe.iso", L"kvlnx.iso"}) {
        const std::wstring strPath = QuickJoin(strProgramFolder, pszName);
        if (PlatPathExists(strPath))
            return strPath;
    }
    return {};
}

}  // namespace

std::string MakeDbrCopy(const std::string& strSector)
{
    std::string strOut = strSector.substr(0, std::min(strSector.size(), kSectorBytes));
    strOut.resize(kSectorBytes, '\0');
    // Both names have five letters, so nothing in the sector moves. The bounds differ by one: i +
    // 5 <= 512 alone would admit 507, i <= 506 keeps it out, so a name filling bytes 507 to 511
    // stays as it is.
    for (size_t i = 0; i + 5 <= kSectorBytes && i <= 506; ++i) {
        if (std::memcmp(strOut.data() + i, "NTLDR", 5) == 0)
            std::memcpy(strOut.data() + i, "KVLDR", 5);
    }
    return strOut;
}

int ParseMajorVersion(const std::string& strVersion)
{
    int nMajor = 0;
    int nMinor = 0;
    // One number is enough: "6.1" and "6" both give 6. Text without a leading number, or with a
    // zero or negative one, gives 0, which the callers take as unknown.
    return std::sscanf(strVersion.c_str(), "%d.%d", &nMajor, &nMinor) >= 1 && nMajor > 0 ? nMajor : 0;
}

// Windows 10 still stores "6.3" in this value, so 6 comes out for it. That suffices here, as the
// callers only tell 5 and below from 6 and up.
int MajorVersionOfSoftwareHive(const std::wstring& strHive)
{
    std::unique_ptr<IPlatHive> hive;
    if (PlatOpenHiveFile(strHive, false, &hive) != ERROR_SUCCESS || !hive)
        return 0;
    PlatHiveValue value;
    const std::wstring strKey = PlatHiveJoin(PlatHiveJoin(L"Microsoft", L"Windows NT"), L"CurrentVersion");
    if (hive->GetValue(strKey, L"CurrentVersion", &value) != ERROR_SUCCESS || value.nType != PLAT_REG_SZ)
        return 0;
    // Cut to whole UTF-16 units: 7 bytes of data are read as 6, so the decoder never meets half a
    // unit.
    const size_t nBytes = std::min(value.data.size(), kVersionBytes) & ~size_t(1);
    return ParseMajorVersion(PlatWideToUtf8(Utf16LeDecode(value.data.data(), nBytes)));
}

std::wstring CBootQuickCfg::DriveRoot(wchar_t cLetter) const
{
    // Both forms end in a separator. With the letter C and the folder "/t" as drive roots the
    // result is "/t/C/"; the letter's case is kept as given.
    if (m_facts.strDriveRoots.empty())
        return std::wstring(1, cLetter) + L":\\";
    return m_facts.strDriveRoots + L"/" + std::wstring(1, cLetter) + L"/";
}

int CBootQuickCfg::GetLocalSystemMajorVersion()
{
    // Outside WinPE the running Windows is the installed one, so its version holds. Inside WinPE
    // the running version is WinPE's own, and the installed system must be asked through its hive.
    if (!m_facts.bWinPE || !std::iswalpha(m_facts.cWindows))
        return m_facts.nRunningVersion;
    const std::wstring strRoot = DriveRoot(m_facts.cWindows);
    for (const wchar_t* pszFolder : {L"Windows", L"Winnt"}) {
        const std::wstring strHive =
            QuickJoin(QuickJoin(QuickJoin(QuickJoin(strRoot, pszFolder), L"System32"), L"Config"), L"Software");
        if (!PlatPathExists(strHive))
            continue;
        // The first folder that has a hive decides. When that hive gives no version, Winnt is not
        // tried any more and the running version stands in.
        const int nVersion = MajorVersionOfSoftwareHive(strHive);
        return nVersion ? nVersion : m_facts.nRunningVersion;
    }
    return m_facts.nRunningVersion;
}

int CBootQuickCfg::GetLocalSystemBootFilePath(std::wstring* pPath)
{
    // On each failure *pPath keeps its old value; it is written only just before the 1.
    if (!pPath || m_facts.strSysPartition.empty())
        return 0;
    std::wstring strPath;
    if (GetLocalSystemMajorVersion() >= 6) {
        // A BCD at the partition's root wins over the one in the Boot folder.
        for (const std::wstring& strTry : {QuickJoin(m_facts.strSysPartition, L"BCD"),
                                           QuickJoin(QuickJoin(m_facts.strSysPartition, L"Boot"), L"BCD")}) {
            if (PlatPathExists(strTry)) {
                strPath = strTry;
                break;
            }
        }
    } else if (PlatPathExists(QuickJoin(m_facts.strSysPartition, L"boot.ini"))) {
        strPath = QuickJoin(m_facts.strSysPartition, L"boot.ini");
    }
    if (strPath.empty() || strPath.size() >= kBootPathMax)
        return 0;
    *pPath = strPath;
    return 1;
}

// The loader files go to the drive the flags choose, the image to the Windows drive whatever the
// flags say. That is why the Windows letter is required even with BOOTQUICK_TO_SYSTEM_PART.
int CBootQuickCfg::CopyFileToSystem(uint32_t nFlags)
{
    if (!std::iswalpha(m_facts.cWindows)) {
        GetObjectLog()->Write("%s: GetSystemDirectory failed.", ZX_LOC);
        return 0;
    }
    if (m_facts.strProgramFolder.empty()) {
        GetObjectLog()->Write("%s: Failed.", ZX_LOC);
        return 0;
    }
    const bool bToSystem = (nFlags & BOOTQUICK_TO_SYSTEM_PART) != 0;
    if (bToSystem && !std::iswalpha(m_facts.cSystem)) {
        GetObjectLog()->Write("%s: Get system driver letter failed.", ZX_LOC);
        return 0;
    }
    const wchar_t cTarget = bToSystem ? m_facts.cSystem : m_facts.cWindows;
    const std::wstring strTarget = DriveRoot(cTarget);
    for (const wchar_t* pszName : {L"kvldr", L"kvldr.mbr"})
        PlaceHiddenCopy(QuickJoin(m_facts.strProgramFolder, pszName), QuickJoin(strTarget, pszName));

    if (nFlags & BOOTQUICK_MAKE_DBR) {
        // Without a trailing backslash the name "\\.\C:" opens the volume itself, so its first 512
        // bytes are the boot sector; with one it would name the root folder.
        const std::wstring strVolume =
            m_facts.strDbrSource.empty() ? L"\\\\.\\" + std::wstring(1, cTarget) + L":" : m_facts.strDbrSource;
        std::string strSector;
        if (FILE* pVolume = PlatFileOpen(strVolume, "rb")) {
            char buf[kSectorBytes];
            const size_t n = std::fread(buf, 1, sizeof(buf), pVolume);
            if (n == sizeof(buf))
                strSector.assign(buf, n);
            else
                GetObjectLog()->Write("%s: Read DBR failed.", ZX_LOC);
            std::fclose(pVolume);
        }
        const std::wstring strDbr = QuickJoin(strTarget, L"kvdbr");
        // Windows can refuse to open an existing hidden file for rewriting, so the mark is cleared
        // first and set again at the end.
        if (PlatPathExists(strDbr))
            PlatSetFileHidden(strDbr, false);
        const std::string strBytes = MakeDbrCopy(strSector);
        FILE* pFile = PlatFileOpen(strDbr, "wb");
        bool bWritten = pFile && std::fwrite(strBytes.data(), 1, strBytes.size(), pFile) == strBytes.size();
        // Buffered bytes may reach the disk only at the close, so its result counts too. The close
        // stands left of the && so that it runs after a short write as well.
        if (pFile)
            bWritten = std::fclose(pFile) == 0 && bWritten;
        if (!bWritten)
            GetObjectLog()->Write("%s: Write DBR failed.", ZX_LOC);
        if (PlatPathExists(strDbr))
            PlatSetFileHidden(strDbr, true);
    }

    // This folder and the name kvboot.iso below must match BOOTQUICK_MENU_IMAGE, the path under
    // which the boot menu looks for the image. A folder that is already there keeps its
    // attributes.
    const std::wstring strFolder = QuickJoin(DriveRoot(m_facts.cWindows), L"Kavro");
    if (!PlatPathExists(strFolder)) {
        if (PlatCreateFolder(strFolder))
            PlatSetFileHidden(strFolder, true);
        else
            GetObjectLog()->Write("%s: Create Dir failed.", ZX_LOC);
    }
    const std::wstring strImage = ProgramImage(m_facts.strProgramFolder);
    // A failure from here on leaves the files placed above where they are; the next run replaces
    // them.
    if (strImage.empty())
        return 0;
    if (!PlaceHiddenCopy(strImage, QuickJoin(strFolder, L"kvboot.iso"))) {
        GetObjectLog()->Write("%s: CopyFileA failed.", ZX_LOC);
        return 0;
    }
    GetObjectLog()->Write("%s: CopyFiletoSystem OK OK OK", ZX_LOC);
    return 1;
}

int CBootQuickCfg::QuickAddBootOption()
{
    if (!std::iswalpha(m_facts.cWindows)) {
        GetObjectLog()->Write("%s: GetSystemDirectory failed.", ZX_LOC);
        return 0;
    }
    const int nVersion = GetLocalSystemMajorVersion();
    // Only the boot.ini way needs the system letter: the loader files, the menu and the boot.ini
    // line all refer to that drive.
    if (nVersion <= 5 && !std::iswalpha(m_facts.cSystem)) {
        GetObjectLog()->Write("%s: Get system driver letter failed.", ZX_LOC);
        return 0;
    }
    // Example: version 5, Windows on a FAT drive D, system partition C gives 0x1 | 0x100 = 0x101.
    // With version 6 the second flag is never set, as the BCD entry points at the Windows drive.
    uint32_t nFlags = m_facts.bFatWindows ? BOOTQUICK_MAKE_DBR : 0;
    if (nVersion <= 5 && !QuickSameLetter(m_facts.cSystem, m_facts.cWindows))
        nFlags |= BOOTQUICK_TO_SYSTEM_PART;
    if (!CopyFileToSystem(nFlags)) {
        GetObjectLog()->Write("%s: CopyFileToSystem failed.", ZX_LOC);
        return 0;
    }
    const std::wstring strImage = PlatNarrowToWide(BOOTQUICK_MENU_IMAGE);
    if (nVersion >= 6) {
        // An entry that is already there is not added twice; only its menu file is written anew.
        // The path must be the one AddOurBootOption uses for the same letter.
        if (m_pBootSet->FindOurBootIniEntry(nVersion, L"")) {
            const std::wstring strMenu = QuickJoin(DriveRoot(m_facts.cWindows), L"kvcf.lst");
            GetObjectLog()->Write("%s: Config file path: %s", ZX_LOC, QuickNarrow(strMenu).c_str());
            return WriteBootMenuFile(strMenu, BOOTQUICK_MENU_IMAGE);
        }
        if (!m_pBootSet->AddOurBootOption(strImage, nVersion, m_facts.cWindows, L"", 0)) {
            GetObjectLog()->Write("%s: AddOurBootOption failed.", ZX_LOC);
            return 0;
        }
        return 1;
    }
    std::wstring strBootFile;
    if (!GetLocalSystemBootFilePath(&strBootFile)) {
        GetObjectLog()->Write("%s: GetLocalSystemBootFilePath failed.", ZX_LOC);
        return 0;
    }
    if (m_pBootSet->FindOurBootIniEntry(nVersion, strBootFile))
        return WriteBootMenuFile(QuickJoin(DriveRoot(m_facts.cSystem), L"kvcf.lst"), BOOTQUICK_MENU_IMAGE);
    // The flags go along because AddOurBootOption picks kvdbr or kvldr by BOOTSET_FLAG_DBR; that
    // bit and BOOTQUICK_MAKE_DBR have to be the same.
    return m_pBootSet->AddOurBootOption(strImage, nVersion, m_facts.cSystem, strBootFile, nFlags);
}

int CBootQuickCfg::QuickSetBootDefault(int nOn)
{
    const int nVersion = GetLocalSystemMajorVersion();
    std::wstring strBootFile;
    // For 6 and up the path stays empty, and the boot set does not use it there.
    if (nVersion <= 5 && !GetLocalSystemBootFilePath(&strBootFile)) {
        GetObjectLog()->Write("%s: GetLocalSystemBootFilePath Failed.", ZX_LOC);
        return 0;
    }
    // Matters for 6 and up; below that, GetLocalSystemBootFilePath has already failed on an empty
    // partition.
    if (m_facts.strSysPartition.empty()) {
        GetObjectLog()->Write("%s: No system partition.", ZX_LOC);
        return 0;
    }
    // Switching on writes this file and switching off reads it, so both must build the same path.
    const std::wstring strBackup = QuickJoin(m_facts.strSysPartition, L"KavroBootBackup");
    if (nOn) {
        // Without a backup the default could never be given back: nothing changes.
        if (!m_pBootSet->BackupCurrentBootFile(nVersion, strBootFile, strBackup)) {
            GetObjectLog()->Write("%s: BackupCurrentBootFile Failed.", ZX_LOC);
            return 0;
        }
        if (!m_pBootSet->SetMyISODefault(nVersion, strBootFile)) {
            GetObjectLog()->Write("%s: SetMyISODefault Failed.", ZX_LOC);
            return 0;
        }
        return 1;
    }
    if (!m_pBootSet->SetLocalSystemDefault(nVersion, strBootFile, strBackup)) {
        GetObjectLog()->Write("%s: SetLocalSystemDefault Failed.", ZX_LOC);
        return 0;
    }
    return 1;
}

int CBootQuickCfg::QuickSetBootOnce()
{
    const int nVersion = GetLocalSystemMajorVersion();
    // This test has to stay in front: SetOurDefaultOnce answers 1 for these versions without doing
    // anything.
    if (nVersion <= 5)
        return 0;
    if (!m_pBootSet->SetOurDefaultOnce(nVersion)) {
        GetObjectLog()->Write("%s: SetOurDefaultOnce Failed.", ZX_LOC);
        return 0;
    }
    return 1;
}

// Removes the menu entry alone: the loader files, the menu file and the image stay on the disks.
// Version 0 asks for detection, and an empty path for a search of the boot file.
int CBootQuickCfg::QuickRemoveBootOption(int nVersion, const std::wstring& strBootFile)
{
    if (nVersion == 0)
        nVersion = GetLocalSystemMajorVersion();
    // Outside WinPE the entry is in the running system's own store, which needs no path. Inside
    // WinPE the installed system's store has to be addressed as a file.
    if (nVersion >= 6 && !m_facts.bWinPE) {
        if (!m_pBootSet->RemoveOurBootOption(nVersion, L"")) {
            GetObjectLog()->Write("%s: RemoveOurBootOption Failed.", ZX_LOC);
            return 0;
        }
        return 1;
    }
    std::wstring strPath = strBootFile;
    // The search detects the version by itself and does not see nVersion, so a caller that forces
    // a version should give the path as well.
    if (strPath.empty() && !GetLocalSystemBootFilePath(&strPath)) {
        GetObjectLog()->Write("%s: GetLocalSystemBootFilePath Failed.", ZX_LOC);
        return 0;
    }
    if (nVersion >= 6) {
        if (!m_pBootSet->RemoveOurBootOptionInWinPE(nVersion, strPath)) {
            GetObjectLog()->Write("%s: RemoveOurBootOptionInWinPE Failed.", ZX_LOC);
            return 0;
        }
        return 1;
    }
    if (!m_pBootSet->RemoveOurBootOption(nVersion, strPath)) {
        GetObjectLog()->Write("%s: RemoveOurBootOption Failed.", ZX_LOC);
        return 0;
    }
    return 1;
}

int CBootQuickCfg::QuickIsBootOptionExist()
{
    const int nVersion = GetLocalSystemMajorVersion();
    // The BCD lookup takes no path, so no boot file is searched for. For boot.ini, a file that
    // cannot be found gives the same 0 as a missing entry.
    if (nVersion >= 6)
        return m_pBootSet->FindOurBootIniEntry(nVersion, L"");
    std::wstring strBootFile;
    if (!GetLocalSystemBootFilePath(&strBootFile)) {
        GetObjectLog()->Write("%s: GetLocalSystemBootFilePath Failed.", ZX_LOC);
        return 0;
    }
    return m_pBootSet->FindOurBootIniEntry(nVersion, strBootFile);
}
