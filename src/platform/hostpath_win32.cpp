#include "platform/hostpath.h"

#include "platform/image/imagesystem.h"

std::wstring PlatLongPathOf(const std::wstring& strPathIn)
{
    // Paths below a lettered image partition with a folder are that folder's.
    const std::wstring strPath = ImageLetterMapPath(strPathIn);
    if (strPath.rfind(L"\\\\?\\", 0) == 0 || strPath.rfind(L"\\\\.\\", 0) == 0)
        return strPath;
    if (strPath.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + strPath.substr(2);
    if (strPath.size() >= 3 && strPath[1] == L':' && strPath[2] == L'\\')
        return L"\\\\?\\" + strPath;
    return strPath;
}
