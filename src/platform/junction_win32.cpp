#include "platform/junction.h"

#include <windows.h>
#include <winioctl.h>

#include "ondisk/reparsefmt.h"
#include "platform/hostpath.h"
#include "platform/image/imagesystem.h"
#include "platform/sysinfo.h"

namespace {

// The folder itself, never what it points to.
class CFolderHandle {
public:
    explicit CFolderHandle(const std::wstring& strFolder)
        : m_h(::CreateFileW(PlatLongPathOf(strFolder).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr))
    {
        if (m_h == INVALID_HANDLE_VALUE)
            PlatSetLastError(::GetLastError());
    }
    ~CFolderHandle()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_h);
    }
    CFolderHandle(const CFolderHandle&) = delete;
    CFolderHandle& operator=(const CFolderHandle&) = delete;
    bool IsOpen() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_h; }

private:
    HANDLE m_h;
};

PlatJunctionResult Control(const std::wstring& strFolder, DWORD dwCode, const std::vector<uint8_t>& in,
                           std::vector<uint8_t>* pOut)
{
    CFolderHandle folder(strFolder);
    if (!folder.IsOpen())
        return PlatJunction_NotOpened;
    DWORD dwDone = 0;
    void* pIn = in.empty() ? nullptr : const_cast<uint8_t*>(in.data());
    void* pOutBuf = pOut ? pOut->data() : nullptr;
    const DWORD nOut = pOut ? static_cast<DWORD>(pOut->size()) : 0;
    if (!::DeviceIoControl(folder.Get(), dwCode, pIn, static_cast<DWORD>(in.size()), pOutBuf, nOut, &dwDone,
                           nullptr)) {
        PlatSetLastError(::GetLastError());
        if (pOut)
            pOut->clear();
        return PlatJunction_Refused;
    }
    if (pOut)
        pOut->resize(dwDone);
    return PlatJunction_Ok;
}

class CWin32Junctions : public IPlatJunctions {
public:
    PlatJunctionResult SetReparse(const std::wstring& strFolder, const std::vector<uint8_t>& data) override
    {
        return Control(strFolder, FSCTL_SET_REPARSE_POINT, data, nullptr);
    }
    PlatJunctionResult GetReparse(const std::wstring& strFolder, std::vector<uint8_t>* pData) override
    {
        pData->assign(REPARSE_MAX_BUFFER, 0);
        return Control(strFolder, FSCTL_GET_REPARSE_POINT, {}, pData);
    }
    PlatJunctionResult DeleteReparse(const std::wstring& strFolder, const std::vector<uint8_t>& header) override
    {
        return Control(strFolder, FSCTL_DELETE_REPARSE_POINT, header, nullptr);
    }
    bool IsJunction(const std::wstring& strPath) override
    {
        const DWORD dwAttr = ::GetFileAttributesW(PlatLongPathOf(strPath).c_str());
        if (dwAttr == INVALID_FILE_ATTRIBUTES || !(dwAttr & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !(dwAttr & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        std::vector<uint8_t> data;
        return GetReparse(strPath, &data) == PlatJunction_Ok &&
               ReparseTagOf(data.data(), data.size()) == REPARSE_TAG_MOUNT_POINT;
    }
    bool RenameFolder(const std::wstring& strFrom, const std::wstring& strTo, bool bReplace) override
    {
        if (::MoveFileExW(PlatLongPathOf(strFrom).c_str(), PlatLongPathOf(strTo).c_str(),
                          bReplace ? MOVEFILE_REPLACE_EXISTING : 0))
            return true;
        PlatSetLastError(::GetLastError());
        return false;
    }
    bool DeleteAtRestart(const std::wstring& strPath) override
    {
        if (::MoveFileExW(PlatLongPathOf(strPath).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            return true;
        PlatSetLastError(::GetLastError());
        return false;
    }
};

} // namespace

IPlatJunctions* PlatGetHostJunctions()
{
    static CWin32Junctions s_junctions;
    return &s_junctions;
}
