#include "platform/hive.h"

std::wstring PlatHiveJoin(const std::wstring& strParent, const std::wstring& strName)
{
    if (strParent.empty())
        return strName;
    return strParent + L"\\" + strName;
}
