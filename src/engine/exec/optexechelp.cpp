// Small services the executors share: flushing a volume by its letter and
// writing one text line.
#include <cstdio>

#include "engine/report/logfile.h"
#include "engine/apply/optexec.h"
#include "platform/device.h"

bool FlushPartition(wchar_t chLetter)
{
    // Only a drive letter names a volume here; anything else would make
    // another device path of "\\.\?:".
    if (chLetter >= L'a' && chLetter <= L'z')
        chLetter = static_cast<wchar_t>(chLetter - L'a' + L'A');
    if (chLetter < L'A' || chLetter > L'Z')
        return false;
    wchar_t szPath[8] = L"\\\\.\\0:";
    szPath[4] = chLetter;
    HANDLE h = PlatCreateFile(szPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Failed to CreateFile in FlushPartition(TCHAR DriveLetter).", ZX_LOC);
        return false;
    }
    DWORD dwReturned = 0;
    PlatDeviceIoControl(h, FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0, &dwReturned);
    // A flush that fails leaves the volume's data unwritten: the caller must know.
    const BOOL bFlushed = PlatFlushFileBuffers(h);
    if (!bFlushed)
        GetObjectLog()->Write("%s: Failed to FlushFileBuffers in FlushPartition(TCHAR DriveLetter).", ZX_LOC);
    PlatCloseHandle(h);
    return bFlushed != 0;
}

bool WriteLine(HANDLE hFile, const char* pszText, DWORD nBytes)
{
    if (nBytes == 0)
        return true;
    DWORD dwWritten = 0;
    if (!pszText || !PlatWriteFile(hFile, pszText, nBytes, &dwWritten) || dwWritten == 0) {
        GetObjectLog()->Write("%s: Failed to WriteFile in WriteLine for CHAR.", ZX_LOC);
        return false;
    }
    if (nBytes >= 2 && pszText[nBytes - 2] == '\r' && pszText[nBytes - 1] == '\n')
        return true;
    return PlatWriteFile(hFile, "\r\n", 2, &dwWritten) != 0;
}
