/*
 * Keeps one process-wide record of which image files stand in for physical disks, and of the
 * faults, write cuts and counters that tests inject into them. The list text comes from
 * PlatSetImageDisks or, without that, from the environment; RefreshLocked parses it into slots,
 * and the questions about listed disks go through it first. The I/O side reports its reads, writes
 * and ioctls through the Image... functions, which count them and answer whether a fault applies.
 * Between PlatBeginImageScan and PlatEndImageScan the environment and the list are frozen at their
 * first reading, so a scan sees one consistent picture. The shared state sits behind a single
 * mutex, and the environment snapshot has its own, taken second when both are needed.
 */
#include "platform/image/imagedisks.h"

#include <condition_variable>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/image/imagestate.h"
#include "platform/textconv.h"

namespace {

// One injected fault over the sectors from nFirst up to, but not including, nFirst + nCount.
struct FaultRange {
    uint32_t nDisk;
    int64_t nFirst;
    int64_t nCount;
    PlatFaultKind kind;
};

// The mutex guards each field below it. RefreshLocked reads the environment while holding it, so
// the ScanEnvironment mutex may be taken inside this one, and the reverse nesting could deadlock.
struct ImageState {
    std::mutex mutex;
    std::optional<std::wstring> overrideList;  // set by PlatSetImageDisks
    std::wstring strParsedFrom;
    bool bParsed = false;
    uint64_t nListGeneration = 0;  // counts the parses of a changed list
    bool bParsedFromEnvironment = false;  // POSIX: the list came from ZELTRIX_DISKS,
    std::string strNarrowParsedFrom;      // whose text this was

