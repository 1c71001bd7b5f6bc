// Factories and the cached accessor of the engine's objects.
#include "disk.h"
#include "diskmgr.h"
#include "gpttable.h"
#include "manager.h"
#include "part.h"
#include "partmgr.h"
#include "parttable.h"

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

IPartTable* CreateObjectPartTable()
{
    return new (std::nothrow) CPartTable;
}

IGptPartTable* GetObjectGpt()
{
    static CGptPartTable s_gpt;
    return &s_gpt;
}

IManager* GetManager()
{
    static IManager* s_pManager = CreateObjectMgr();
    return s_pManager;
}
