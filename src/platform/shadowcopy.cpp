/*
 * Hands out the provider of frozen volume views, which takes each view from the disk image or from
 * the system depending on the mode, unless a replacement is installed.
 */
#include "platform/shadowcopy.h"

#include <atomic>

#include "platform/device.h"
#include "platform/image/imagestate.h"

// The system's own shadow copies (real disks only); one per build.
HANDLE PlatSystemShadowOpen(const PlatShadowSource& source, DWORD* pError);
void PlatSystemShadowClose(HANDLE hView);

namespace {

class CPlatShadowCopies final : public IPlatShadowCopies {
public:
    HANDLE Open(const PlatShadowSource& source, DWORD* pError) override
    {
        DWORD dwDummy = 0;
        DWORD* pErr = pError ? pError : &dwDummy;
        *pErr = ERROR_SUCCESS;
        if (!ImageModeActive())
            return PlatSystemShadowOpen(source, pErr);
        HANDLE h = ImageOpenSnapshot(source.nDisk, source.nStartSector, source.nSectors);
        // The image layer leaves its reason in the thread's last error, so it is fetched before
        // another call can change it.
        if (h == INVALID_HANDLE_VALUE)
            *pErr = PlatGetLastError();
        return h;
    }
    void Close(HANDLE hView) override
    {
        if (hView == INVALID_HANDLE_VALUE || hView == nullptr)
            return;
        // The handle itself decides who closes it, not the mode in force at this moment.
        if (ImageIsHandle(hView))
            ImageCloseHandle(hView);
        else
            PlatSystemShadowClose(hView);
    }
};

std::atomic<IPlatShadowCopies*> g_pShadowReplacement {nullptr};

}  // namespace

IPlatShadowCopies* PlatGetShadowCopies()
{
    if (IPlatShadowCopies* p = g_pShadowReplacement.load(std::memory_order_acquire))
        return p;
    static CPlatShadowCopies s_shadows;
    return &s_shadows;
}

// The pointer is only stored, so the caller keeps ownership and the replacement must outlive its
// use.
IPlatShadowCopies* PlatSetShadowCopies(IPlatShadowCopies* pShadows)
{
    return g_pShadowReplacement.exchange(pShadows, std::memory_order_acq_rel);
}
