#include "platform/junction.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ondisk/reparsefmt.h"
#include "platform/hostpath.h"
#include "platform/image/imagesystem.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "platform/volfiles.h"

namespace {

PlatJunctionResult JunctionFail(PlatJunctionResult nResult, DWORD dwError)
{
    PlatSetLastError(dwError);
    return nResult;
}

bool JunctionIsEmptyFolder(const std::string& strPath)
{
    DIR* pDir = ::opendir(strPath.c_str());
    if (!pDir)
        return false;
    bool bEmpty = true;
    while (const dirent* pEnt = ::readdir(pDir)) {
        const std::string strName = pEnt->d_name;
        if (strName != "." && strName != "..") {
            bEmpty = false;
            break;
        }
    }
    ::closedir(pDir);
    return bEmpty;
}

// A junction is a symbolic link standing where the folder was: the folder
// goes, the link takes its name. A link already there is turned to the new
// target, as a second set on a junction replaces its data.
class CPosixJunctions : public IPlatJunctions {
public:
    PlatJunctionResult SetReparse(const std::wstring& strFolder, const std::vector<uint8_t>& data) override
    {
        const std::string strPath = PlatHostPathOf(strFolder);
        struct stat st;
        if (::lstat(strPath.c_str(), &st) != 0)
            return JunctionFail(PlatJunction_NotOpened, PlatErrorOfErrno(errno));
        std::wstring strSubstitute;
        if (DecodeMountPoint(data.data(), data.size(), &strSubstitute) != ReparseCheck_Ok || strSubstitute.empty())
            return JunctionFail(PlatJunction_Refused, PLAT_ERR_INVALID_REPARSE_DATA);
        if (!S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode))
            return JunctionFail(PlatJunction_Refused, PLAT_ERR_ACCESS_DENIED);
        if (S_ISDIR(st.st_mode) && !JunctionIsEmptyFolder(strPath))
            return JunctionFail(PlatJunction_Refused, PLAT_ERR_DIR_NOT_EMPTY);
        const std::wstring strPrefix = REPARSE_NT_PREFIX;
        if (strSubstitute.rfind(strPrefix, 0) == 0)
            strSubstitute.erase(0, strPrefix.size());
        const std::string strTarget = PlatHostPathOf(strSubstitute);
        if ((S_ISLNK(st.st_mode) ? ::unlink(strPath.c_str()) : ::rmdir(strPath.c_str())) != 0)
            return JunctionFail(PlatJunction_Refused, PlatErrorOfErrno(errno));
        if (::symlink(strTarget.c_str(), strPath.c_str()) != 0) {
            const int nErr = errno;
            ::mkdir(strPath.c_str(), 0755);
            return JunctionFail(PlatJunction_Refused, PlatErrorOfErrno(nErr));
        }
        return PlatJunction_Ok;
    }
    PlatJunctionResult GetReparse(const std::wstring& strFolder, std::vector<uint8_t>* pData) override
    {
        pData->clear();
        const std::string strPath = PlatHostPathOf(strFolder);
        struct stat st;
        if (::lstat(strPath.c_str(), &st) != 0)
            return JunctionFail(PlatJunction_NotOpened, PlatErrorOfErrno(errno));
        if (!S_ISLNK(st.st_mode))
            return JunctionFail(PlatJunction_Refused, PLAT_ERR_NOT_A_REPARSE_POINT);
        char szTarget[4096];
        const ssize_t n = ::readlink(strPath.c_str(), szTarget, sizeof(szTarget));
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof(szTarget)))
            return JunctionFail(PlatJunction_Refused, PLAT_ERR_INVALID_REPARSE_DATA);
        const std::wstring strTarget = PlatNarrowToWide(std::string(szTarget, static_cast<size_t>(n)));
        if (EncodeMountPoint(REPARSE_NT_PREFIX + strTarget, pData) != ReparseCheck_Ok)
            return JunctionFail(PlatJunction_Refused, PLAT_ERR_FILENAME_EXCED_RANGE);
        return PlatJunction_Ok;
    }
    PlatJunctionResult DeleteReparse(const std::wstring& strFolder, const std::vector<uint8_t>& header) override
    {
        const std::string strPath = PlatHostPathOf(strFolder);
        struct stat st;
        if (::lstat(strPath.c_str(), &st) != 0)
            return JunctionFail(PlatJunction_NotOpened, PlatErrorOfErrno(errno));
        if (ReparseTagOf(header.data(), header.size()) != REPARSE_TAG_MOUNT_POINT)
            return JunctionFail(PlatJunction_Refused, PLAT_ERR_INVALID_REPARSE_DATA);
        if (!S_ISLNK(st.st_mode))
            return JunctionFail(PlatJunction_Refused, PLAT_ERR_NOT_A_REPARSE_POINT);
        if (::unlink(strPath.c_str()) != 0 || ::mkdir(strPath.c_str(), 0755) != 0)
            return JunctionFail(PlatJunction_Refused, PlatErrorOfErrno(errno));
        return PlatJunction_Ok;
    }
    bool IsJunction(const std::wstring& strPath) override
    {
        struct stat st;
        return ::lstat(PlatHostPathOf(strPath).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    bool RenameFolder(const std::wstring& strFrom, const std::wstring& strTo, bool bReplace) override
    {
        const std::string strOld = PlatHostPathOf(strFrom);
        const std::string strNew = PlatHostPathOf(strTo);
        const int nRc = bReplace ? ::rename(strOld.c_str(), strNew.c_str())
                                 : ::renameat2(AT_FDCWD, strOld.c_str(), AT_FDCWD, strNew.c_str(), RENAME_NOREPLACE);
        if (nRc == 0)
            return true;
        PlatSetLastError(PlatErrorOfErrno(errno));
        return false;
    }
    bool DeleteAtRestart(const std::wstring& strPath) override
    {
        (void)strPath;
        PlatSetLastError(PLAT_ERR_NOT_SUPPORTED);
        return false;
    }
};

} // namespace

IPlatJunctions* PlatGetHostJunctions()
{
    static CPosixJunctions s_junctions;
    return &s_junctions;
}
