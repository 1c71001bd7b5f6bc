/*
 * Adds, finds, prefers and removes our boot entry in one of two ways, chosen in each call by
 * IsBcdMethod. From version 6 on, changes go through bcdedit, run with its output captured, and
 * entry ids are picked out of that output; finding an entry reads the BCD store as a registry hive
 * instead. Below 6, boot.ini is read with LF line ends, edited line by line, given its CR LF back
 * and replaced as a whole. BOOTSET_MBR_LOADER marks our entry in a store, BOOTSET_DESCRIPTION
 * marks it in boot.ini, so a change to either one orphans entries already made.
 */
#include "boot/bootset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "boot/bootini.h"
#include "engine/report/logfile.h"
#include "ondisk/guidtext.h"
#include "ondisk/utf16le.h"
#include "platform/hive.h"
#include "platform/plainfile.h"
#include "platform/process.h"
#include "platform/textconv.h"

namespace {

// Only this much of a value is searched for the loader's name; what lies beyond it is not seen.
constexpr size_t kElementBytes = 1024;
// Both names must equal the files CopyFileToSystem places, because the boot.ini line loads them by
// name.
constexpr const char* kBootIniLoaderFile = "kvldr";
constexpr const char* kBootIniDbrFile = "kvdbr";

std::string Narrow(const std::wstring& str)
{
    return PlatWideToUtf8(str);
}

// The file as a text-mode read gives it: CR LF becomes LF. False when it
// cannot be read or is larger than the limit.
bool ReadBootText(const std::wstring& strPath, std::string* pText)
{
    FILE* pFile = PlatFileOpen(strPath, "rb");
    if (!pFile)
        return false;
    std::string strRaw;
    char buf[4096];
    size_t n = 0;
    bool bOk = true;
    // The limit is tested after each append, so the buffer overshoots it by less than one
    // 4096-byte block. *pText is not touched until the whole file has been read.
    while ((n = std::fread(buf, 1, sizeof(buf), pFile)) > 0) {
        strRaw.append(buf, n);
        if (strRaw.size() > BOOTSET_MAX_TEXT) {
            bOk = false;
            break;
        }
    }
    // A read of 0 bytes means the end or an error; only ferror tells them apart.
    bOk = bOk && !std::ferror(pFile);
    std::fclose(pFile);
    if (!bOk)
        return false;
    pText->clear();
    for (size_t i = 0; i < strRaw.size(); ++i) {
        // Only a CR directly before an LF is dropped: "\r\r\n" becomes "\r\n", and ToFileBytes
        // makes "\r\r\n" of it again. A lone CR stays.
        if (strRaw[i] == '\r' && i + 1 < strRaw.size() && strRaw[i + 1] == '\n')
            continue;
        pText->push_back(strRaw[i]);
    }
    return true;
}

// Every LF becomes CR LF, as a text-mode write makes it.
std::string ToFileBytes(const std::string& strText)
{
    std::string strOut;
    // Room for one added CR per 16 characters, a hint only; the string grows when there are more.
    strOut.reserve(strText.size() + strText.size() / 16);
    for (char c : strText) {
        if (c == '\n')
            strOut.push_back('\r');
        strOut.push_back(c);
    }
    return strOut;
}

// A file of that content, new or replaced in one step; a file that was there
// keeps its attributes.
bool WriteWholeFile(const std::wstring& strPath, const std::string& strBytes)
{
    if (PlatPathExists(strPath))
        return PlatReplaceFileContent(strPath, strBytes) != 0;
    FILE* pFile = PlatFileOpen(strPath, "wb");
    if (!pFile)
        return false;
    bool bOk = std::fwrite(strBytes.data(), 1, strBytes.size(), pFile) == strBytes.size();
    // Flush and close stand left of the && so that they run after an earlier failure too, and an
    // error that shows only there still counts.
    bOk = std::fflush(pFile) == 0 && bOk;
    bOk = std::fclose(pFile) == 0 && bOk;
    // Only a file that was not there before gets this far, so deleting the partial one loses no
    // older content. It comes after the close, since Windows may refuse to delete an open file.
    if (!bOk)
        PlatDeleteFile(strPath);
    return bOk;
}

// Joins without touching the line ends. JoinBootIniLines would put CR LF there, and ToFileBytes
// would then double the CR.
std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string str;
    for (const auto& line : lines)
        str += line;
    return str;
}

