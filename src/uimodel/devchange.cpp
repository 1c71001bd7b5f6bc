#include "uimodel/devchange.h"

#include <cwctype>

#include "ondisk/lebytes.h"

namespace uim {

namespace {

// DEV_BROADCAST_VOLUME: size u32 @0, device type u32 @4, reserved u32 @8,
// unit mask u32 @12, flags u16 @16; 20 bytes with its padding, 18 used.
constexpr size_t kOffSize = 0;
constexpr size_t kOffType = 4;
constexpr size_t kOffUnitMask = 12;
constexpr size_t kOffFlags = 16;
constexpr size_t kVolumeHeaderBytes = 18;
constexpr int kVolumeLetters = 26;

} // namespace

VolumeEvent DecodeVolumeEvent(const void* pHeader, size_t cbAvailable)
{
    VolumeEvent ev;
    if (!pHeader || cbAvailable < kVolumeHeaderBytes)
        return ev;
    const uint8_t* p = static_cast<const uint8_t*>(pHeader);
    const uint32_t cbClaimed = GetLe32(p + kOffSize);
    if (cbClaimed < kVolumeHeaderBytes || cbClaimed > cbAvailable || GetLe32(p + kOffType) != kDbtDevtypVolume)
        return ev;
    ev.bVolume = true;
    ev.nUnitMask = GetLe32(p + kOffUnitMask);
    ev.nFlags = GetLe16(p + kOffFlags);
    for (int i = 0; i < kVolumeLetters; ++i) {
        if (ev.nUnitMask & (1u << i)) {
            ev.chLetter = static_cast<wchar_t>(L'A' + i);
            break;
        }
    }
    return ev;
}

bool DeviceEventCounts(uint32_t nEvent, const VolumeEvent& ev, const std::function<uint32_t(wchar_t)>& pfnDriveType)
{
    if (nEvent != kDbtDeviceArrival && nEvent != kDbtDeviceRemoveComplete)
        return false;
    // Network volumes carry the net flag without the media flag.
    if (!ev.bVolume || (ev.nFlags != 0 && !(ev.nFlags & kDbtfMedia)) || !ev.chLetter)
        return false;
    const uint32_t nType = pfnDriveType ? pfnDriveType(ev.chLetter) : 0;
    if (nType == kDriveRemovable || nType == kDriveFixed)
        return true;
    return nEvent == kDbtDeviceRemoveComplete && nType == kDriveNoRootDir;
}

int ScanUntilSettled(const std::atomic<uint32_t>& nCounter, const std::function<void()>& pfnScan)
{
    int nScans = 0;
    uint32_t nSeen;
    do {
        nSeen = nCounter.load();
        pfnScan();
        ++nScans;
    } while (nCounter.load() != nSeen);
    return nScans;
}

bool IsWatchedToolName(const std::wstring& strExe, const wchar_t* pszTool)
{
    const std::wstring strTool = pszTool ? pszTool : L"";
    // Windows' names are alike in any case: its own unlock program runs as
    // "BdeUnlock.exe".
    if (strTool.empty() || strExe.size() != strTool.size())
        return false;
    for (size_t i = 0; i < strExe.size(); ++i)
        if (std::towlower(strExe[i]) != std::towlower(strTool[i]))
            return false;
    return true;
}

bool CToolWatch::Poll(const std::vector<std::wstring>& vecRunning, bool bListed)
{
    bool bRunning = false;
    if (bListed)
        for (const std::wstring& str : vecRunning)
            bRunning = bRunning || IsWatchedToolName(str, m_pszTool);
    const bool bEnded = m_bSeen && !bRunning;
    m_bSeen = bRunning;
    return bEnded;
}

} // namespace uim
