// The boot-execute list of the running system: HKLM's Session Manager key
// through the base library's registry services.
#include "baselib/regkeyctl.h"
#include "engine/ops/handoff.h"

std::vector<std::wstring> BootExecuteSplit(const std::vector<uint8_t>& data);
std::vector<uint8_t> BootExecuteJoin(const std::vector<std::wstring>& list);

namespace {

const wchar_t* const kSessionManagerKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

class CLiveBootExecute final : public IBootExecuteStore {
public:
    long Read(std::vector<std::wstring>* pList, uint32_t* pType) override
    {
        NQBASE_STATIC::RegistryControl key;
        if (!key.OpenKey(HKEY_LOCAL_MACHINE, kSessionManagerKey, true))
            return static_cast<long>(::GetLastError());
        DWORD dwType = 0;
        DWORD cb = 0;
        if (!key.QueryValueInfo(L"BootExecute", &dwType, &cb))
            return static_cast<long>(::GetLastError());
        std::vector<uint8_t> data;
        if (cb && !key.QueryValue(L"BootExecute", cb, &dwType, &data))
            return static_cast<long>(::GetLastError());
        *pList = BootExecuteSplit(data);
        *pType = dwType;
        return 0;
    }
    long Write(const std::vector<std::wstring>& vecList, uint32_t nType) override
    {
        NQBASE_STATIC::RegistryControl key;
        if (!key.OpenKey(HKEY_LOCAL_MACHINE, kSessionManagerKey, false))
            return static_cast<long>(::GetLastError());
        const std::vector<uint8_t> data = BootExecuteJoin(vecList);
        if (!key.SetValue(L"BootExecute", nType, data.data(), data.size()))
            return static_cast<long>(::GetLastError());
        return 0;
    }
};

}  // namespace

IBootExecuteStore* PlatBootExecuteStoreSystem()
{
    static CLiveBootExecute s_store;
    return &s_store;
}
