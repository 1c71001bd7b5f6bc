#include "engine/winsvc/winchk.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/report/logfile.h"
#include "platform/clock.h"
#include "engine/winsvc/vol.h"

namespace {

constexpr DWORD kStartPause = 1000;
constexpr DWORD kMappingRetryPause = 500;
constexpr int kMappingTries = 13;

std::atomic<ICheckToolChannel*> g_pReplacement{nullptr};
// The tool being followed: StopCheck acts only while one runs.
std::mutex g_toolMutex;
bool g_bToolRunning = false;
uint8_t g_arrRecord[winchkrec::kSize];

uint32_t ReadU32(const uint8_t* p, size_t nOffset)
{
    uint32_t n;
    std::memcpy(&n, p + nOffset, 4);
    return n;
}

void SetToolRunning(bool b)
{
    std::lock_guard<std::mutex> lock(g_toolMutex);
    g_bToolRunning = b;
}

} // namespace

ICheckToolChannel* GetCheckToolChannel()
{
    static ICheckToolChannel* s_pNative = CreateNativeCheckToolChannel();
    ICheckToolChannel* p = g_pReplacement.load();
    return p ? p : s_pNative;
}

ICheckToolChannel* SetCheckToolChannel(ICheckToolChannel* pChannel)
{
    return g_pReplacement.exchange(pChannel);
}

CWinchk::CWinchk(int32_t nDisk, uint64_t nStartSector, int32_t nFileSystem, int32_t bRepair)
    : m_nDisk(nDisk), m_nStartSector(nStartSector), m_nFileSystem(nFileSystem), m_bRepair(bRepair)
{
    SetToolRunning(false);
}

int CWinchk::StartCheck(CheckDiskCallback pfnCallback, void* pData)
{
    const std::vector<std::wstring> vecArgs = {std::to_wstring(m_nDisk), std::to_wstring(m_nStartSector),
                                               std::to_wstring(m_nFileSystem), m_bRepair ? L"1" : L"0"};
    wchar_t szGuid[256];
    if (!GetObjectVol()->GetVolumeGuid(szGuid, 256, static_cast<uint32_t>(m_nDisk),
                                       static_cast<int64_t>(m_nStartSector))) {
        GetObjectLog()->Write("%s: Failed to get volume GUID in CWinchk::StartCheck.", ZX_LOC);
        std::memset(g_arrRecord, 0, sizeof(g_arrRecord));
        g_arrRecord[winchkrec::kStop] = 1;
        if (pfnCallback)
            pfnCallback(g_arrRecord, pData);
        return 0;
    }
    ICheckToolChannel* pChannel = GetCheckToolChannel();
    if (!pChannel) {
        GetObjectLog()->Write("%s: CreateProcess failed", ZX_LOC);
        return 0;
    }
    const int bStarted = pChannel->StartTool(vecArgs);
    PlatSleep(kStartPause);
    if (!bStarted) {
        GetObjectLog()->Write("%s: CreateProcess failed", ZX_LOC);
        pChannel->CloseAll();
        return 0;
    }
    SetToolRunning(true);
    auto fail = [&](const char* pszLine) {
        GetObjectLog()->Write(pszLine, ZX_LOC);
        pChannel->TerminateTool();
        SetToolRunning(false);
        pChannel->CloseAll();
        return 0;
    };
    int nTry = 0;
    while (!pChannel->OpenMapping()) {
        if (++nTry >= kMappingTries)
            return fail("%s: Failed to OpenFileMapping.");
        PlatSleep(kMappingRetryPause);
    }
    if (!pChannel->OpenEvents())
        return fail("%s: Failed to OpenEvent.");
    if (!pChannel->MapView())
        return fail("%s: Failed to MapViewOfFile.");

    for (;;) {
        if (!pChannel->WaitRecord())
            break;
        pChannel->ReadRecord(g_arrRecord);
        if (pfnCallback && !pfnCallback(g_arrRecord, pData)) {
            // The caller stops following: the tool, left waiting for its
            // record to be taken, is ended rather than left behind.
            pChannel->TerminateTool();
            break;
        }
        pChannel->Acknowledge();
        if (ReadU32(g_arrRecord, winchkrec::kStop) != 0 || ReadU32(g_arrRecord, winchkrec::kState) == winchkrec::kStateDone)
            break;
    }
    SetToolRunning(false);
    pChannel->CloseAll();
    return 1;
}

void CWinchk::StopCheck()
{
    std::lock_guard<std::mutex> lock(g_toolMutex);
    if (!g_bToolRunning)
        return;
    if (ICheckToolChannel* pChannel = GetCheckToolChannel())
        pChannel->TerminateTool();
}