    // The index is the disk number, so gaps in the list stay as empty slots.
    std::vector<ImageDiskOptions> vecDisks;
    std::vector<FaultRange> vecFaults;
    std::condition_variable cvReleased;    // a held fault was cleared
    uint32_t nHeldReads = 0;
    // ImageIoctlCall tests only whether the key is present; the stored bool is not read.
    std::map<std::pair<uint32_t, DWORD>, bool> mapIoctlFaults;
    std::map<std::pair<uint32_t, DWORD>, uint32_t> mapIoctlCounts;
    std::map<uint32_t, uint64_t> mapWriteCounts;
    std::map<uint32_t, std::string> mapOpenProblems;  // why the last open of a disk failed
    bool bWineWithoutList = false;
    std::optional<uint64_t> nWritesBeforeCut;  // set: writes left before the cut
    bool bCutReachesFiles = false;
    uint64_t nFileWrites = 0;
    DWORD dwLogicalDrives = 1u << 2;
    DWORD dwOsMajor = 0;
    // A scan in progress (PlatBeginImageScan): once the list was looked at in
    // it, it stands until the scan ends or PlatSetImageDisks changes it.
    int nScans = 0;
    // Together with bScanImage this is the scan's remembered answer: the list was examined, and
    // this is whether image mode was on.
    bool bScanLooked = false;
    bool bScanImage = false;
    uint64_t nSettingsStamp = 0;  // see ImageSettingsStamp
};

// The environment as the scan in progress first read it: each name's value,
// or none when it was not set.
struct ScanEnvironment {
    std::mutex mutex;
    // Counted separately from ImageState::nScans so that ImageReadEnvironment can tell whether a
    // scan runs without taking the state mutex, which its caller may already hold.
    int nScans = 0;
    std::map<std::wstring, std::optional<std::wstring>, std::less<>> mapRead;
};

ScanEnvironment& ScanEnv()
{
    static ScanEnvironment s_env;
    return s_env;
}

// The function-local static is built on first use, so callers do not depend on the initialization
// order of other globals.
ImageState& State()
{
    static ImageState s_state;
    return s_state;
}

// Meant for error texts: a character outside ASCII becomes a question mark, so the result cannot
// be turned back into the original.
std::string Narrow(const std::wstring& str)
{
    std::string out;
    for (wchar_t c : str)
        out += (static_cast<uint32_t>(c) < 0x80) ? static_cast<char>(c) : '?';
    return out;
}

// Turns each %XX into the one character with that code, 0 to 255, without any UTF-8 decoding. The
// list is split at ';' and the options at '&' before this runs, so a value holding those
// characters has to write them as %3B and %26.
bool DecodeEscapes(const std::wstring& strIn, std::wstring* pOut)
{
    pOut->clear();
    for (size_t i = 0; i < strIn.size(); ++i) {
        if (strIn[i] != L'%') {
            *pOut += strIn[i];
            continue;
        }
        // Two hex digits must follow the percent sign: "%41" gives 'A', while "%4" and "%zz" make
        // the whole value invalid.
        if (i + 2 >= strIn.size() || !iswxdigit(strIn[i + 1]) || !iswxdigit(strIn[i + 2]))
            return false;
        wchar_t hex[3] = {strIn[i + 1], strIn[i + 2], 0};
        *pOut += static_cast<wchar_t>(std::wcstoul(hex, nullptr, 16));
        // Skips the two digits; the loop's own step then moves past the percent sign.
        i += 2;
    }
    return true;
}

// Accepts plain decimal digits only, with no sign or spaces, up to and including nMax. On failure
// *pValue is left as it was, and ParseEntry counts on that to see its initial 0.
bool ParseNumber(const std::wstring& str, uint64_t nMax, uint64_t* pValue)
{
    // Twelve digits stay below 10^12, so the multiplication further down cannot overflow 64 bits.
    if (str.empty() || str.size() > 12)
        return false;
    uint64_t n = 0;
    for (wchar_t c : str) {
        if (c < L'0' || c > L'9')
            return false;
        n = n * 10 + static_cast<uint64_t>(c - L'0');
    }
    if (n > nMax)
        return false;
    *pValue = n;
    return true;
}

// "FIRST+COUNT,FIRST+COUNT...": every range names at least one sector and
// ends inside what a 64-bit sector number holds.
bool ParseRanges(const std::wstring& str, std::vector<std::pair<int64_t, int64_t>>* pRanges)
{
    // The largest twelve-digit number, matching ParseNumber's length limit. First and count
    // together stay under 2 * 10^12, so later sums of the two fit an int64_t.
    const uint64_t nMax = 999999999999ull;
    size_t nPos = 0;
    // The comparison includes the end position, so an empty text or a trailing comma yields one
    // empty range, which has no '+' and is refused. "100+8,200+1" gives the pairs (100, 8) and
    // (200, 1).
    while (nPos <= str.size()) {
        size_t nEnd = str.find(L',', nPos);
        if (nEnd == std::wstring::npos)
            nEnd = str.size();
        std::wstring strRange = str.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        size_t nPlus = strRange.find(L'+');
        uint64_t nFirst = 0;
        uint64_t nCount = 0;
        if (nPlus == std::wstring::npos || !ParseNumber(strRange.substr(0, nPlus), nMax, &nFirst) ||
            !ParseNumber(strRange.substr(nPlus + 1), nMax, &nCount) || nCount == 0)
            return false;
        // Ranges are appended as they are read, so those ahead of a bad one remain in the vector
        // when the function fails.
        pRanges->emplace_back(static_cast<int64_t>(nFirst), static_cast<int64_t>(nCount));
    }
    return true;
}

bool EqualNoCase(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (towlower(a[i]) != towlower(b[i]))
            return false;
    // Both strings must end together; otherwise "ata" would match "atapi" after three equal
    // letters.
    return i == a.size() && b[i] == 0;
}

// Names are tried before numbers. That matters for "1394", which the table matches as a name but
// which as a number would exceed the limit of 255.
bool ParseBus(const std::wstring& str, int32_t* pBus)
{
    static const struct {
        const wchar_t* pszName;
        int32_t nBus;
    } s_names[] = {
        {L"unknown", BusTypeUnknown}, {L"scsi", BusTypeScsi}, {L"atapi", BusTypeAtapi}, {L"ata", BusTypeAta},
        {L"1394", BusType1394}, {L"ieee 1394", BusType1394}, {L"ssa", BusTypeSsa}, {L"fibre", BusTypeFibre},
        {L"usb", BusTypeUsb}, {L"raid", BusTypeRAID}, {L"iscsi", BusTypeiScsi}, {L"sas", BusTypeSas},
        {L"sata", BusTypeSata}, {L"sd", BusTypeSd}, {L"mmc", BusTypeMmc}, {L"virtual", BusTypeVirtual},
        {L"filebackedvirtual", BusTypeFileBackedVirtual}, {L"spaces", BusTypeSpaces}, {L"nvme", BusTypeNvme},
    };
    for (const auto& e : s_names) {
        if (EqualNoCase(str, e.pszName)) {
            *pBus = e.nBus;
            return true;
        }
    }
    uint64_t n = 0;
    if (ParseNumber(str, 0xFF, &n)) {
        *pBus = static_cast<int32_t>(n);
        return true;
    }
    return false;
}

// Device text fields are ANSI on the wire; keep printable ASCII only.
bool ToDeviceText(const std::wstring& str, std::string* pOut)
{
    pOut->clear();
    for (wchar_t c : str) {
        if (c < 0x20 || c > 0x7E)
            return false;
        *pOut += static_cast<char>(c);
    }
    // Longer text is refused, not cut. On either failure *pOut may already hold characters, so
    // callers must go by the return value.
    return pOut->size() <= 200;
}

std::wstring NativeImagePath(const std::wstring& str)
{
#ifdef _WIN32
    // Under Wine the Unix root is drive Z:.
    if (!str.empty() && str[0] == L'/') {
        // For example "/tmp/a.img" becomes "Z:\tmp\a.img". Paths that do not start with a slash
        // pass through unchanged.
        std::wstring out = L"Z:";
        for (wchar_t c : str)
            out += (c == L'/') ? L'\\' : c;
        return out;
    }
#endif
    return str;
}

// Compares a lower-case copy with every backslash turned into a slash, so "\\.\PhysicalDrive0" is
// recognized by the prefix "//./" whatever its spelling of case and slashes.
bool NamesDeviceNode(const std::wstring& str)
{
    std::wstring lower;
    for (wchar_t c : str)
        lower += static_cast<wchar_t>(towlower(c == L'\\' ? L'/' : c));
    // The last literal is written in two pieces because two question marks followed by a slash
    // would form a trigraph for a backslash.
    return lower.rfind(L"/dev/", 0) == 0 || lower.rfind(L"z:/dev/", 0) == 0 || lower.rfind(L"//./", 0) == 0 ||
           lower.rfind(L"//?/", 0) == 0 || lower.rfind(L"/?" L"?/", 0) == 0;
}

// Parses "PATH?key=value&key=value". Parsing stops at the first problem and reports it in
// strError, with the fields read so far kept; the slot then still counts as a listed disk, and the
// error text is what PlatGetImageDiskProblem returns.
ImageDiskOptions ParseEntry(const std::wstring& strEntry)
{
    ImageDiskOptions opts;
    // The first '?' ends the path. The path itself is not percent-decoded; only option values are.
    size_t nQuery = strEntry.find(L'?');
    std::wstring strPath = strEntry.substr(0, nQuery);
    if (strPath.empty()) {
        opts.strError = "the entry has options but no image path";
        return opts;
    }
    opts.strPath = NativeImagePath(strPath);
    if (NamesDeviceNode(strPath)) {
        opts.strError = "a device is not an image file";
        return opts;
    }
    if (nQuery == std::wstring::npos)
        return opts;

    std::wstring strOptions = strEntry.substr(nQuery + 1);
    size_t nPos = 0;
    while (nPos <= strOptions.size()) {
        size_t nEnd = strOptions.find(L'&', nPos);
        if (nEnd == std::wstring::npos)
            nEnd = strOptions.size();
        std::wstring strPair = strOptions.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        // Doubled or trailing '&' signs are harmless.
        if (strPair.empty())
            continue;
        size_t nEq = strPair.find(L'=');
        // Keys are compared exactly, so they are case-sensitive. A repeated key overwrites the
        // earlier value, except for "unreadable", whose ranges add up.
        std::wstring strKey = strPair.substr(0, nEq);
        std::wstring strValue;
        if (nEq == std::wstring::npos || !DecodeEscapes(strPair.substr(nEq + 1), &strValue)) {
            opts.strError = "option '" + Narrow(strPair) + "' is not key=value";
            return opts;
        }
        uint64_t n = 0;
        bool bOk = true;
        if (strKey == L"sector") {
            // The upper bound alone would let through sizes such as 1024; only 512 and 4096 are
            // accepted.
            bOk = ParseNumber(strValue, 4096, &n) && (n == 512 || n == 4096);
            opts.nSectorSize = static_cast<uint32_t>(n);
        } else if (strKey == L"removable") {
            bOk = ParseNumber(strValue, 1, &n);
            opts.bRemovable = n != 0;
        } else if (strKey == L"bus") {
            bOk = ParseBus(strValue, &opts.nBusType);
        } else if (strKey == L"vendor") {
            bOk = ToDeviceText(strValue, &opts.strVendor);
        } else if (strKey == L"product") {
            bOk = ToDeviceText(strValue, &opts.strProduct);
        } else if (strKey == L"serial") {
            bOk = ToDeviceText(strValue, &opts.strSerial);
        } else if (strKey == L"heads") {
            bOk = ParseNumber(strValue, 255, &n) && n > 0;
            opts.nHeads = static_cast<uint32_t>(n);
        } else if (strKey == L"spt") {
            bOk = ParseNumber(strValue, 63, &n) && n > 0;
            opts.nSectorsPerTrack = static_cast<uint32_t>(n);
        } else if (strKey == L"media") {
            bOk = ParseNumber(strValue, 0xFF, &n);
            opts.nMediaType = static_cast<int32_t>(n);
        } else if (strKey == L"offline") {
            bOk = ParseNumber(strValue, 1, &n);
            opts.bOffline = n != 0;
        } else if (strKey == L"smart" || strKey == L"nvme") {
            bOk = !strValue.empty();
            (strKey == L"smart" ? opts.strSmartFile : opts.strNvmeFile) = NativeImagePath(strValue);
        } else if (strKey == L"unreadable") {
            bOk = ParseRanges(strValue, &opts.vecUnreadable);
        } else if (strKey == L"readonly") {
            bOk = ParseNumber(strValue, 1, &n);
            opts.bReadOnly = n != 0;
        } else {
            opts.strError = "unknown option '" + Narrow(strKey) + "'";
            return opts;
        }
        // The field may already have been assigned at this point, so strError, not the field,
        // tells whether the value is valid.
        if (!bOk) {
            opts.strError = "bad value in option '" + Narrow(strPair) + "'";
            return opts;
        }
    }
    return opts;
}

bool ReadEnvironmentList(std::wstring* pList)
{
    return ImageReadEnvironment(L"ZELTRIX_DISKS", pList);
}

// Caller holds the mutex. Refreshes the parsed list from the override or the
// environment; returns false when image mode is off (Windows with real disks).
bool RefreshLocked(ImageState& s)
{
    // Inside a scan the first answer stands even if the environment changes. PlatSetImageDisks
    // clears bParsed, which defeats this shortcut and forces a fresh look.
    if (s.nScans > 0 && s.bScanLooked && s.bParsed)
        return s.bScanImage;
#ifndef _WIN32
    // Asked for every disk handle and link lookup: the list as it stands is
    // compared where the environment keeps it, and parsed again only when it
    // changed.
    const char* pszNow = s.overrideList ? nullptr : std::getenv("ZELTRIX_DISKS");
    // With an override in force pszNow is null, so this shortcut serves only a list that came from
    // the environment and still has the same text.
    if (s.bParsed && pszNow && s.bParsedFromEnvironment && s.strNarrowParsedFrom == pszNow) {
        s.bScanLooked = s.nScans > 0;
        s.bScanImage = true;
        return true;
    }
#endif
    std::wstring strList;
    bool bImage = true;
    // An override wins over the environment even when it is an empty string, which means image
    // mode with no disks.
    if (s.overrideList) {
        strList = *s.overrideList;
    } else if (!ReadEnvironmentList(&strList)) {
        strList.clear();
#ifdef _WIN32
        // Under Wine a physical drive is the host's own disk: never reach one.
        bImage = PlatRunsUnderWine();
        s.bWineWithoutList = bImage;
#endif
    }
    // The same text is not parsed twice, so the generation stays put and anyone comparing
    // generations sees no change.
    if (!s.bParsed || strList != s.strParsedFrom) {
        s.vecDisks = ParseImageDiskList(strList);
        s.strParsedFrom = strList;
        s.bParsed = true;
        ++s.nListGeneration;
    }
#ifndef _WIN32
    // Remembers the narrow text for the shortcut above; the flag goes false when the list came
    // from an override or the variable is not set.
    s.bParsedFromEnvironment = pszNow != nullptr;
    if (pszNow)
        s.strNarrowParsedFrom = pszNow;
#endif
    s.bScanLooked = s.nScans > 0;
    s.bScanImage = bImage;
    return bImage;
}

} // namespace

