// Device events that ask for a rescan of the disks: the volume header of a
// device-change message decoded from its bytes, the rule that decides whether
// an event counts, and the rescan loop that scans until the event counter
// stands still.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace uim {

constexpr uint32_t kDbtDeviceArrival = 0x8000;
constexpr uint32_t kDbtDeviceRemoveComplete = 0x8004;
constexpr uint32_t kDbtDevtypVolume = 2;
constexpr uint16_t kDbtfMedia = 0x0001;

// Drive types as the system reports them for a root path.
constexpr uint32_t kDriveNoRootDir = 1;
constexpr uint32_t kDriveRemovable = 2;
constexpr uint32_t kDriveFixed = 3;

// A device-change header read as a volume header.
struct VolumeEvent {
    bool bVolume = false;   // the header is a volume header of full size
    uint32_t nUnitMask = 0;
    uint16_t nFlags = 0;
    wchar_t chLetter = 0;   // the letter of the lowest unit bit (A..Z); 0 when none
};

// Decodes the header bytes (size, device type, reserved, unit mask, flags;
// little-endian). A header shorter than it claims, or than a volume header,
// is no volume header.
VolumeEvent DecodeVolumeEvent(const void* pHeader, size_t cbAvailable);

// Whether a device-change event counts as a reason to rescan. pfnDriveType
// answers the drive type of a letter's root.
bool DeviceEventCounts(uint32_t nEvent, const VolumeEvent& ev, const std::function<uint32_t(wchar_t)>& pfnDriveType);

// Scans until no event came in during the last scan: pfnScan runs at least
// once, and again while the counter moved during it. Returns the scans made.
int ScanUntilSettled(const std::atomic<uint32_t>& nCounter, const std::function<void()>& pfnScan);

// Whether an executable name is the watched tool's, without regard to case.
bool IsWatchedToolName(const std::wstring& strExe, const wchar_t* pszTool);

// A tool that changes what volumes show without a device event (the
// BitLocker unlock and notification programs): fed the running executables
// at each poll, it says when the tool has just ended. A poll without a
// process list ends a tool that was seen.
class CToolWatch {
public:
    explicit CToolWatch(const wchar_t* pszTool) : m_pszTool(pszTool) {}
    bool Poll(const std::vector<std::wstring>& vecRunning, bool bListed);

private:
    const wchar_t* m_pszTool;
    bool m_bSeen = false;
};

} // namespace uim
