// The factory of the MBR/EBR walker and the process-wide GPT reader. They
// live apart from the readers so that a harness can build the readers alone
// and hand out its own.
#include <new>

#include "engine/table/gpttable.h"
#include "engine/table/parttable.h"

IPartTable* CreateObjectPartTable()
{
    return new (std::nothrow) CPartTable;
}

IGptPartTable* GetObjectGpt()
{
    static CGptPartTable s_gpt;
    return &s_gpt;
}

std::unique_lock<std::recursive_mutex> LockObjectGpt()
{
    static std::recursive_mutex s_mutex;
    return std::unique_lock<std::recursive_mutex>(s_mutex);
}
