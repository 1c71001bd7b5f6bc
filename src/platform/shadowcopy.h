// Frozen views of a volume: a copy whose source volume cannot be locked
// (the running Windows keeps writing to it) reads the source from a view
// taken when the copy starts, so that later writes do not reach the copy.
//
// Two implementations stand behind this seam:
//  - Windows (real disks): a volume shadow copy of the volume (the volume
//    shadow copy service, non-persistent, released with the view); the view
//    is the shadow copy's device, opened for reading.
//  - Image mode (both builds): a stand-in that copies the partition's
//    sectors of the image disk into a file beside the image when the view is
//    taken; the view reads that file and the file goes with the view.
// Tests install a replacement (a view that cannot be taken, a view after
// which the source changes).
//
// A view reads like a volume: sector 0 is the volume's first sector, its
// length is the volume's, its sector size the disk's; it takes no writes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/diskioctl.h"

// The volume to freeze.
struct PlatShadowSource {
    uint32_t nDisk = 0;           // image mode: the image disk and the partition's sectors
    int64_t nStartSector = 0;
    int64_t nSectors = 0;
    std::wstring strVolumeName;   // Windows: the volume's "\\?\Volume{GUID}\" name
};

class IPlatShadowCopies {
public:
    virtual ~IPlatShadowCopies() = default;
    // Takes the view now and opens it for reading; INVALID_HANDLE_VALUE with
    // a Win32 error code in *pError when it cannot be taken.
    virtual HANDLE Open(const PlatShadowSource& source, DWORD* pError) = 0;
    // Closes a view Open gave and lets the snapshot behind it go.
    virtual void Close(HANDLE hView) = 0;
};

IPlatShadowCopies* PlatGetShadowCopies();
// Installs a replacement; null restores the real one. Returns the previous replacement.
IPlatShadowCopies* PlatSetShadowCopies(IPlatShadowCopies* pShadows);
