#include "platform/image/imagesystem.h"

#include <cstddef>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "platform/image/imagestate.h"

const wchar_t* const kImageWindowsVolume = L"\\Device\\HarddiskVolume2";
const wchar_t* const kImageBootVolume = L"\\Device\\HarddiskVolume3";
const wchar_t* const kImageWindowsFilesRoot = L"C:";
const wchar_t* const kImageBootFilesRoot = L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3";

namespace {

// The disk set probes disk numbers 0..255; Windows numbers partitions from 1.
constexpr uint32_t kSystemLastDisk = 255;
constexpr uint32_t kSystemLastPartition = 128;
// Room for the extended layout of a full GPT (as the volume services ask it).
constexpr DWORD kSystemLayoutBytes = 16576;

struct SystemOptionState {
    std::mutex mutex;
    std::optional<std::wstring> overrideText;  // set by PlatSetImageSystem
};

SystemOptionState& SystemState()
{
    static SystemOptionState s_state;
    return s_state;
}

// The text a test or the program set in place of the environment's (nullptr:
// the environment again); the scan's snapshot learns of it at once.
void SetOverride(SystemOptionState& s, const wchar_t* pszText)
{
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (pszText)
            s.overrideText = std::wstring(pszText);
        else
            s.overrideText.reset();
    }
    ImageNoteSettingsChanged();
}

std::wstring LowerText(const std::wstring& str)
{
    std::wstring out = str;
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(towlower(c));
    return out;
}

// A decimal number of at most 4 digits, within [nMin, nMax].
bool ParseSmallNumber(const std::wstring& str, uint32_t nMin, uint32_t nMax, uint32_t* pValue)
{
    if (str.empty() || str.size() > 4)
        return false;
    uint32_t n = 0;
    for (wchar_t c : str) {
        if (c < L'0' || c > L'9')
            return false;
        n = n * 10 + static_cast<uint32_t>(c - L'0');
    }
    if (n < nMin || n > nMax)
        return false;
    *pValue = n;
    return true;
}

// "disk:N:part:M".
bool ParsePartRef(const std::wstring& strText, ImagePartRef* pRef)
{
    std::vector<std::wstring> fields;
    size_t nFrom = 0;
    for (;;) {
        const size_t nColon = strText.find(L':', nFrom);
        fields.push_back(strText.substr(nFrom, nColon == std::wstring::npos ? std::wstring::npos : nColon - nFrom));
        if (nColon == std::wstring::npos)
            break;
        nFrom = nColon + 1;
    }
    return fields.size() == 4 && LowerText(fields[0]) == L"disk" && LowerText(fields[2]) == L"part" &&
           ParseSmallNumber(fields[1], 0, kSystemLastDisk, &pRef->nDisk) &&
           ParseSmallNumber(fields[3], 1, kSystemLastPartition, &pRef->nPartition);
}

bool ReadOptionText(std::wstring* pText)
{
    {
        SystemOptionState& s = SystemState();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.overrideText) {
            *pText = *s.overrideText;
            return !pText->empty();
        }
    }
    return ImageReadEnvironment(L"ZELTRIX_SYSTEM", pText) && !pText->empty();
}

}  // namespace

bool ParseImageSystemOption(const std::wstring& strText, ImageSystemOption* pOption, std::string* pError)
{
    ImageSystemOption option;
    const size_t nSemi = strText.find(L';');
    const std::wstring strWindows = strText.substr(0, nSemi);
    if (!ParsePartRef(strWindows, &option.windows)) {
        *pError = "the Windows partition is not of the form disk:N:part:M";
        return false;
    }
    option.boot = option.windows;
    if (nSemi != std::wstring::npos) {
        const std::wstring strRest = strText.substr(nSemi + 1);
        const std::wstring strKey = L"boot=";
        if (LowerText(strRest.substr(0, strKey.size())) != strKey ||
            !ParsePartRef(strRest.substr(strKey.size()), &option.boot)) {
            *pError = "the boot files' partition is not of the form boot=disk:N:part:M";
            return false;
        }
        option.bBootApart = option.boot.nDisk != option.windows.nDisk ||
                            option.boot.nPartition != option.windows.nPartition;
    }
    *pOption = option;
    pError->clear();
    return true;
}

void PlatSetImageSystem(const wchar_t* pszText)
{
    SetOverride(SystemState(), pszText);
}