// Position decides the disk number: "a.img;;b.img" gives disk 0, an empty slot for disk 1, and
// disk 2. Entries with errors keep their slot too, so one bad entry does not renumber the disks
// after it.
std::vector<ImageDiskOptions> ParseImageDiskList(const std::wstring& strList)
{
    std::vector<ImageDiskOptions> vec;
    if (strList.empty())
        return vec;
    size_t nPos = 0;
    while (true) {
        size_t nEnd = strList.find(L';', nPos);
        std::wstring strEntry = strList.substr(nPos, nEnd == std::wstring::npos ? std::wstring::npos : nEnd - nPos);
        vec.push_back(strEntry.empty() ? ImageDiskOptions {std::wstring()} : ParseEntry(strEntry));
        if (nEnd == std::wstring::npos)
            break;
        nPos = nEnd + 1;
    }
    // A trailing ';' adds no disk.
    while (!vec.empty() && vec.back().strPath.empty() && vec.back().strError.empty())
        vec.pop_back();
    return vec;
}

void PlatSetImageDisks(const wchar_t* pszList)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (pszList)
        s.overrideList = std::wstring(pszList);
    else
        s.overrideList.reset();
    // The next question parses again and raises the list generation, even when the new text equals
    // the old one.
    s.bParsed = false;
    ++s.nSettingsStamp;
}

