#include "platform/appreg.h"

namespace {

// The Linux host has no registry; its known folders are Windows' defaults so
// that the protection rules still have something to hold to.
class CPosixAppRegistry : public IPlatAppRegistry {
public:
    LONG Open(PlatRegRoot, const std::wstring&, bool, PlatAppKey* phKey) override
    {
        *phKey = nullptr;
        return ERROR_FILE_NOT_FOUND;
    }
    LONG EnumSubKey(PlatAppKey, DWORD, DWORD, std::wstring*) override { return ERROR_NO_MORE_ITEMS; }
    LONG QueryValue(PlatAppKey, const std::wstring&, DWORD, DWORD*, std::vector<uint8_t>*) override
    {
        return ERROR_FILE_NOT_FOUND;
    }
    void Close(PlatAppKey) override {}
    std::vector<std::wstring> KnownFolders() override
    {
        return {L"C:\\Windows", L"C:\\Program Files", L"C:\\Program Files (x86)", L"C:\\ProgramData", L"C:\\Users"};
    }
};

}  // namespace

IPlatAppRegistry* PlatGetHostAppRegistry()
{
    static CPosixAppRegistry s_registry;
    return &s_registry;
}
