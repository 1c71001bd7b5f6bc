#include "uimodel/portdest.h"

#include "engine/lang/translang.h"

namespace uim {

namespace {

constexpr size_t kLongestPath = 259;
constexpr size_t kLongestName = 255;
constexpr const wchar_t* kBuiltInFolderName = L"Zeltrix Portable";

wchar_t UpperAscii(wchar_t ch)
{
    return (ch >= L'a' && ch <= L'z') ? static_cast<wchar_t>(ch - L'a' + L'A') : ch;
}

bool IsDriveLetter(wchar_t ch)
{
    ch = UpperAscii(ch);
    return ch >= L'A' && ch <= L'Z';
}

std::wstring UpperAsciiText(const std::wstring& str)
{
    std::wstring strOut = str;
    for (wchar_t& ch : strOut)
        ch = UpperAscii(ch);
    return strOut;
}

// The path compared without case, slashes as backslashes and with one
// trailing backslash.
std::wstring FolderKey(const std::wstring& strPath)
{
    std::wstring str = UpperAsciiText(strPath);
    for (wchar_t& ch : str)
        if (ch == L'/')
            ch = L'\\';
    while (!str.empty() && str.back() == L'\\')
        str.pop_back();
    return str + L"\\";
}

bool HasCharacterNoNameHolds(const std::wstring& strPath)
{
    for (size_t i = 0; i < strPath.size(); ++i) {
        const wchar_t ch = strPath[i];
        if (ch < 0x20 || std::wstring(L"/*?\"<>|").find(ch) != std::wstring::npos)
            return true;
        // A colon past the drive's names a stream of a file, not a folder.
        if (ch == L':' && i != 1)
            return true;
    }
    return false;
}

}  // namespace

PortableScanResult ScanPortableDevices(const std::vector<PortableScanDisk>& disks)
{
    PortableScanResult result;
    result.strCustomPath = L"C:\\";
    uint64_t nMostUsed = 0;
    for (const PortableScanDisk& disk : disks) {
        if (disk.bRemovable && disk.parts.empty()) {
            result.entries.push_back(disk.strProduct);
            result.letters.push_back(0);
            continue;
        }
        for (const PortableScanPart& part : disk.parts) {
            const bool bLettered = part.chLetter != 0 && part.chLetter != L'*';
            // A part without a letter has no root to start the folder box at.
            if (bLettered && part.nUsedSectors > nMostUsed) {
                nMostUsed = part.nUsedSectors;
                result.strCustomPath = std::wstring(1, part.chLetter) + L":\\";
            }
            if (disk.bRemovable) {
                const wchar_t chShown = bLettered ? part.chLetter : L'*';
                result.entries.push_back(disk.strProduct + L"    ( " + std::wstring(1, chShown) + L": )");
                result.letters.push_back(chShown);
            }
        }
    }
    result.bUsbMode = !result.entries.empty();
    if (result.bUsbMode && (result.letters[0] == 0 || result.letters[0] == L'*'))
        result.strWarning = L"4041";
    return result;
}

bool IsSafeFolderName(const std::wstring& strName)
{
    if (strName.empty() || strName.size() > kLongestName || strName == L"." || strName == L"..")
        return false;
    for (wchar_t ch : strName)
        if (ch < 0x20 || std::wstring(L"\\/:*?\"<>|").find(ch) != std::wstring::npos)
            return false;
    if (strName.back() == L'.' || strName.back() == L' ')
        return false;
    std::wstring strStem = UpperAsciiText(strName.substr(0, strName.find(L'.')));
    while (!strStem.empty() && strStem.back() == L' ')
        strStem.pop_back();
    for (const wchar_t* psz : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (strStem == psz)
            return false;
    if (strStem.size() == 4 && (strStem.compare(0, 3, L"COM") == 0 || strStem.compare(0, 3, L"LPT") == 0) &&
        strStem[3] >= L'0' && strStem[3] <= L'9')
        return false;
    return true;
}

std::wstring PortableFolderName()
{
    const std::wstring& strText = GetObjectLang()->GetString(L"1625");
    return IsSafeFolderName(strText) ? strText : std::wstring(kBuiltInFolderName);
}

PortableDestResult CheckPortableDestination(const PortableDestChoice& choice, IPortableDestProbe& probe)
{
    PortableDestResult result;
    auto refuse = [&result](const wchar_t* pszKey) {
        result.strRefusal = pszKey;
        return result;
    };
    const bool bNoLetter = choice.chDeviceLetter == 0 || choice.chDeviceLetter == L'*';
    if (choice.bUsbDevice && bNoLetter)
        return refuse(L"4041");
    std::wstring strPath = choice.bUsbDevice ? std::wstring(1, choice.chDeviceLetter) + L":\\" : choice.strCustomPath;
    if (strPath.empty())
        return refuse(L"4051");
    if (strPath.back() != L'\\')
        strPath += L'\\';
    if (strPath.find(L"\\\\") != std::wstring::npos)
        return refuse(L"4052");
    if (strPath.size() > kLongestPath)
        return refuse(L"4054");
    std::wstring strUniversal;
    if (probe.GetUniversalPath(strPath, &strUniversal) && strUniversal.find(L"\\\\") != std::wstring::npos)
        return refuse(L"4052");
    if (HasCharacterNoNameHolds(strPath))
        return refuse(choice.bUsbDevice ? L"4041" : L"4053");
    // Only a folder on a lettered drive has a volume whose room can be asked.
    if (strPath.size() < 3 || !IsDriveLetter(strPath[0]) || strPath[1] != L':' || strPath[2] != L'\\')
        return refuse(L"4054");
    if (!choice.strProgramFolder.empty() &&
        FolderKey(strPath).compare(0, FolderKey(choice.strProgramFolder).size(), FolderKey(choice.strProgramFolder)) == 0)
        return refuse(L"4054");
    if (!probe.PathExists(strPath) || !probe.CanWriteToFolder(strPath))
        return refuse(L"4054");
    uint64_t nNeeded = 0;
    if (probe.MeasureProgram(&nNeeded)) {
        uint64_t nFree = 0;
        if (!probe.GetFreeBytes(strPath.substr(0, 1) + L":\\", &nFree) || nFree < nNeeded)
            return refuse(L"4055");
    }
    result.strFolder = strPath;
    result.strDesPath = strPath + PortableFolderName();
    return result;
}

}  // namespace uim