bool PlatGetImageDiskOptions(uint32_t nDisk, ImageDiskOptions* pOptions)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!RefreshLocked(s) || nDisk >= s.vecDisks.size())
        return false;
    // An empty slot counts as no disk. A slot with an error does return true, so callers have to
    // look at strError before using the options.
    if (s.vecDisks[nDisk].strPath.empty() && s.vecDisks[nDisk].strError.empty())
        return false;
    *pOptions = s.vecDisks[nDisk];
    return true;
}

bool PlatImageDiskListed(uint32_t nDisk)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!RefreshLocked(s) || nDisk >= s.vecDisks.size())
        return false;
    return !s.vecDisks[nDisk].strPath.empty() || !s.vecDisks[nDisk].strError.empty();
}

void PlatBeginImageScan()
{
    {
        // This lock is released before the state mutex is taken, which keeps to the lock order of
        // RefreshLocked.
        ScanEnvironment& env = ScanEnv();
        std::lock_guard<std::mutex> lock(env.mutex);
        ++env.nScans;
    }
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Scans nest by counting: only the outermost one forgets the previous answer, raises the stamp
    // and starts sharing opens.
    if (s.nScans++ == 0) {
        s.bScanLooked = false;
        ++s.nSettingsStamp;
        ImageStartSharedOpens();
    }
}

