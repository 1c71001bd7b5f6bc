// Factories and the cached accessor of the engine's objects.
#include "engine/core/disk.h"
#include "engine/core/diskmgr.h"
#include "engine/core/manager.h"
#include "engine/core/part.h"
#include "engine/core/partmgr.h"

#include <new>

IManager* CreateObjectMgr()
{
    return new (std::nothrow) CManager;
}

IDiskMgr* CreateObjectDiskMgr()
{
    return new (std::nothrow) CDiskMgr;
}

IDisk* CreateObjectDisk()
{
    return new (std::nothrow) CDisk;
}

IPartMgr* CreateObjectPartMgr()
{
    return new (std::nothrow) CPartMgr;
}

IPart* CreateObjectPart()
{
    return new (std::nothrow) CPart;
}

namespace {
IManager* g_pManager = nullptr;
}

// When the allocation fails, null is returned and nothing is cached, so the next call tries again.
IManager* GetManager()
{
    if (!g_pManager)
        g_pManager = CreateObjectMgr();
    return g_pManager;
}

// Deleting null does nothing, so a call without a manager has no effect. Pointers taken from
// GetManager earlier are dangling afterwards.
void ReleaseManager()
{
    delete g_pManager;
    g_pManager = nullptr;
}
