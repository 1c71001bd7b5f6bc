/*
 * Does the disk side of a speed test and the exports of its results. A test goes through it in
 * order: WriteSpeedTestFile makes the file and reports its names through a callback, RunSpeedTool
 * measures once per call, RemoveSpeedTestFile clears up, and RunSpeedPostTestCheck may then hand
 * the partition to the main window. The functions keep no state between calls except a reserve set
 * for tests, so the caller has to hold the file and folder names for the clean-up. The rest turns
 * a report or a window into bytes, saves those bytes, or puts the report on the clipboard.
 */
#include "ui/speed/speedwork.h"

#include <winioctl.h>
#include <commdlg.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include <random>
#include <vector>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "platform/device.h"
#include "ondisk/pngfile.h"
#include "platform/sysinfo.h"
#include "uimodel/maincmds.h"
#include "uimodel/speedtest.h"

namespace {

constexpr DWORD kSpeedCleanupWaitMs = 10000;
constexpr DWORD kSpeedFvelocked = 0x80310000u;
// 0 means the usual reserve applies. Atomic, so it can be set on one thread while a test reads it
// on another.
std::atomic<uint64_t> g_nSpeedTestReserve{0};

std::wstring SpeedWorkText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

// Falls back to the global manager when the caller has none. The result is null when there is no
// manager, no disk list or no disk with that index.
IDisk* SpeedDiskOf(IManager* pMgr, int nDisk)
{
    if (!pMgr)
        pMgr = GetManager();
    IDiskMgr* pDisks = pMgr ? pMgr->GetFirst() : nullptr;
    if (!pDisks)
        return nullptr;
    for (IDisk* p = pDisks->GetFirstDisk(); p; p = pDisks->GetNextDisk())
        if (p->GetDiskIndex() == nDisk)
            return p;
    return nullptr;
}

} // namespace

std::wstring SpeedToolPath(const wchar_t* pszName)
{
    return PlatGetModuleFolderW() + L"\\" + pszName;
}

void SetSpeedReserveForTests(uint64_t nBytes)
{
    g_nSpeedTestReserve = nBytes;
}