uint64_t ImageSettingsStamp()
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Zero means no scan is running. Inside a scan the stamp is at least 1, because starting the
    // scan raised it, so a caller can tell the two cases apart.
    return s.nScans > 0 ? s.nSettingsStamp : 0;
}

void ImageNoteSettingsChanged()
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.nSettingsStamp;
}

void PlatEndImageScan()
{
    {
        ImageState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        // The check for a positive count makes a surplus call harmless; the count cannot go below
        // zero.
        if (s.nScans > 0 && --s.nScans == 0) {
            s.bScanLooked = false;
            ImageDropSharedOpens();
        }
    }
    ScanEnvironment& env = ScanEnv();
    std::lock_guard<std::mutex> lock(env.mutex);
    // The snapshot lasts until the outermost scan ends; after that, reads go to the live
    // environment again.
    if (env.nScans > 0 && --env.nScans == 0)
        env.mapRead.clear();
}

uint64_t PlatGetImageListGeneration()
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Refreshing first lets a change in the environment show up in the number returned. Inside a
    // scan that has already looked, the number holds still.
    RefreshLocked(s);
    return s.nListGeneration;
}

std::string PlatGetImageDiskProblem(uint32_t nDisk)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!RefreshLocked(s))
        return {};
    // A parse error takes precedence over a remembered open failure. An empty result means no
    // problem is known.
    if (nDisk < s.vecDisks.size() && !s.vecDisks[nDisk].strError.empty())
        return s.vecDisks[nDisk].strError;
    auto it = s.mapOpenProblems.find(nDisk);
    return it == s.mapOpenProblems.end() ? std::string() : it->second;
}

