#include "platform/hostpath.h"

#include <cerrno>

#include "platform/image/imagesystem.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "platform/junction.h"
#include "platform/volfiles.h"

std::string PlatHostPathOf(const std::wstring& strPath)
{
    std::wstring str = ImageLetterMapPath(strPath);
    for (wchar_t& ch : str) {
        if (ch == L'\\')
            ch = L'/';
    }
    return PlatWideToNarrow(str);
}

DWORD PlatErrorOfErrno(int nErrno)
{
    switch (nErrno) {
    case ENOENT:
        return PLAT_ERR_FILE_NOT_FOUND;
    case ENOTDIR:
        return PLAT_ERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return PLAT_ERR_ACCESS_DENIED;
    case EBUSY:
        return PLAT_ERR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT:
        return PLAT_ERR_DISK_FULL;
    case ENOTEMPTY:
        return PLAT_ERR_DIR_NOT_EMPTY;
    case EEXIST:
        return PLAT_ERR_ALREADY_EXISTS;
    case EXDEV:
        return PLAT_ERR_NOT_SAME_DEVICE;
    case ENAMETOOLONG:
        return PLAT_ERR_FILENAME_EXCED_RANGE;
    default:
        return PLAT_ERR_WRITE_FAULT;
    }
}
