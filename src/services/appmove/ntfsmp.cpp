/*
 * Makes, reads and deletes the junction data of a folder through PlatGetJunctions, and translates
 * its results into the E_SPACEEXPAND codes that callers test. NmpOpened does that translation for
 * all three operations and logs a folder that could not be opened; a refused request is logged by
 * the operation itself, which knows what it asked for.
 */
#include "services/appmove/ntfsmp.h"

#include <cwchar>
#include <string>
#include <vector>

#include "engine/report/logfile.h"
#include "ondisk/reparsefmt.h"
#include "platform/junction.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"

namespace {

// A path as the log shows it: multibyte, at most 511 bytes.
std::string NmpLogText(const wchar_t* psz)
{
    std::string str = PlatWideToNarrow(psz ? psz : L"");
    if (str.size() > 511)
        str.resize(511);
    return str;
}

// Any result other than NotOpened and Ok becomes E_SPACEEXPAND_IOCTL, without a log line here.
uint32_t NmpOpened(PlatJunctionResult nResult)
{
    if (nResult == PlatJunction_NotOpened) {
        GetObjectLog()->Write("%s return code: 0x%08X, %s.", ZX_LOC, E_SPACEEXPAND_OPEN_FAILED,
                              "uResult == E_SUCCESS");
        return E_SPACEEXPAND_OPEN_FAILED;
    }
    return nResult == PlatJunction_Ok ? E_SUCCESS : E_SPACEEXPAND_IOCTL;
}

}  // namespace

uint32_t CNtfsMountPoint::CreateMountPoint(const wchar_t* pszFolder, const wchar_t* pszTarget)
{
    if (!pszFolder || !*pszFolder || !pszTarget || !*pszTarget)
        return E_SPACEEXPAND_INVALID_PATH;
    std::vector<uint8_t> data;
    // Encoding comes before the folder is touched, so a target that is too long leaves it
    // unchanged.
    if (EncodeMountPoint(pszTarget, &data) != ReparseCheck_Ok) {
        GetObjectLog()->Write("%s return code: 0x%08X, %s.", ZX_LOC, E_SPACEEXPAND_INVALID_PATH,
                              "wcslen(wszTarget) <= 259");
        return E_SPACEEXPAND_INVALID_PATH;
    }
    const PlatJunctionResult nResult = PlatGetJunctions()->SetReparse(pszFolder, data);
    // Taken at once, because the logging in NmpOpened could replace the thread's last error.
    const DWORD dwError = PlatGetLastError();
    uint32_t uResult = NmpOpened(nResult);
    if (nResult == PlatJunction_Refused)
        GetObjectLog()->Write("%s return code: 0x%08X, %s.", ZX_LOC, uResult,
                              "DeviceIoControl(amFile.m_h, FSCTL_SET_REPARSE_POINT, (REPARSE_GUID_DATA_BUFFER*)pReparse, "
                              "dwBytesToSet, NULL, NULL, &dwBytesToSet, NULL)");
    if (uResult != E_SUCCESS)
        GetObjectLog()->Write("CreateMountPoint %s, %d", NmpLogText(pszFolder).c_str(), static_cast<int>(dwError));
    return uResult;
}

uint32_t CNtfsMountPoint::GetMountPoint(const wchar_t* pszFolder, wchar_t* pszBuffer, uint32_t nCapacity,
                                        uint32_t* pTag)
{
    if (!pszFolder || !pszBuffer)
        return E_SPACEEXPAND_INVALID_PATH;
    std::vector<uint8_t> data;
    const PlatJunctionResult nResult = PlatGetJunctions()->GetReparse(pszFolder, &data);
    // Handled before NmpOpened because an ordinary folder ends here as well: MoveOneItem asks
    // about each item, and "not a reparse point" is an expected answer that stays out of the log.
    if (nResult == PlatJunction_Refused) {
        const DWORD dwError = PlatGetLastError();
        if (dwError != PLAT_ERR_NOT_A_REPARSE_POINT)
            GetObjectLog()->Write("%s: GetMountPoint %d", ZX_LOC, static_cast<int>(dwError));
        return E_SPACEEXPAND_IOCTL;
    }
    if (nResult != PlatJunction_Ok)
        return NmpOpened(nResult);
    // Written before the decoding, so the caller has the tag even when the call then fails.
    if (pTag)
        *pTag = ReparseTagOf(data.data(), data.size());
    // Only a mount point's names sit where we read them; a link of another
    // kind is told by its tag and gives no target.
    std::wstring strTarget;
    if (DecodeMountPoint(data.data(), data.size(), &strTarget) != ReparseCheck_Ok) {
        GetObjectLog()->Write("%s: GetMountPoint %d", ZX_LOC, static_cast<int>(PLAT_ERR_INVALID_REPARSE_DATA));
        return E_SPACEEXPAND_IOCTL;
    }
    const std::wstring strPrefix = REPARSE_NT_PREFIX;
    if (strTarget.rfind(strPrefix, 0) == 0)
        strTarget.erase(0, strPrefix.size());
    // One unit is for the terminator, so a buffer of 260 takes at most 259 units. A longer target
    // is refused, not cut, and the buffer stays untouched.
    if (strTarget.size() + 1 > nCapacity) {
        GetObjectLog()->Write("%s return code: 0x%08X, %s.", ZX_LOC, E_SPACEEXPAND_INVALID_PATH,
                              "dwLength >= pReparse->MountPointReparseBuffer.PrintNameLength");
        return E_SPACEEXPAND_INVALID_PATH;
    }
    std::wmemcpy(pszBuffer, strTarget.c_str(), strTarget.size() + 1);
    return E_SUCCESS;
}

uint32_t CNtfsMountPoint::DeleteMountPoint(const wchar_t* pszFolder)
{
    if (!pszFolder || !*pszFolder)
        return E_SPACEEXPAND_INVALID_PATH;
    // The header carries the mount-point tag because Windows deletes reparse data only when the
    // tag matches; a link of another kind is refused.
    const PlatJunctionResult nResult =
        PlatGetJunctions()->DeleteReparse(pszFolder, EncodeReparseHeader(REPARSE_TAG_MOUNT_POINT));
    const uint32_t uResult = NmpOpened(nResult);
    if (nResult == PlatJunction_Refused)
        GetObjectLog()->Write("%s return code: 0x%08X, %s.", ZX_LOC, uResult,
                              "DeviceIoControl(amFile.m_h, FSCTL_DELETE_REPARSE_POINT, (REPARSE_GUID_DATA_BUFFER*)pReparse, "
                              "dwBytesToSet, NULL, NULL, &dwBytesToSet, NULL)");
    return uResult;
}

CNtfsMountPoint* GetObjectNmp()
{
    // Built at the first call; C++ guarantees one initialisation even when threads arrive
    // together.
    static CNtfsMountPoint s_nmp;
    return &s_nmp;
}