bool PlatImageDisksKeptFromWine()
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    RefreshLocked(s);
    return s.bWineWithoutList;
}

void ImageNoteOpenProblem(uint32_t nDisk, const std::string& strWhy)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An empty reason erases the entry, so a successful open can clear an earlier failure.
    if (strWhy.empty())
        s.mapOpenProblems.erase(nDisk);
    else
        s.mapOpenProblems[nDisk] = strWhy;
}

bool ImageModeActive()
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return RefreshLocked(s);
}

void PlatInjectFault(uint32_t nDisk, int64_t nFirstSector, int64_t nCount, PlatFaultKind kind)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Faults accumulate; a new one does not replace an earlier one on the same sectors.
    s.vecFaults.push_back({nDisk, nFirstSector, nCount, kind});
}

void PlatInjectIoctlFault(uint32_t nDisk, DWORD dwCode)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.mapIoctlFaults[{nDisk, dwCode}] = true;
}

uint32_t PlatGetHeldReadCount()
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nHeldReads;
}

void PlatClearFaults()
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.vecFaults.clear();
    // Wakes the reads blocked in ImageWaitWhileHeld. They need the mutex to test their condition
    // again, so they go on only after this function has finished resetting everything.
    s.cvReleased.notify_all();
    s.mapIoctlFaults.clear();
    s.mapIoctlCounts.clear();
    s.mapWriteCounts.clear();
    // The counters and the cut are reset along with the faults, but the disk list, open problems,
    // drive mask and OS version stay.
    s.nWritesBeforeCut.reset();
    s.bCutReachesFiles = false;
    s.nFileWrites = 0;
}

void PlatInjectCut(uint64_t nWrites)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces any earlier cut. With 2, the first two disk writes pass and the third and later
    // ones fail until the cut is replaced or cleared; with 0 the very first fails.
    s.nWritesBeforeCut = nWrites;
    s.bCutReachesFiles = false;
}

void PlatInjectCutWithFiles(uint64_t nWrites)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.nWritesBeforeCut = nWrites;
    // File writes and disk writes now draw on the same allowance: with 3, two disk writes and one
    // file write use it up.
    s.bCutReachesFiles = true;
}

uint64_t PlatGetFileWriteCount()
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nFileWrites;
}

namespace {

// One write against the injected cut (the caller holds the lock): false once
// the writes before the cut are spent.
bool PassesInjectedCut(ImageState& s)
{
    if (!s.nWritesBeforeCut)
        return true;
    // Returning before the decrement keeps the unsigned count from wrapping round to a huge
    // allowance.
    if (*s.nWritesBeforeCut == 0)
        return false;
    --*s.nWritesBeforeCut;
    return true;
}

}  // namespace

bool ImageFileWriteCall()
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.nFileWrites;
    // The order of the test matters: when the cut covers disks only, a file write must not use up
    // any of its allowance.
    return !s.bCutReachesFiles || PassesInjectedCut(s);
}

uint64_t PlatGetWriteCount(uint32_t nDisk)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.mapWriteCounts.find(nDisk);
    return it == s.mapWriteCounts.end() ? 0 : it->second;
}