bool Contains(const std::string& strLine, const char* pszText)
{
    return strLine.find(pszText) != std::string::npos;
}

bool BeginsWith(const std::string& strLine, const char* pszText)
{
    // With start position 0 rfind can match only at the front, so the rest of the line is not
    // searched.
    return strLine.rfind(pszText, 0) == 0;
}

// Keeps anything but a full GUID from reaching bcdedit as an id. Names such as "{bootmgr}" fail,
// which is why the listings are requested with /v: it prints full ids in place of such names.
bool IsBracedGuid(const std::string& str)
{
    uint8_t guid[16];
    return GuidFromBracedText(PlatNarrowToWide(str), guid);
}

bool IsBcdMethod(int nVersion)
{
    // BCD came with version 6. An unknown version, 0, falls to the boot.ini way.
    return nVersion >= 6;
}

// Whether the value's bytes, read as UTF-16 text, hold the loader's name.
bool ValueNamesLoader(const std::vector<uint8_t>& data)
{
    // An odd last byte is left out, as it would be half a UTF-16 unit. The value's type is not
    // looked at.
    const size_t nBytes = std::min(data.size(), kElementBytes) & ~size_t(1);
    const std::wstring str = Utf16LeDecode(data.data(), nBytes);
    return str.find(PlatNarrowToWide(BOOTSET_MBR_LOADER)) != std::wstring::npos;
}