bool PlatGetImageSystem(ImageSystemOption* pOption)
{
    std::wstring strText;
    if (!ImageModeActive() || !ReadOptionText(&strText))
        return false;
    std::string strError;
    return ParseImageSystemOption(strText, pOption, &strError);
}

std::string PlatGetImageSystemProblem()
{
    std::wstring strText;
    if (!ImageModeActive() || !ReadOptionText(&strText))
        return std::string();
    ImageSystemOption option;
    std::string strError;
    if (ParseImageSystemOption(strText, &option, &strError))
        return std::string();
    return "ZELTRIX_SYSTEM: " + strError;
}

namespace {

SystemOptionState& LettersState()
{
    static SystemOptionState s_state;
    return s_state;
}

bool ReadLettersText(std::wstring* pText)
{
    {
        SystemOptionState& s = LettersState();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.overrideText) {
            *pText = *s.overrideText;
            return !pText->empty();
        }
    }
    return ImageReadEnvironment(L"ZELTRIX_LETTERS", pText) && !pText->empty();
}

}  // namespace

bool ParseImageLetters(const std::wstring& strText, std::vector<ImageLetter>* pLetters, std::string* pError)
{
    std::vector<ImageLetter> vec;
    size_t nFrom = 0;
    for (;;) {
        const size_t nSemi = strText.find(L';', nFrom);
        const std::wstring strEntry =
            strText.substr(nFrom, nSemi == std::wstring::npos ? std::wstring::npos : nSemi - nFrom);
        ImageLetter entry;
        const size_t nAt = strEntry.find(L'@');
        if (nAt != std::wstring::npos) {
            entry.strFolder = strEntry.substr(nAt + 1);
            if (entry.strFolder.empty()) {
                *pError = "a folder after '@' is empty";
                return false;
            }
        }
        if (strEntry.size() < 3 || strEntry[1] != L'=' || !iswalpha(strEntry[0]) ||
            !ParsePartRef(strEntry.substr(2, nAt == std::wstring::npos ? std::wstring::npos : nAt - 2), &entry.part)) {
            *pError = "an entry is not of the form L=disk:N:part:M[@folder]";
            return false;
        }
        entry.chLetter = static_cast<wchar_t>(towupper(strEntry[0]));
        if (entry.chLetter < L'D' || entry.chLetter > L'Z') {
            *pError = "only the letters D to Z can be given (C: is the running Windows' volume)";
            return false;
        }
        for (const ImageLetter& other : vec) {
            if (other.chLetter == entry.chLetter ||
                (other.part.nDisk == entry.part.nDisk && other.part.nPartition == entry.part.nPartition)) {
                *pError = "a letter or a partition is named twice";
                return false;
            }
        }
        vec.push_back(entry);
        if (nSemi == std::wstring::npos)
            break;
        nFrom = nSemi + 1;
    }
    *pLetters = vec;
    pError->clear();
    return true;
}

void PlatSetImageLetters(const wchar_t* pszText)
{
    SetOverride(LettersState(), pszText);
}

std::vector<ImageLetter> PlatGetImageLetters()
{
    std::wstring strText;
    std::vector<ImageLetter> vec;
    std::string strError;
    if (!ImageModeActive() || !ReadLettersText(&strText) || !ParseImageLetters(strText, &vec, &strError))
        return {};
    return vec;
}

std::wstring ImageLetterVolumeDevice(wchar_t chLetter)
{
    // After the host's volume and the running Windows' two.
    return L"\\Device\\HarddiskVolume" + std::to_wstring(10 + (chLetter - L'A'));
}

std::wstring ImageLetterVolumeGuid(wchar_t chLetter)
{
    static const wchar_t kHex[] = L"0123456789abcdef";
    const unsigned n = static_cast<unsigned>(chLetter);
    return std::wstring(L"{6a1e0c4f-0000-0000-0000-4000000000") + kHex[(n >> 4) & 15] + kHex[n & 15] + L"}";
}