bool ImageWriteCall(uint32_t nDisk)
{
    // A scan shares opens for reading the disks; a write (a mend at the
    // start, a queue applied) ends that for the rest of the scan.
    ImageDropSharedOpens();
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Attempts are counted, so a write refused by the cut is included in PlatGetWriteCount.
    ++s.mapWriteCounts[nDisk];
    return PassesInjectedCut(s);
}

uint32_t PlatGetIoctlCount(uint32_t nDisk, DWORD dwCode)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.mapIoctlCounts.find({nDisk, dwCode});
    return it == s.mapIoctlCounts.end() ? 0 : it->second;
}

void PlatSetImageLogicalDrives(DWORD dwMask)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dwLogicalDrives = dwMask;
}

void PlatSetOsMajorVersionForTest(DWORD dwMajor)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dwOsMajor = dwMajor;
}

DWORD ImageLogicalDrives()
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.dwLogicalDrives;
}

DWORD ImageOsMajorVersion()
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Zero stands for "not set" and gives 10, so a test restores the default by setting 0.
    return s.dwOsMajor ? s.dwOsMajor : 10;
}

bool ImageIoctlCall(uint32_t nDisk, DWORD dwCode)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Counted before the fault is looked up, so failed calls show in PlatGetIoctlCount too. A
    // false result tells the caller that this ioctl is meant to fail.
    ++s.mapIoctlCounts[{nDisk, dwCode}];
    return s.mapIoctlFaults.find({nDisk, dwCode}) == s.mapIoctlFaults.end();
}

namespace {

// Both ranges exclude their end. A fault at 100+8 meets a request at 107+4, since 107 < 108, but
// not one at 108+4, where both bounds are 108.
bool Overlaps(const FaultRange& f, int64_t nFirstSector, int64_t nCount)
{
    const int64_t nLo = f.nFirst > nFirstSector ? f.nFirst : nFirstSector;
    const int64_t nHi = (f.nFirst + f.nCount) < (nFirstSector + nCount) ? (f.nFirst + f.nCount) : (nFirstSector + nCount);
    return nLo < nHi;
}

} // namespace

// Blocks the calling thread while a held-read fault covers any of its sectors. FindImageFault
// skips this kind of fault, so holding a read and failing it are independent.
void ImageWaitWhileHeld(uint32_t nDisk, int64_t nFirstSector, int64_t nCount)
{
    ImageState& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    auto held = [&] {
        for (const FaultRange& f : s.vecFaults)
            if (f.kind == PlatFaultReadHeld && f.nDisk == nDisk && Overlaps(f, nFirstSector, nCount))
                return true;
        return false;
    };
    if (!held())
        return;
    // Raised under the lock just before waiting, so a test polling PlatGetHeldReadCount sees only
    // reads that really met a hold.
    ++s.nHeldReads;
    // Waiting releases the mutex, which lets PlatClearFaults get in. The condition is tested again
    // on each wake-up, so a spurious wake-up or a newly injected hold keeps the read waiting.
    s.cvReleased.wait(lock, [&] { return !held(); });
    --s.nHeldReads;
}

// Reports the first bad sector that applies to the request, without changing any state, so a fault
// keeps hitting until it is cleared. The unreadable ranges come from the list as last parsed; no
// refresh happens here.
ImageFaultHit FindImageFault(uint32_t nDisk, int64_t nFirstSector, int64_t nCount, bool bWrite)
{
    ImageState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ImageFaultHit hit;
    for (const FaultRange& f : s.vecFaults) {
        if (f.nDisk != nDisk || f.kind == PlatFaultReadHeld)
            continue;
        // Write faults affect only writes, and the remaining kinds only reads.
        bool bForWrite = f.kind == PlatFaultWriteError || f.kind == PlatFaultWriteShort || f.kind == PlatFaultWriteTorn;
        if (bForWrite != bWrite)
            continue;
        int64_t nLo = f.nFirst > nFirstSector ? f.nFirst : nFirstSector;
        int64_t nHi = (f.nFirst + f.nCount) < (nFirstSector + nCount) ? (f.nFirst + f.nCount) : (nFirstSector + nCount);
        if (nLo >= nHi)
            continue;
        // The lowest affected sector wins, whatever the order of injection: for a read at 30+100,
        // faults at 100+10 and 40+5 give sector 40. On a tie the one injected first is kept.
        if (!hit.bHit || nLo < hit.nFirstBadSector) {
            hit.bHit = true;
            hit.nFirstBadSector = nLo;
            hit.kind = f.kind;
        }
    }
    // The entry's unreadable ranges fail a read as a whole, as a drive does
    // that cannot read a sector of the request.
    if (!bWrite && nDisk < s.vecDisks.size()) {
        for (const auto& [nFirst, nLen] : s.vecDisks[nDisk].vecUnreadable) {
            if (Overlaps({nDisk, nFirst, nLen, PlatFaultReadError}, nFirstSector, nCount)) {
                hit.bHit = true;
                hit.kind = PlatFaultReadError;
                // A range that begins before the request is clamped to the request's first sector,
                // so the reported sector lies inside what was asked for.
                hit.nFirstBadSector = nFirst > nFirstSector ? nFirst : nFirstSector;
                break;
            }
        }
    }
    return hit;
}

