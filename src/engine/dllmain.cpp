// Factories and the cached accessor of the engine's objects.
#include "disk.h"
#include "diskmgr.h"
#include "manager.h"
#include "partmgr.h"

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

IManager* GetManager()
{
    static IManager* s_pManager = CreateObjectMgr();
    return s_pManager;
}
