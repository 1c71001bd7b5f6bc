#include "engine/winsvc/winchk.h"

// This system has no named file mappings and events of the Windows kind;
// the exchange is reached through a replacement channel only.
ICheckToolChannel* CreateNativeCheckToolChannel()
{
    return nullptr;
}
