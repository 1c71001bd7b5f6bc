// Helpers of the tests of our volume-file implementations (FAT, NTFS).
#pragma once

#include <string>

#include "platform/sysinfo.h"
#include "platform/volfiles.h"

namespace zxtest {

// A write of one byte through a handle the volume opened for reading: false
// with the error the write set (or the open's, where the file did not open).
inline bool WriteThroughReadHandle(IPlatVolFiles& vol, const std::wstring& strPath)
{
    PlatVolFile h = vol.OpenRead(strPath);
    DWORD nDone = 0;
    const bool bWritten = h && vol.WriteAt(h, 0, "x", 1, &nDone);
    const DWORD dwError = PlatGetLastError();
    if (h)
        vol.Close(h);
    PlatSetLastError(dwError);
    return bWritten;
}

}  // namespace zxtest