bool PlatFindImagePartition(const ImagePartRef& ref, ImagePartPlace* pPlace)
{
    ImageDiskOptions disk;
    if (!PlatGetImageDiskOptions(ref.nDisk, &disk) || disk.strPath.empty() || !disk.strError.empty())
        return false;
    const std::wstring strDrive = L"\\\\.\\PhysicalDrive" + std::to_wstring(ref.nDisk);
    HANDLE h = PlatCreateFile(strDrive.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return false;
    std::vector<uint8_t> buf(kSystemLayoutBytes, 0);
    DWORD dwReturned = 0;
    const BOOL bLayout =
        PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buf.data(), kSystemLayoutBytes, &dwReturned);
    PlatCloseHandle(h);
    const size_t nHead = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
    if (!bLayout || dwReturned < nHead || dwReturned > kSystemLayoutBytes)
        return false;
    DWORD dwCount = 0;
    std::memcpy(&dwCount, buf.data() + offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount), sizeof(dwCount));
    const size_t nFit = (dwReturned - nHead) / sizeof(PARTITION_INFORMATION_EX);
    for (size_t i = 0; i < dwCount && i < nFit; ++i) {
        PARTITION_INFORMATION_EX pi;
        std::memcpy(&pi, buf.data() + nHead + i * sizeof(pi), sizeof(pi));
        if (pi.PartitionNumber != ref.nPartition || pi.PartitionLength.QuadPart <= 0)
            continue;
        pPlace->nSectorSize = disk.nSectorSize;
        pPlace->nStartSector = pi.StartingOffset.QuadPart / disk.nSectorSize;
        pPlace->nSectors = pi.PartitionLength.QuadPart / disk.nSectorSize;
        return true;
    }
    return false;
}

namespace {

wchar_t LetterFold(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool LetterPrefix(const std::wstring& strPath, const std::wstring& strPrefix)
{
    if (strPath.size() < strPrefix.size())
        return false;
    for (size_t i = 0; i < strPrefix.size(); ++i)
        if (LetterFold(strPath[i]) != LetterFold(strPrefix[i]))
            return false;
    return true;
}

bool LetterSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

}  // namespace

bool ImageLetterHostPath(const std::wstring& strPath, std::wstring* pHost)
{
    // Most paths name no drive at all: they are passed over before the
    // option is read.
    const bool bLong = strPath.size() >= 4 && LetterSeparator(strPath[0]) && LetterSeparator(strPath[1]) &&
                       (strPath[2] == L'?' || strPath[2] == L'.') && LetterSeparator(strPath[3]);
    const size_t nFrom = bLong ? 4 : 0;
    const bool bDrive = strPath.size() >= nFrom + 2 && strPath[nFrom + 1] == L':';
    if (!bDrive && !(bLong && LetterPrefix(strPath.substr(nFrom), L"Volume{")))
        return false;
    for (const ImageLetter& l : PlatGetImageLetters()) {
        if (l.strFolder.empty())
            continue;
        size_t nRest = std::wstring::npos;
        if (bDrive && LetterFold(strPath[nFrom]) == l.chLetter)
            nRest = nFrom + 2;
        else if (bLong && LetterPrefix(strPath.substr(nFrom), L"Volume" + ImageLetterVolumeGuid(l.chLetter)))
            nRest = nFrom + 6 + ImageLetterVolumeGuid(l.chLetter).size();
        if (nRest == std::wstring::npos || (nRest < strPath.size() && !LetterSeparator(strPath[nRest])))
            continue;
#ifdef _WIN32
        const wchar_t chSep = L'\\';
#else
        const wchar_t chSep = L'/';
#endif
        // "." and ".." are resolved here: as on a drive, nothing climbs
        // above the root, so no path of the letter leaves its folder.
        std::vector<std::wstring> vecNames;
        for (size_t i = nRest; i < strPath.size();) {
            while (i < strPath.size() && LetterSeparator(strPath[i]))
                ++i;
            size_t nEnd = i;
            while (nEnd < strPath.size() && !LetterSeparator(strPath[nEnd]))
                ++nEnd;
            const std::wstring strName = strPath.substr(i, nEnd - i);
            if (strName == L"..") {
                if (!vecNames.empty())
                    vecNames.pop_back();
            } else if (!strName.empty() && strName != L".") {
                vecNames.push_back(strName);
            }
            i = nEnd;
        }
        std::wstring strHost = l.strFolder;
        while (strHost.size() > 1 && LetterSeparator(strHost.back()))
            strHost.pop_back();
        for (const std::wstring& strName : vecNames) {
            if (!LetterSeparator(strHost.back()))
                strHost += chSep;
            strHost += strName;
        }
        *pHost = strHost;
        return true;
    }
    return false;
}

std::wstring ImageLetterMapPath(const std::wstring& strPath)
{
    std::wstring strHost;
    return ImageLetterHostPath(strPath, &strHost) ? strHost : strPath;
}
