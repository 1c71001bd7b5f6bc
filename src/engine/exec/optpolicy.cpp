// The machine Group Policy switch on installing devices that no policy
// allows ("DenyUnspecified"). A new volume is a new device: with the switch
// on, Windows may not bring the volume up. The attach step reports it; the
// switch is the administrator's, and this program does not change it.
//
// The policy file is a sequence of UTF-16LE records
// "[" key NUL ";" value-name NUL ";" type ";" size ";" data "]".
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "engine/report/logfile.h"
#include "ondisk/lebytes.h"
#include "engine/exec/optsvc.h"
#include "platform/device.h"
#include "platform/plainfile.h"

namespace {

constexpr const wchar_t* kKey = L"[Software\\Policies\\Microsoft\\Windows\\DeviceInstall\\Restrictions";
constexpr const wchar_t* kValue = L";DenyUnspecified";
// The data unit lies 88 UTF-16 units after the record's opening bracket.
constexpr size_t kDataUnit = 88;
// Policy files are small; anything larger is not one.
constexpr long kMaxFileBytes = 16 * 1024 * 1024;

uint16_t UnitAt(const uint8_t* pImage, size_t i)
{
    return GetLe16(pImage + i * 2);
}

bool MatchesAt(const uint8_t* pImage, size_t nUnits, size_t i, const wchar_t* pszText)
{
    for (size_t k = 0; pszText[k]; ++k) {
        if (i + k >= nUnits)
            return false;
        if (std::towlower(static_cast<wint_t>(UnitAt(pImage, i + k))) != std::towlower(static_cast<wint_t>(pszText[k])))
            return false;
    }
    return true;
}

std::wstring PolicyPath(const std::wstring& strWindowsFolder)
{
    std::wstring strPath = strWindowsFolder;
    if (!strPath.empty() && strPath.back() != L'\\' && strPath.back() != L'/')
        strPath += L'\\';
    return strPath + L"System32\\GroupPolicy\\Machine\\Registry.pol";
}

bool ReadWhole(FILE* pFile, std::vector<uint8_t>* pImage)
{
    if (std::fseek(pFile, 0, SEEK_END) != 0)
        return false;
    long nSize = std::ftell(pFile);
    if (nSize <= 0 || nSize > kMaxFileBytes || std::fseek(pFile, 0, SEEK_SET) != 0)
        return false;
    pImage->resize(static_cast<size_t>(nSize));
    return std::fread(pImage->data(), 1, pImage->size(), pFile) == pImage->size();
}

}  // namespace

int FindDenyUnspecifiedEntry(const uint8_t* pImage, size_t nBytes)
{
    if (!pImage)
        return -1;
    const size_t nUnits = nBytes / 2;
    const size_t nKey = std::wcslen(kKey);
    // A record is only taken when its data unit lies inside the file.
    for (size_t i = 0; i + kDataUnit < nUnits; ++i) {
        if (!MatchesAt(pImage, nUnits, i, kKey))
            continue;
        if (MatchesAt(pImage, nUnits, i + nKey + 1, kValue))
            return static_cast<int>(i);
    }
    return -1;
}

int ReadDeviceInstallPolicyFile(const std::wstring& strPath)
{
    FILE* pFile = PlatFileOpen(strPath, "rb");
    if (!pFile)
        return 0;
    std::vector<uint8_t> image;
    bool bRead = ReadWhole(pFile, &image);
    std::fclose(pFile);
    if (!bRead)
        return 0;
    int i = FindDenyUnspecifiedEntry(image.data(), image.size());
    if (i < 0)
        return 0;
    return UnitAt(image.data(), static_cast<size_t>(i) + kDataUnit);
}

bool WriteDeviceInstallPolicyFile(const std::wstring& strPath, int nValue)
{
    FILE* pFile = PlatFileOpen(strPath, "r+b");
    if (!pFile)
        return false;
    std::vector<uint8_t> image;
    int i = ReadWhole(pFile, &image) ? FindDenyUnspecifiedEntry(image.data(), image.size()) : -1;
    if (i < 0) {
        std::fclose(pFile);
        return false;
    }
    const size_t nAt = (static_cast<size_t>(i) + kDataUnit) * 2;
    image[nAt] = (nValue & 0xFF) ? 1 : 0;
    image[nAt + 1] = 0;
    bool bOk = std::fseek(pFile, 0, SEEK_SET) == 0 &&
               std::fwrite(image.data(), 1, image.size(), pFile) == image.size() && std::fflush(pFile) == 0;
    std::fclose(pFile);
    if (!bOk)
        GetObjectLog()->Write("%s: Failed to write the device installation policy back.", ZX_LOC);
    return bOk;
}

int LiftDeviceInstallPolicy(const std::wstring& strWindowsFolder)
{
    // Image mode has no Windows of its own whose policy could matter; the
    // host's policy file is never touched then.
    if (PlatIsImageMode() || VolumesAreImages() || strWindowsFolder.empty())
        return 0;
    return ReadDeviceInstallPolicyFile(PolicyPath(strWindowsFolder));
}