// Walks Objects, each object's Elements and their values, and stops at the first value holding the
// loader's name. The object's key name is the entry's id. Objects or elements that cannot be
// listed are passed over, so one odd key does not end the search.
bool FindLoaderObject(IPlatHive* pHive, std::wstring* pId)
{
    std::vector<std::wstring> objects;
    if (pHive->ListSubkeys(L"Objects", &objects) != ERROR_SUCCESS)
        return false;
    for (const auto& strObject : objects) {
        const std::wstring strElements = PlatHiveJoin(PlatHiveJoin(L"Objects", strObject), L"Elements");
        std::vector<std::wstring> elements;
        if (pHive->ListSubkeys(strElements, &elements) != ERROR_SUCCESS)
            continue;
        for (const auto& strElement : elements) {
            std::vector<PlatHiveValue> values;
            if (pHive->ListValues(PlatHiveJoin(strElements, strElement), &values) != ERROR_SUCCESS)
                continue;
            for (const auto& value : values) {
                if (ValueNamesLoader(value.data)) {
                    *pId = strObject;
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

std::string BootMenuBytes(const std::string& strImage)
{
    // The menu names no drive: find --set-root looks for the partition that holds the image. The
    // first map uses the image where it lies on the disk; when that is refused, the part after ||
    // loads it into memory. Both maps and the chainloader must name the same device, (0xff).
    const std::string strText = "timeout 0\nhiddenmenu\ndefault KAVRO Stovian\n\ntitle KAVRO Stovian\nfind --set-root " +
                                strImage + "\nmap " + strImage + " (0xff) || map --mem " + strImage +
                                " (0xff)\nmap --hook\r\nchainloader (0xff)\n";
    return ToFileBytes(strText);
}

// Finds the first braced text at or after nFrom, whatever the words around it, so a translated
// bcdedit message works as well. Only that one is tried: if it is no GUID the result is empty,
// even when a GUID follows later.
std::string BracedIdAfter(const std::string& strOut, size_t nFrom)
{
    const size_t nOpen = strOut.find('{', nFrom);
    if (nOpen == std::string::npos)
        return {};
    const size_t nClose = strOut.find('}', nOpen);
    if (nClose == std::string::npos)
        return {};
    const std::string strId = strOut.substr(nOpen, nClose - nOpen + 1);
    return IsBracedGuid(strId) ? strId : std::string();
}

// In a listing an entry's identifier stands above its path, so the nearest brace before the
// loader's name opens our id.
std::string OurIdInListing(const std::string& strOut)
{
    const size_t nLoader = strOut.find(BOOTSET_MBR_LOADER);
    // With the name at position 0, nLoader - 1 would wrap round to the largest value and rfind
    // would search the whole text from its end.
    if (nLoader == std::string::npos || nLoader == 0)
        return {};
    const size_t nOpen = strOut.rfind('{', nLoader - 1);
    if (nOpen == std::string::npos)
        return {};
    return BracedIdAfter(strOut, nOpen);
}

// Takes the id after the first "default" in the text, which relies on the boot manager's block
// coming first in the listing.
std::string DefaultIdInListing(const std::string& strOut)
{
    const size_t nDefault = strOut.find("default");
    return nDefault == std::string::npos ? std::string() : BracedIdAfter(strOut, nDefault);
}

IBootSet* GetBootSet()
{
    // Made at the first call and shared by all callers until the program ends; nobody may delete
    // it.
    static CBootSet s_bootSet;
    return &s_bootSet;
}

std::wstring CBootSet::BcdeditPath() const
{
    if (!m_places.strBcdedit.empty())
        return m_places.strBcdedit;
#ifdef _WIN32
    return PlatSystemProgramPath(L"bcdedit.exe");
#else
    // Without a configured program there is none to run here; RunBcdedit treats the empty path as
    // not found.
    return {};
#endif
}

std::wstring CBootSet::MenuFilePath(wchar_t cLetter) const
{
    // Has to give the same path as CBootQuickCfg::QuickAddBootOption, which rewrites the menu of
    // an existing entry itself.
    if (m_places.strDriveRoots.empty())
        return std::wstring(1, cLetter) + L":\\kvcf.lst";
    return m_places.strDriveRoots + L"/" + std::wstring(1, cLetter) + L"/kvcf.lst";
}

// True means only that bcdedit ran; whether it succeeded is in *pExit, which callers have to test.
// When it could not be started, the output is empty and the exit code 1.
bool CBootSet::RunBcdedit(const std::vector<std::wstring>& vecArgs, std::string* pOut, uint32_t* pExit)
{
    pOut->clear();
    *pExit = 1;
    const std::wstring strProgram = BcdeditPath();
    if (strProgram.empty() || !PlatPathExists(strProgram)) {
        GetObjectLog()->Write("%s: Not found bcdedit.exe", ZX_LOC);
        return false;
    }
    PlatPipedProcess process;
    if (!PlatStartProcessPiped(strProgram, vecArgs, &process)) {
        GetObjectLog()->Write("%s: Create process Failed.", ZX_LOC);
        return false;
    }
    // bcdedit reads nothing: its input ends at once.
    PlatPipeClose(&process.hInput);
    char buf[4096];
    DWORD nRead = 0;
    // The pipe is read to its end even when the output is full: then nRoom is 0 and the bytes are
    // dropped. Stopping early could leave bcdedit blocked on a full pipe and the endless wait
    // below would not return. The inner min keeps the subtraction from going below zero.
    while (PlatPipeRead(process.hOutput, buf, sizeof(buf), &nRead) && nRead > 0) {
        const size_t nRoom = BOOTSET_MAX_OUTPUT - std::min(pOut->size(), BOOTSET_MAX_OUTPUT);
        pOut->append(buf, std::min<size_t>(nRead, nRoom));
    }
    PlatPipeClose(&process.hOutput);
    PlatWaitProcess(process.process, INFINITE);
    DWORD dwExit = 1;
    const bool bEnded = PlatGetExitCode(process.process, &dwExit);
    PlatCloseProcess(&process.process);
    *pExit = bEnded ? dwExit : 1;
    return true;
}

int CBootSet::WriteMenuFile(wchar_t cLetter, const std::string& strImage)
{
    return WriteBootMenuFile(MenuFilePath(cLetter), strImage);
}

int WriteBootMenuFile(const std::wstring& strPath, const std::string& strImage)
{
    // A replaced file keeps its attributes, so the mark cleared here has to be set again after the
    // write.
    if (PlatPathExists(strPath))
        PlatSetFileHidden(strPath, false);
    if (!WriteWholeFile(strPath, BootMenuBytes(strImage))) {
        GetObjectLog()->Write("%s: Open %s Failed.", ZX_LOC, Narrow(strPath).c_str());
        return 0;
    }
    PlatSetFileHidden(strPath, true);
    return 1;
}

// The BCD way creates an entry, gives it device and path and writes the menu; the boot.ini way
// appends a line and writes the menu. Either way a later failure triggers an attempt to take the
// entry back. It does not look for an earlier entry: a second call adds a second one, so callers
// ask FindOurBootIniEntry first.
int CBootSet::AddOurBootOption(const std::wstring& strImage, int nVersion, wchar_t cLetter,
                               const std::wstring& strBootIni, uint32_t nFlags)
{
    const std::string strImageText = Narrow(strImage);
    if (IsBcdMethod(nVersion)) {
        std::string strOut;
        uint32_t nExit = 0;
        const std::vector<std::wstring> create = {L"/create", L"/d", PlatNarrowToWide(BOOTSET_DESCRIPTION),
                                                  L"/application", L"BOOTSECTOR"};
        if (!RunBcdedit(create, &strOut, &nExit))
            return 0;
        // Success is judged by the new id in the output, not by the exit code, since the next
        // steps cannot do without that id.
        const std::string strId = BracedIdAfter(strOut, 0);
        if (strId.empty()) {
            GetObjectLog()->Write("%s: %s Failed.", ZX_LOC, Narrow(PlatBuildCommandLine(BcdeditPath(), create)).c_str());
            return 0;
        }
        const std::wstring strWideId = PlatNarrowToWide(strId);
        const std::wstring strDevice = L"partition=" + std::wstring(1, cLetter) + L":";
        const std::wstring strPath = L"\\" + PlatNarrowToWide(BOOTSET_MBR_LOADER);
        // Each step runs only if the one before it worked, so the first failure skips the rest and
        // leads to the delete below. For the letter C the device is "partition=C:".
        bool bOk = RunBcdedit({L"/set", strWideId, L"device", strDevice}, &strOut, &nExit) && nExit == 0;
        bOk = bOk && RunBcdedit({L"/set", strWideId, L"path", strPath}, &strOut, &nExit) && nExit == 0;
        bOk = bOk && WriteMenuFile(cLetter, strImageText);
        if (!bOk) {
            // An entry without its device, path or menu boots nothing: it goes again.
            GetObjectLog()->Write("%s: The entry %s is incomplete and is deleted.", ZX_LOC, strId.c_str());
            RunBcdedit({L"/delete", strWideId, L"/f"}, &strOut, &nExit);
            return 0;
        }
        return 1;
    }

    std::string strText;
    if (!ReadBootText(strBootIni, &strText)) {
        GetObjectLog()->Write("%s: Open %s Failed.", ZX_LOC, Narrow(strBootIni).c_str());
        return 0;
    }
    // Without this a last line lacking its line end would run together with ours.
    if (!strText.empty() && strText.back() != '\n')
        strText += '\n';
    // The cast keeps one byte, so cLetter must be an ASCII letter.
    const char cLetterText = static_cast<char>(cLetter);
    const char* pszFile = (nFlags & BOOTSET_FLAG_DBR) ? kBootIniDbrFile : kBootIniLoaderFile;
    // Gives a line such as C:\kvldr="..." at the end of the file, which relies on [operating
    // systems] being the last section. The description in quotes is what the other methods find
    // the line by.
    strText += std::string(1, cLetterText) + ":\\" + pszFile + "=\"" + BOOTSET_DESCRIPTION + "\"\n";
    std::string strOldBytes;
    {
        // The raw bytes are read separately because strText has lost its CRs and already holds the
        // new line; only these can restore the file byte for byte.
        FILE* pFile = PlatFileOpen(strBootIni, "rb");
        char buf[4096];
        size_t n = 0;
        while (pFile && (n = std::fread(buf, 1, sizeof(buf), pFile)) > 0)
            strOldBytes.append(buf, n);
        if (pFile)
            std::fclose(pFile);
    }
    if (!PlatReplaceFileContent(strBootIni, ToFileBytes(strText))) {
        GetObjectLog()->Write("%s: Open %s Failed.", ZX_LOC, Narrow(strBootIni).c_str());
        return 0;
    }
    if (!WriteMenuFile(cLetter, strImageText)) {
        // Without its menu the line boots nothing: boot.ini gets its old bytes back.
        PlatReplaceFileContent(strBootIni, strOldBytes);
        return 0;
    }
    return 1;
}

bool CBootSet::FindOurBootOptionInStore(std::wstring* pId)
{
    std::unique_ptr<IPlatHive> hive;
    LONG nResult = ERROR_FILE_NOT_FOUND;
    if (!m_places.strStore.empty()) {
        nResult = PlatOpenHiveFile(m_places.strStore, false, &hive);
    } else {
#ifdef _WIN32
        // The running system's store appears under this name in the live registry. On other
        // platforms, with no store file configured, the result stays ERROR_FILE_NOT_FOUND.
        nResult = PlatOpenLiveTree(L"BCD00000000", false, &hive);
#endif
    }
    if (nResult != ERROR_SUCCESS || !hive) {
        GetObjectLog()->Write("%s: Failed to RegOpenKeyEx.", ZX_LOC);
        return false;
    }
    std::wstring strId;
    // *pId is set only for a full GUID, so callers can hand it to bcdedit as it is.
    if (!FindLoaderObject(hive.get(), &strId) || !IsBracedGuid(Narrow(strId)))
        return false;
    *pId = strId;
    return true;
}

// For BCD the path is not used. A store or file that cannot be read gives 0, the same as a missing
// entry.
int CBootSet::FindOurBootIniEntry(int nVersion, const std::wstring& strBootIni)
{
    if (IsBcdMethod(nVersion)) {
        std::wstring strId;
        return FindOurBootOptionInStore(&strId) ? 1 : 0;
    }
    std::string strText;
    if (!ReadBootText(strBootIni, &strText))
        return 0;
    bool bInSystems = false;
    for (const auto& line : SplitBootIniLines(strText)) {
        // Tested before the heading is looked for, so the heading line itself cannot count as an
        // entry. A line with our description above the heading does not count either.
        if (bInSystems && Contains(line, BOOTSET_DESCRIPTION))
            return 1;
        if (Contains(line, "[operating systems]"))
            bInSystems = true;
    }
    return 0;
}

int CBootSet::SetOurDefaultOnce(int nVersion)
{
    // boot.ini has no setting for a single boot, so nothing is done and 1 is returned. Callers
    // that need to know test the version first, as QuickSetBootOnce does.
    if (!IsBcdMethod(nVersion))
        return 1;
    std::wstring strId;
    if (!FindOurBootOptionInStore(&strId)) {
        GetObjectLog()->Write("%s: Not found our boot option from hive file.", ZX_LOC);
        return 0;
    }
    GetObjectLog()->Write("%s: GUID: %s", ZX_LOC, Narrow(strId).c_str());
    std::string strOut;
    uint32_t nExit = 0;
    // /bootsequence applies to the next boot alone; the store's lasting default stays.
    if (!RunBcdedit({L"/bootsequence", strId}, &strOut, &nExit))
        return 0;
    if (nExit != 0) {
        GetObjectLog()->Write("%s: bcdedit /bootsequence: %s", ZX_LOC, strOut.c_str());
        return 0;
    }
    return 1;
}

int CBootSet::SetMyISODefault(int nVersion, const std::wstring& strBootFile)
{
    // From version 6 on our entry is preferred for the next boot only, despite the method's name.
    if (IsBcdMethod(nVersion))
        return SetOurDefaultOnce(nVersion);
    std::string strText;
    if (!ReadBootText(strBootFile, &strText)) {
        GetObjectLog()->Write("%s: Open %s Failed.", ZX_LOC, Narrow(strBootFile).c_str());
        return 0;
    }
    std::vector<std::string> lines = SplitBootIniLines(strText);
    std::string strKey;
    for (const auto& line : lines) {
        if (!Contains(line, BOOTSET_DESCRIPTION))
            continue;
        const size_t nEq = line.find('=');
        // The part before '=' is what a default line has to name: C:\kvldr="..." gives C:\kvldr.
        // Only the first line with our description is looked at.
        if (nEq != std::string::npos)
            strKey = line.substr(0, nEq);
        break;
    }
    if (strKey.empty())
        return 0;
    bool bInLoader = false;
    bool bChanged = false;
    // Only default lines between [boot loader] and [operating systems] are replaced, so the
    // timeout and the entries stay. "default=multi(0)..." becomes "default=C:\kvldr".
    for (auto& line : lines) {
        if (BeginsWith(line, "[boot loader]"))
            bInLoader = true;
        else if (BeginsWith(line, "[operating systems]"))
            bInLoader = false;
        else if (bInLoader && BeginsWith(line, "default")) {
            const std::string strNew = "default=" + strKey + "\n";
            // Compared before the line is overwritten; a file that already has this default is not
            // written again.
            bChanged = bChanged || line != strNew;
            line = strNew;
        }
    }
    if (!bChanged)
        return 1;
    if (!PlatReplaceFileContent(strBootFile, ToFileBytes(JoinLines(lines)))) {
        GetObjectLog()->Write("%s: Warning...", ZX_LOC);
        return 0;
    }
    return 1;
}

int CBootSet::BackupCurrentBootFile(int nVersion, const std::wstring& strBootFile, const std::wstring& strBackup)
{
    // The backup of an earlier run was left hidden, and the mark could keep it from being written
    // over.
    if (PlatPathExists(strBackup))
        PlatSetFileHidden(strBackup, false);
    if (IsBcdMethod(nVersion)) {
        std::string strOut;
        uint32_t nExit = 0;
        if (!RunBcdedit({L"/export", strBackup}, &strOut, &nExit))
            return 0;
        // Both are required: without the file there would be nothing for SetLocalSystemDefault to
        // read later.
        if (nExit != 0 || !PlatPathExists(strBackup)) {
            GetObjectLog()->Write("%s: bcdedit /export: %s", ZX_LOC, strOut.c_str());
            return 0;
        }
        PlatSetFileHidden(strBackup, true);
        return 1;
    }
    if (!PlatCopyFile(strBootFile, strBackup, false)) {
        GetObjectLog()->Write("%s: Open %s Failed.", ZX_LOC, Narrow(strBootFile).c_str());
        return 0;
    }
    PlatSetFileHidden(strBackup, true);
    return 1;
}

// Takes only the default out of the backup and puts it into the current store or boot.ini. The
// backup is not copied back as a whole, so entries added since then survive.
int CBootSet::SetLocalSystemDefault(int nVersion, const std::wstring& strBootFile, const std::wstring& strBackup)
{
    if (IsBcdMethod(nVersion)) {
        std::string strOut;
        uint32_t nExit = 0;
        // Lists the backup file, not the running store. /v is needed because DefaultIdInListing
        // accepts full GUIDs only.
        if (!RunBcdedit({L"/store", strBackup, L"/enum", L"/v"}, &strOut, &nExit))
            return 0;
        if (strOut.empty() || nExit != 0) {
            GetObjectLog()->Write("%s: No more data.", ZX_LOC);
            return 0;
        }
        const std::string strId = DefaultIdInListing(strOut);
        if (strId.empty()) {
            GetObjectLog()->Write("%s: No saved default in %s", ZX_LOC, Narrow(strBackup).c_str());
            return 0;
        }
        // Without /store this changes the running system's store.
        if (!RunBcdedit({L"/default", PlatNarrowToWide(strId)}, &strOut, &nExit))
            return 0;
        return nExit == 0 ? 1 : 0;
    }

    std::string strBackupText;
    if (!ReadBootText(strBackup, &strBackupText)) {
        GetObjectLog()->Write("%s: Open %s Failed.", ZX_LOC, Narrow(strBackup).c_str());
        return 0;
    }
    const std::vector<std::string> saved = SplitBootIniLines(strBackupText);
    size_t i = 0;
    while (i < saved.size() && !Contains(saved[i], "[boot loader]"))
        ++i;
    if (i == saved.size()) {
        GetObjectLog()->Write("%s: Not find boot loader.", ZX_LOC);
        return 0;
    }
    std::string strDefault;
    // The search starts below the heading, and the first default line wins.
    for (++i; i < saved.size(); ++i) {
        if (BeginsWith(saved[i], "default")) {
            // "default=" has 8 characters: "default=multi(0)...\n" leaves "multi(0)...\n". A bare
            // "default\n" has just 8 and leaves nothing, "default=\n" leaves "\n"; both are
            // refused below.
            strDefault = saved[i].size() > 8 ? saved[i].substr(8) : std::string();
            break;
        }
    }
    // A backup without a default names nothing to give back: an empty
    // default would leave the menu without one.
    if (strDefault.empty() || strDefault == "\n") {
        GetObjectLog()->Write("%s: Not find boot loader.", ZX_LOC);
        return 0;
    }
    // The saved line may have been the file's last, without a line end; the line after it in the
    // current file would then be joined on.
    if (strDefault.back() != '\n')
        strDefault += '\n';
    std::string strText;
    if (!ReadBootText(strBootFile, &strText)) {
        GetObjectLog()->Write("%s: Open %s Failed.", ZX_LOC, Narrow(strBootFile).c_str());
        return 0;
    }
    std::vector<std::string> lines = SplitBootIniLines(strText);
    bool bChanged = false;
    for (auto& line : lines) {
        if (!BeginsWith(line, "default"))
            continue;
        const std::string strNew = "default=" + strDefault;
        bChanged = bChanged || line != strNew;
        line = strNew;
    }
    // When the default is already the saved one, the file is not written and keeps its bytes.
    if (bChanged && !PlatReplaceFileContent(strBootFile, ToFileBytes(JoinLines(lines)))) {
        GetObjectLog()->Write("%s: Warning...", ZX_LOC);
        return 0;
    }
    return 1;
}

// For boot.ini a missing entry counts as removed and gives 1; for BCD an id that is not in the
// listing gives 0.
int CBootSet::RemoveOurBootOption(int nVersion, const std::wstring& strBootIni)
{
    if (IsBcdMethod(nVersion)) {
        std::string strOut;
        uint32_t nExit = 0;
        if (!RunBcdedit({L"/enum", L"/v"}, &strOut, &nExit))
            return 0;
        const std::string strId = OurIdInListing(strOut);
        if (strId.empty()) {
            GetObjectLog()->Write("%s: Failed to get our option.", ZX_LOC);
            return 0;
        }
        if (!RunBcdedit({L"/delete", PlatNarrowToWide(strId), L"/f"}, &strOut, &nExit))
            return 0;
        // The answer comes from looking in the store again, not from the exit code of the delete.
        return FindOurBootIniEntry(nVersion, strBootIni) ? 0 : 1;
    }
    if (!FindOurBootIniEntry(nVersion, strBootIni))
        return 1;
    std::string strText;
    if (!ReadBootText(strBootIni, &strText))
        return 0;
    std::vector<std::string> kept;
    // Each line with our description goes, in whatever section. A default line pointing at our
    // loader holds the path and not the description, so it stays; SetLocalSystemDefault is what
    // gives that back.
    for (auto& line : SplitBootIniLines(strText)) {
        if (!Contains(line, BOOTSET_DESCRIPTION))
            kept.push_back(line);
    }
    if (!PlatReplaceFileContent(strBootIni, ToFileBytes(JoinLines(kept)))) {
        GetObjectLog()->Write("%s: Warning: write boot.ini", ZX_LOC);
        return 0;
    }
    return 1;
}

// Same steps as RemoveOurBootOption, but /store aims bcdedit at the installed system's file, since
// WinPE's own store is not the one to change.
int CBootSet::RemoveOurBootOptionInWinPE(int nVersion, const std::wstring& strPath)
{
    if (!IsBcdMethod(nVersion))
        return RemoveOurBootOption(nVersion, strPath);
    if (strPath.empty()) {
        GetObjectLog()->Write("%s: Boot file path invalid", ZX_LOC);
        return 0;
    }
    std::string strOut;
    uint32_t nExit = 0;
    if (!RunBcdedit({L"/store", strPath, L"/enum", L"/v"}, &strOut, &nExit)) {
        GetObjectLog()->Write("%s: Get bcdedit.exe file Failed.", ZX_LOC);
        return 0;
    }
    const std::string strId = OurIdInListing(strOut);
    if (strId.empty()) {
        GetObjectLog()->Write("%s: Failed to get our boot option.", ZX_LOC);
        return 0;
    }
    if (!RunBcdedit({L"/store", strPath, L"/delete", PlatNarrowToWide(strId), L"/f"}, &strOut, &nExit))
        return 0;
    // FindOurBootIniEntry cannot confirm this removal, as it does not look at strPath. The exit
    // code decides, together with the delete's own output, which must not mention the loader.
    return nExit == 0 && !Contains(strOut, BOOTSET_MBR_LOADER) ? 1 : 0;
}
