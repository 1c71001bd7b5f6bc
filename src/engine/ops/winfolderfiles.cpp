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

// New bytes of a file that exists are written whole beside it under this
// name and then take its name: a cut leaves the file as it was or as it is
// meant to be, never a half-written one under its own name.
std::wstring WinFolderBeside(const std::wstring& strPath)
{
    return strPath + L".zxnew";
}

// The path that holds a file's bytes on the volume: the file itself, or,
// when it is missing, the whole file beside it that a cut left before it
// took the name (a file is written beside only one that exists, and that
// one goes only after the new bytes are whole). Empty when neither is there.
std::wstring WinFolderHeldAt(const std::wstring& strPath)
{
    if (WinFolderSeamExists(strPath))
        return strPath;
    const std::wstring strBeside = WinFolderBeside(strPath);
    return WinFolderSeamExists(strBeside) ? strBeside : std::wstring();
}

// Finishes what a cut left of a replacement before the file is changed
// again: the whole file beside takes the missing name; beside a file that
// is there, it is what is left of a write that never took effect, and goes.
bool WinFolderSettle(const std::wstring& strPath)
{
    const std::wstring strBeside = WinFolderBeside(strPath);
    if (!WinFolderSeamExists(strBeside))
        return true;
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    return WinFolderSeamExists(strPath) ? pFiles->DeleteFile(strBeside) : pFiles->RenameFile(strBeside, strPath);
}

// The file made to hold exactly the bytes on the volume.
bool WinFolderReplaceOnVolume(const std::wstring& strPath, const std::vector<uint8_t>& bytes)
{
    if (!WinFolderSettle(strPath))
        return false;
    // A new file is written in place: nothing names it yet, and a cut leaves
    // a file its reader refuses or that nobody looks for.
    if (!WinFolderSeamExists(strPath))
        return WriteSeamFile(strPath, bytes);
    const std::wstring strBeside = WinFolderBeside(strPath);
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    if (WriteSeamFile(strBeside, bytes) && pFiles->RenameOver(strBeside, strPath))
        return true;
    if (WinFolderSeamExists(strPath) && WinFolderSeamExists(strBeside))
        pFiles->DeleteFile(strBeside);
    return false;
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
        bExists = !WinFolderHeldAt(strPath).empty();
        return true;
    });
    return bExists;
}

bool WinFolderReadFile(const std::wstring& strPath, std::vector<uint8_t>* pBytes, uint64_t nLimit)
{
    if (!WinFolderOnImages())
        return WinFolderHostRead(strPath, pBytes, nLimit);
    return OnWinFolderVolume([&] {
        const std::wstring strHeld = WinFolderHeldAt(strPath);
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
    return OnWinFolderVolume([&] { return WinFolderReplaceOnVolume(strPath, bytes); });
}

bool WinFolderAppendFile(const std::wstring& strPath, const std::vector<uint8_t>& bytes)
{
    if (!WinFolderOnImages())
        return WinFolderHostWrite(strPath, bytes, "ab");
    return OnWinFolderVolume([&] {
        std::vector<uint8_t> all;
        const std::wstring strHeld = WinFolderHeldAt(strPath);
        if (!strHeld.empty() && !ReadSeamFile(strHeld, &all, 64u << 20))
            return false;
        all.insert(all.end(), bytes.begin(), bytes.end());
        return WinFolderReplaceOnVolume(strPath, all);
    });
}

bool WinFolderDeleteFile(const std::wstring& strPath)
{
    if (!WinFolderOnImages())
        return PlatDeleteFile(strPath) != 0;
    // The file beside goes first: left alone it would stand for the file.
    return OnWinFolderVolume([&] {
        IPlatVolFiles* pFiles = PlatGetVolFiles();
        const std::wstring strBeside = WinFolderBeside(strPath);
        const bool bBeside = WinFolderSeamExists(strBeside);
        if (bBeside && !pFiles->DeleteFile(strBeside))
            return false;
        if (!WinFolderSeamExists(strPath))
            return bBeside;
        return pFiles->DeleteFile(strPath);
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