namespace {

bool ReadEnvironmentNow(const wchar_t* pszName, std::wstring* pValue)
{
#ifdef _WIN32
    wchar_t szSmall[1];
    // A size of 0 asks for the length needed, which includes the terminating null.
    DWORD dwLen = GetEnvironmentVariableW(pszName, szSmall, 0);
    if (dwLen == 0)
        return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    std::wstring str(dwLen, L'\0');
    DWORD dwGot = GetEnvironmentVariableW(pszName, str.data(), dwLen);
    // The second call's length leaves out the terminator: "abc" gives 4 and then 3, so the resize
    // drops the spare character. A result not below dwLen means the value was not copied whole,
    // and the text becomes empty.
    str.resize(dwGot < dwLen ? dwGot : 0);
    *pValue = str;
    return true;
#else
    // Asked many times in a start (every disk handle and volume question
    // reads the disk list): the text is widened again only when it changed.
    struct Widened {
        std::string strNarrow;
        std::wstring strWide;
    };
    static std::mutex s_mutex;
    static auto* s_pWidened = new std::map<std::wstring, Widened, std::less<>>;  // never destroyed: asked until exit
    std::string strName;   // the variables' names are ASCII, short enough to stay in the string itself
    for (const wchar_t* p = pszName; *p; ++p)
        strName.push_back(static_cast<char>(*p));
    const char* psz = std::getenv(strName.c_str());
    if (!psz)
        return false;
    // Guards the cache of widened texts, which is shared by all threads asking for a variable.
    std::lock_guard<std::mutex> lock(s_mutex);
    auto it = s_pWidened->find(std::wstring_view(pszName));
    if (it == s_pWidened->end())
        it = s_pWidened->emplace(pszName, Widened()).first;
    Widened& w = it->second;
    // A new entry starts with both texts empty, so a variable set to an empty string matches at
    // once and gives an empty wide string.
    if (w.strNarrow != psz) {
        w.strNarrow = psz;
        w.strWide = PlatNarrowToWide(psz);
    }
    *pValue = w.strWide;
    return true;
#endif
}

} // namespace

bool ImageReadEnvironment(const wchar_t* pszName, std::wstring* pValue)
{
    ScanEnvironment& env = ScanEnv();
    std::unique_lock<std::mutex> lock(env.mutex);
    // Outside a scan nothing is remembered, and each call sees the current value.
    if (env.nScans == 0) {
        lock.unlock();
        return ReadEnvironmentNow(pszName, pValue);
    }
    auto it = env.mapRead.find(std::wstring_view(pszName));
    // The mutex stays held from the lookup to the insertion, so two threads asking for the same
    // name in a scan cannot store different answers.
    if (it == env.mapRead.end()) {
        std::wstring strValue;
        std::optional<std::wstring> value;
        if (ReadEnvironmentNow(pszName, &strValue))
            value = std::move(strValue);
        // An unset variable is stored as well, as an empty optional. Setting it later in the same
        // scan therefore goes unnoticed, just like a changed value.
        it = env.mapRead.emplace(pszName, std::move(value)).first;
    }
    if (!it->second)
        return false;
    *pValue = *it->second;
    return true;
}
