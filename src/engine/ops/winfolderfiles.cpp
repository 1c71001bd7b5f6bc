#include "engine/ops/winfolderfiles.h"

#include <cstdio>
#include <functional>

#include "boot/hostedit.h"
#include "engine/exec/partfiles.h"
#include "platform/image/imagesystem.h"
#include "platform/ntspace.h"
#include "platform/plainfile.h"
#include "platform/volfiles.h"

namespace {

// The step on the Windows volume's files; false when they could not be
// reached, the step failed or what it wrote did not reach the volume.
bool OnWinFolderVolume(const std::function<bool()>& step)
{
    return RunOnRunningWindowsFiles(RunningWindowsVolume::Windows, [&](const std::wstring&) { return step(); }) ==
           PartFilesResult::Done;
}

bool WinFolderHostRead(const std::wstring& strPath, std::vector<uint8_t>* pBytes, uint64_t nLimit)
{
    FILE* f = PlatFileOpen(strPath, "rb");
    if (!f)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[8192];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0 && bytes.size() <= nLimit)
        bytes.insert(bytes.end(), buf, buf + n);
    const bool bOk = std::ferror(f) == 0 && bytes.size() <= nLimit;
    std::fclose(f);
    if (bOk)
        pBytes->swap(bytes);
    return bOk;
}

bool WinFolderHostWrite(const std::wstring& strPath, const std::vector<uint8_t>& bytes, const char* pszMode)
{
    FILE* f = PlatFileOpen(strPath, pszMode);
    if (!f)
        return false;
    const bool bOk = (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size()) &&
                     std::fflush(f) == 0;
    const bool bClosed = std::fclose(f) == 0;
    return bOk && bClosed;
}

bool WinFolderSeamExists(const std::wstring& strPath)
{
    DWORD dwAttributes = 0;
    return PlatGetVolFiles()->GetAttributes(strPath, &dwAttributes) && !(dwAttributes & PLAT_ATTR_DIRECTORY);
}

}  // namespace

bool WinFolderOnImages()
{
    ImageSystemOption option;
    return PlatGetImageSystem(&option);
}

std::wstring WinFolderPath(const wchar_t* pszBelow)
{
    std::wstring strFolder;
    if (!PlatGetNtSpace()->GetWindowsFolder(&strFolder) || strFolder.empty())
        return std::wstring();
    if (strFolder.back() == L'\\' || strFolder.back() == L'/')
        strFolder.pop_back();
    std::wstring strPath = strFolder + L"\\" + pszBelow;
#ifndef _WIN32
    // A host folder's path: its parts are separated by '/'.
    if (!WinFolderOnImages())
        for (wchar_t& ch : strPath)
            if (ch == L'\\')
                ch = L'/';
#endif
    return strPath;
}

bool WinFolderFileExists(const std::wstring& strPath)
{
    if (!WinFolderOnImages())
        return PlatPathExists(strPath) != 0;
    bool bExists = false;
    OnWinFolderVolume([&] {
        bExists = !SeamFileHeldAt(strPath).empty();
        return true;
    });
    return bExists;
}

WinFolderFileState WinFolderFileStateOf(const std::wstring& strPath)
{
    if (!WinFolderOnImages())
        return PlatPathExists(strPath) ? WinFolderFileState::Present : WinFolderFileState::Missing;
    bool bExists = false;
    if (!OnWinFolderVolume([&] {
            bExists = !SeamFileHeldAt(strPath).empty();
            return true;
        }))
        return WinFolderFileState::CannotTell;
    return bExists ? WinFolderFileState::Present : WinFolderFileState::Missing;
}

bool WinFolderReadFile(const std::wstring& strPath, std::vector<uint8_t>* pBytes, uint64_t nLimit)
{
    if (!WinFolderOnImages())
        return WinFolderHostRead(strPath, pBytes, nLimit);
    return OnWinFolderVolume([&] {
        const std::wstring strHeld = SeamFileHeldAt(strPath);
        return !strHeld.empty() && ReadSeamFile(strHeld, pBytes, nLimit);
    });
}

bool WinFolderWriteFile(const std::wstring& strPath, const std::vector<uint8_t>& bytes)
{
    if (!WinFolderOnImages()) {
        if (PlatPathExists(strPath))
            return PlatReplaceFileContent(strPath, std::string(bytes.begin(), bytes.end())) != 0;
        return WinFolderHostWrite(strPath, bytes, "wb");
    }
    return OnWinFolderVolume([&] { return ReplaceSeamFile(strPath, bytes); });
}

bool WinFolderAppendFile(const std::wstring& strPath, const std::vector<uint8_t>& bytes)
{
    if (!WinFolderOnImages())
        return WinFolderHostWrite(strPath, bytes, "ab");
    return OnWinFolderVolume([&] {
        std::vector<uint8_t> all;
        const std::wstring strHeld = SeamFileHeldAt(strPath);
        if (!strHeld.empty() && !ReadSeamFile(strHeld, &all, 64u << 20))
            return false;
        all.insert(all.end(), bytes.begin(), bytes.end());
        return ReplaceSeamFile(strPath, all);
    });
}

bool WinFolderDeleteFile(const std::wstring& strPath)
{
    if (!WinFolderOnImages())
        return PlatDeleteFile(strPath) != 0;
    // What a cut left is settled first: a whole file beside the missing
    // name is the file, and goes with it.
    return OnWinFolderVolume([&] {
        if (!SettleSeamFile(strPath))
            return false;
        return !WinFolderSeamExists(strPath) || PlatGetVolFiles()->DeleteFile(strPath);
    });
}

bool WinFolderMoveFile(const std::wstring& strFrom, const std::wstring& strTo)
{
    if (!WinFolderOnImages())
        return PlatMoveFile(strFrom, strTo) != 0;
    return OnWinFolderVolume([&] {
        std::vector<uint8_t> bytes;
        if (WinFolderSeamExists(strTo) || !ReadSeamFile(strFrom, &bytes, 64u << 20) || !WriteSeamFile(strTo, bytes))
            return false;
        return PlatGetVolFiles()->DeleteFile(strFrom);
    });
}

bool WinFolderSettleFile(const std::wstring& strPath)
{
    if (!WinFolderOnImages())
        return PlatRemoveStrayReplacements(strPath) != 0;
    return OnWinFolderVolume([&] { return SettleSeamFile(strPath); });
}
