#include "platform/shadowcopy.h"

// The linux build is always in image mode: the system has no shadow copies to give.
HANDLE PlatSystemShadowOpen(const PlatShadowSource&, DWORD* pError)
{
    *pError = ERROR_NOT_SUPPORTED;
    return INVALID_HANDLE_VALUE;
}

void PlatSystemShadowClose(HANDLE) {}