// Names reach job.named only after the folder, and later the file, has been created here, so the
// caller is never told to clean up something that existed before. Nothing is deleted on failure or
// stop: the caller passes the names it was given to RemoveSpeedTestFile.
bool WriteSpeedTestFile(const SpeedFileJob& job, int& nRefusal)
{
    // A false return with 0 left here covers both a stop and a failure that is only logged; the
    // return value alone does not tell them apart.
    nRefusal = 0;
    ULARGE_INTEGER free = {}, total = {};
    if (!::GetDiskFreeSpaceExW(job.strRoot.c_str(), &free, &total, nullptr)) {
        nRefusal = ::GetLastError() == kSpeedFvelocked ? 5142 : 5143;
        return false;
    }
    // The free space as the usual reserve sees it when only the tests'
    // reserve is to be kept.
    if (const uint64_t nReserve = g_nSpeedTestReserve)
        free.QuadPart = free.QuadPart > nReserve
                            ? free.QuadPart - nReserve + uim::SpeedReserveBytes(total.QuadPart)
                            : 0;
    // The file leaves a reserve, so the test never fills a volume the system needs.
    uint64_t nSize = job.nSizeMiB;
    // Both ways of choosing a size end in 0 when the file would not fit, so one test below refuses
    // for both.
    if (nSize == 0)
        nSize = static_cast<uint64_t>(uim::SimpleSpeedFileMiB(free.QuadPart, total.QuadPart));
    else if (!uim::SpeedFileFits(nSize, free.QuadPart, total.QuadPart))
        nSize = 0;
    if (nSize == 0) {
        nRefusal = 5132;
        return false;
    }
    // A fresh folder of our own: an existing one (or a link in its place) is
    // never written into.
    const uint32_t nTick = ::GetTickCount();
    const std::wstring strFolder = uim::SpeedTestFolder(job.strRoot, nTick);
    const std::wstring strFile = uim::SpeedTestFile(strFolder, nTick);
    if (!::CreateDirectoryW(strFolder.c_str(), nullptr)) {
        GetObjectLog()->Write("%s: create test file failed!", ZX_LOC);
        return false;
    }
    // The file name is still empty here. If the work ends before the file exists,
    // RemoveSpeedTestFile skips its tool and just removes the folder.
    if (job.named)
        job.named(strFolder, std::wstring(), nSize);
    // Creating the folder is not taken as proof: a reparse point under that name would lead the
    // file to some other place, so its attributes are read again before anything is written.
    const DWORD dwAttr = ::GetFileAttributesW(strFolder.c_str());
    if (dwAttr == INVALID_FILE_ATTRIBUTES || (dwAttr & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GetObjectLog()->Write("%s: create test file failed!", ZX_LOC);
        return false;
    }
    // CREATE_NEW fails on an existing file rather than overwriting it. Unbuffered writes need a
    // sector-aligned buffer and length, which the page-aligned VirtualAlloc block of 1 MiB gives;
    // a smaller or oddly sized block could make WriteFile fail.
    HANDLE hFile = ::CreateFileW(strFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: create test file failed!", ZX_LOC);
        return false;
    }
    if (job.named)
        job.named(strFolder, strFile, nSize);
    // Real, incompressible clusters: compression off (ignored where there is none).
    USHORT nFormat = COMPRESSION_FORMAT_NONE;
    DWORD dwRet = 0;
    ::DeviceIoControl(hFile, FSCTL_SET_COMPRESSION, &nFormat, sizeof(nFormat), nullptr, 0, &dwRet, nullptr);
    constexpr DWORD kBlock = 1024 * 1024;
    auto* pBuf = static_cast<uint8_t*>(::VirtualAlloc(nullptr, kBlock, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!pBuf) {
        GetObjectLog()->Write("%s: VirtualAlloc failed!", ZX_LOC);
        ::CloseHandle(hFile);
        return false;
    }
    // One random block is filled once and written repeatedly, so the generator does not slow down
    // the writing.
    std::mt19937 fill(std::random_device{}());
    for (DWORD i = 0; i < kBlock / 4; ++i)
        reinterpret_cast<uint32_t*>(pBuf)[i] = fill();
    LARGE_INTEGER size;
    size.QuadPart = static_cast<int64_t>(nSize) * kBlock;
    // The full length is set first, so a lack of space shows before the long write. For 128 MiB
    // that is 128 * 1048576 = 134217728 bytes. The pointer then has to go back to 0, or the blocks
    // would be appended after that end.
    bool bOk = ::SetFilePointerEx(hFile, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(hFile);
    size.QuadPart = 0;
    bOk = bOk && ::SetFilePointerEx(hFile, size, nullptr, FILE_BEGIN);
    // A job without a running callback counts as never stopped.
    const bool bRunning = !job.running || job.running();
    bool bStopped = !bRunning;
    // The stop is looked at after each 1 MiB block, so it takes effect within one write. A stop
    // seen after the last block still makes the result false, though the file is complete.
    for (uint64_t i = 0; bOk && !bStopped && i < nSize; ++i) {
        DWORD dwDone = 0;
        bOk = ::WriteFile(hFile, pBuf, kBlock, &dwDone, nullptr) && dwDone == kBlock;
        bStopped = job.running && !job.running();
    }
    ::VirtualFree(pBuf, 0, MEM_RELEASE);
    ::CloseHandle(hFile);
    if (!bOk)
        GetObjectLog()->Write("%s: create test file failed!", ZX_LOC);
    return bOk && !bStopped;
}

int32_t RunSpeedTool(const std::wstring& strCommand, HANDLE hStop, int nSeconds)
{
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets a copy of its own.
    std::wstring strLine = strCommand;
    const std::wstring strTool = SpeedToolPath(L"DST.exe");
    if (!::CreateProcessW(strTool.c_str(), strLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &si, &pi)) {
        GetObjectLog()->Write("%s: Create Test Process failed!", ZX_LOC);
        return 0;
    }
    ::CloseHandle(pi.hThread);
    // Ended by a stop or when it outlives its duration by far.
    const HANDLE waits[2] = {pi.hProcess, hStop};
    // The process comes first in the array: if it has ended and the stop is set too, the lowest
    // index wins and its exit code is still used. Without a stop handle only the process is waited
    // for.
    const DWORD dw = ::WaitForMultipleObjects(hStop ? 2 : 1, waits, FALSE, uim::SpeedToolWaitMs(nSeconds));
    DWORD dwExit = 0;
    // Termination is asynchronous, so up to 5 seconds are given for the process to be gone; until
    // then it may still hold the test file open and block its removal.
    if (dw != WAIT_OBJECT_0) {
        ::TerminateProcess(pi.hProcess, 0);
        ::WaitForSingleObject(pi.hProcess, 5000);
    } else if (!::GetExitCodeProcess(pi.hProcess, &dwExit) || dwExit == 0xC0000409u) {
        dwExit = 0;
    }
    ::CloseHandle(pi.hProcess);
    if (dw != WAIT_OBJECT_0)
        return 0;
    // Only logged here; the code is returned unchanged, so the caller must tell it from a
    // measurement.
    if (static_cast<int32_t>(dwExit) == uim::kSpeedToolArgRefused)
        GetObjectLog()->Write("%s: arg failed!", ZX_LOC);
    return static_cast<int32_t>(dwExit);
}

// The file goes before the folder because RemoveDirectoryW takes only an empty folder; anything
// else found in it therefore keeps the folder in place. An empty folder name means nothing was
// created.
void RemoveSpeedTestFile(const std::wstring& strFile, const std::wstring& strFolder)
{
    if (strFolder.empty())
        return;
    if (!strFile.empty()) {
        // The tool gets at most kSpeedCleanupWaitMs, 10 seconds, and is not ended after that. The
        // direct deletion below runs in either case, also when the tool could not start.
        const std::wstring strTool = SpeedToolPath(L"DTF.exe");
        std::wstring strLine = uim::SpeedCleanupCommand(strTool, ::GetCurrentProcessId(), -1, strFile, strFolder);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi = {};
        if (::CreateProcessW(strTool.c_str(), strLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &si, &pi)) {
            ::WaitForSingleObject(pi.hProcess, kSpeedCleanupWaitMs);
            ::CloseHandle(pi.hThread);
            ::CloseHandle(pi.hProcess);
        } else {
            GetObjectLog()->Write("%s: delete test file failed!", ZX_LOC);
        }
        // Whatever the tool left of our own file goes too.
        ::DeleteFileW(strFile.c_str());
    }
    ::RemoveDirectoryW(strFolder.c_str());
}

// Every doubt before the scan gives FreeRun_Unknown, not a claim that the free space is
// fragmented. entry.strName must begin with the drive letter.
uim::FreeRunVerdict SpeedFreeRun(IManager* pManager, const uim::SpeedDriveEntry& entry, uint64_t nSizeMiB)
{
    // Only a volume the defragmenter takes is asked about; in image mode the
    // letter's volume is not the image's file system, so its bitmap tells
    // nothing.
    if (!FsDefragments(entry.nFileSystem) || PlatIsImageMode())
        return uim::FreeRun_Unknown;
    IDisk* pDisk = SpeedDiskOf(pManager, entry.nDisk);
    if (!pDisk)
        return uim::FreeRun_Unknown;
    // One sector is read; the buffer is larger than that to hold big sectors as well.
    std::vector<uint8_t> boot(16384);
    if (!pDisk->ReadSector(boot.data(), entry.nStart, 1))
        return uim::FreeRun_Unknown;
    // The boot sector's bytes per sector and its raw sectors-per-cluster byte.
    const uint32_t nBps = static_cast<uint32_t>(boot[11]) | static_cast<uint32_t>(boot[12]) << 8;
    const uint64_t nNeeded = uim::ClustersForMiB(nSizeMiB, nBps, uim::SectorsPerClusterOfByte(boot[13]));
    if (nNeeded == 0)
        return uim::FreeRun_Unknown;
    // Index 4 is the question mark, so "E:\" gives \\.\E: without a trailing backslash. That opens
    // the volume itself; with the backslash it would name the root folder.
    wchar_t szVolume[8] = L"\\\\.\\?:";
    szVolume[4] = entry.strName[0];
    HANDLE h = ::CreateFileW(szVolume, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return uim::FreeRun_Unknown;
    uim::CFreeRunScan scan(nNeeded);
    // A 16-byte header and 65536 bytes of bitmap, so one call covers up to 524288 clusters.
    std::vector<uint8_t> out(65552);
    STARTING_LCN_INPUT_BUFFER in = {};
    for (;;) {
        DWORD dwRet = 0;
        const BOOL bOk = ::DeviceIoControl(h, FSCTL_GET_VOLUME_BITMAP, &in, sizeof(in), out.data(),
                                           static_cast<DWORD>(out.size()), &dwRet, nullptr);
        const DWORD dwErr = bOk ? ERROR_SUCCESS : ::GetLastError();
        // ERROR_MORE_DATA is a good answer that did not fit the buffer, so it continues the scan.
        if (!bOk && dwErr != ERROR_MORE_DATA) {
            scan.Fail();
            break;
        }
        const auto* pMap = reinterpret_cast<const VOLUME_BITMAP_BUFFER*>(out.data());
        const uint64_t nHeader = offsetof(VOLUME_BITMAP_BUFFER, Buffer);
        const uint64_t nBytes = dwRet > nHeader ? dwRet - nHeader : 0;
        // BitmapSize counts the clusters from the returned start to the volume's end, not just
        // those in the buffer, hence the smaller of the two below. With 1000000 clusters the first
        // call feeds 524288 and the second the remaining 475712.
        const uint64_t nLeft = static_cast<uint64_t>(pMap->BitmapSize.QuadPart);
        const uint64_t nBits = std::min<uint64_t>(nLeft, nBytes * 8);
        // No progress while more is announced would repeat the same request forever, so it counts
        // as a failure.
        if (nBits == 0) {
            if (dwErr == ERROR_MORE_DATA)
                scan.Fail();
            break;
        }
        scan.Feed(pMap->Buffer, nBits);
        // Stops early once a long enough run is found; the rest of the bitmap cannot change that.
        if (dwErr != ERROR_MORE_DATA || scan.Found())
            break;
        in.StartingLcn.QuadPart = pMap->StartingLcn.QuadPart + static_cast<int64_t>(nBits);
    }
    ::CloseHandle(h);
    return scan.Finish();
}

// Asks at most two questions, alignment first. Accepting one posts its command and returns at
// once, so the defragment question comes only if alignment was not asked about or was declined.
bool RunSpeedPostTestCheck(const SpeedCheckJob& job)
{
    const uim::SpeedDriveEntry& e = job.entry;
    ULARGE_INTEGER free = {};
    // A partition without a letter counts as unreadable, which also keeps SpeedFreeRun from being
    // called without a letter.
    const bool bRead = !e.strName.empty() && ::GetDiskFreeSpaceExW(e.strName.c_str(), &free, nullptr, nullptr);
    const bool bAligned = uim::IsSpeedTargetAligned(e.nStart, e.nBytesPerSector);
    const uim::FreeRunVerdict eRun = bRead ? SpeedFreeRun(job.pManager, e, job.nSizeMiB) : uim::FreeRun_Unknown;
    const uim::PostTestQuestions q = uim::DecidePostTest(bRead, bAligned, eRun);
    // A partition that went away is the caller's to answer (it refills its list).
    if (q.bAskGone || !job.hMain)
        return false;
    const std::wstring strCaption = SpeedWorkText(L"0144");
    // The main window selects the partition first, then runs its own command on it.
    auto handOver = [&](UINT nMsg, WPARAM wParam) {
        ::PostMessageW(job.hMain, uim::kMsgSelectInViews, static_cast<WPARAM>(e.nDisk),
                       static_cast<LPARAM>(e.nPosition));
        ::PostMessageW(job.hMain, nMsg, wParam, 0);
        return true;
    };
    if (q.bAskAlign &&
        ::MessageBoxW(job.hOwner, SpeedWorkText(L"5134").c_str(), strCaption.c_str(), MB_OKCANCEL) == IDOK)
        return handOver(32140, 0);
    if (q.bAskDefrag &&
        ::MessageBoxW(job.hOwner, SpeedWorkText(L"5133").c_str(), strCaption.c_str(), MB_OKCANCEL) == IDOK)
        return handOver(WM_COMMAND, uim::CmdDefrag);
    return false;
}

// Example: "A" (0x0041) becomes 41 00 after the two mark bytes.
std::vector<uint8_t> SpeedReportFileBytes(const std::wstring& strReport)
{
    // UTF-16 little-endian after its byte-order mark, whatever the host's order.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    bytes.reserve(2 + strReport.size() * 2);
    for (wchar_t c : strReport) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
    }
    return bytes;
}

// Returns an empty vector when the window has no area or a drawing object could not be made.
std::vector<uint8_t> SpeedWindowPicture(HWND hWnd)
{
    RECT rc;
    if (!::GetWindowRect(hWnd, &rc))
        return {};
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0)
        return {};
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // With 32 bits per pixel a row needs no padding, so the w * h pixels lie in one piece and can
    // be copied in a single step.
    bi.bmiHeader.biHeight = -h;   // rows from the top
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HDC hWndDc = ::GetWindowDC(hWnd);
    HDC hMem = ::CreateCompatibleDC(hWndDc);
    HBITMAP hBmp = ::CreateDIBSection(hWndDc, &bi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    std::vector<uint32_t> pixels;
    if (hMem && hBmp && pBits) {
        HGDIOBJ hOld = ::SelectObject(hMem, hBmp);
        ::BitBlt(hMem, 0, 0, w, h, hWndDc, 0, 0, SRCCOPY);
        ::GdiFlush();
        // Reading the bits directly is valid only after GdiFlush, since GDI may batch the copy.
        // The bitmap is then selected out again, because one still selected into a DC cannot be
        // deleted.
        const auto* p = static_cast<const uint32_t*>(pBits);
        pixels.assign(p, p + static_cast<size_t>(w) * static_cast<size_t>(h));
        ::SelectObject(hMem, hOld);
    }
    if (hBmp)
        ::DeleteObject(hBmp);
    if (hMem)
        ::DeleteDC(hMem);
    ::ReleaseDC(hWnd, hWndDc);
    return pixels.empty() ? std::vector<uint8_t>() : EncodePngRgb(w, h, pixels);
}

bool SaveSpeedExport(HWND hOwner, const wchar_t* pszExtension, const std::vector<uint8_t>& bytes)
{
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    const uim::SpeedReportTime t{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    std::wstring strName = uim::SpeedReportFileName(t);
    // The dialog writes the chosen path back into this buffer, so it is widened with zeros to the
    // full MAX_PATH announced in nMaxFile.
    strName.resize(MAX_PATH);
    // "*.txt" shown and matched; the two strings and the list's end.
    const std::wstring strPattern = std::wstring(L"*.") + pszExtension;
    // The zeros are added as characters; inside a plain string literal they would end the text
    // early. For txt the list is "*.txt", 0, "*.txt", 0, 0.
    std::wstring strFilter = strPattern + L'\0' + strPattern + L'\0';
    strFilter.push_back(L'\0');
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hOwner;
    ofn.lpstrFilter = strFilter.c_str();
    ofn.lpstrFile = strName.data();
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = pszExtension;
    // OFN_NOCHANGEDIR keeps browsing in the dialog from changing the process's current directory.
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!::GetSaveFileNameW(&ofn))
        return false;
    HANDLE h = ::CreateFileW(ofn.lpstrFile, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: create test file failed!", ZX_LOC);
        return false;
    }
    DWORD dwDone = 0;
    const bool bOk = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &dwDone, nullptr) &&
                     dwDone == bytes.size();
    ::CloseHandle(h);
    if (!bOk)
        GetObjectLog()->Write("%s: the export could not be written (%lu).", ZX_LOC, ::GetLastError());
    return bOk;
}

void CopySpeedReport(HWND hOwner, const std::wstring& strReport)
{
    if (!::OpenClipboard(hOwner))
        return;
    if (::EmptyClipboard()) {
        // As Unicode: the system offers the code page's text beside it.
        const size_t nBytes = (strReport.size() + 1) * sizeof(wchar_t);
        // The clipboard requires movable global memory. The size includes the terminating zero
        // that CF_UNICODETEXT needs: 10 characters take 22 bytes.
        if (HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE, nBytes)) {
            std::memcpy(::GlobalLock(h), strReport.c_str(), nBytes);
            ::GlobalUnlock(h);
            // On success the system owns the block and it must not be freed here; only a refused
            // block is still ours.
            if (!::SetClipboardData(CF_UNICODETEXT, h))
                ::GlobalFree(h);
        }
    }
    ::CloseClipboard();
}
