// The boot-execute list of the running system in the linux build: the
// system's SYSTEM hive file in its Windows folder (System32/config/SYSTEM),
// in the control set that Select\Current names, through the hive layer.
#include <cstdio>

#include "engine/ops/handoff.h"
#include "platform/hive.h"
#include "platform/ntspace.h"

std::vector<std::wstring> BootExecuteSplit(const std::vector<uint8_t>& data);
std::vector<uint8_t> BootExecuteJoin(const std::vector<std::wstring>& list);

namespace {

class CHiveBootExecute final : public IBootExecuteStore {
public:
    long Read(std::vector<std::wstring>* pList, uint32_t* pType) override
    {
        std::unique_ptr<IPlatHive> pHive;
        std::wstring strKey;
        if (long nErr = Open(false, &pHive, &strKey))
            return nErr;
        PlatHiveValue value;
        if (long nErr = pHive->GetValue(strKey, L"BootExecute", &value))
            return nErr;
        *pList = BootExecuteSplit(value.data);
        *pType = value.nType;
        return 0;
    }
    long Write(const std::vector<std::wstring>& vecList, uint32_t nType) override
    {
        std::unique_ptr<IPlatHive> pHive;
        std::wstring strKey;
        if (long nErr = Open(true, &pHive, &strKey))
            return nErr;
        const std::vector<uint8_t> data = BootExecuteJoin(vecList);
        if (long nErr = pHive->SetValue(strKey, L"BootExecute", nType, data.data(), data.size()))
            return nErr;
        return pHive->Commit();
    }

private:
    static long Open(bool bWrite, std::unique_ptr<IPlatHive>* pHive, std::wstring* pKey)
    {
        std::wstring strFolder;
        if (!PlatGetNtSpace()->GetWindowsFolder(&strFolder) || strFolder.empty())
            return static_cast<long>(ERROR_PATH_NOT_FOUND);
        if (long nErr = PlatOpenHiveFile(strFolder + L"/System32/config/SYSTEM", bWrite, pHive))
            return nErr;
        PlatHiveValue current;
        uint32_t nSet = 1;
        if ((*pHive)->GetValue(L"Select", L"Current", &current) == 0 && current.data.size() >= 4)
            nSet = static_cast<uint32_t>(current.data[0]) | (static_cast<uint32_t>(current.data[1]) << 8);
        wchar_t sz[64];
        std::swprintf(sz, 64, L"ControlSet%03u\\Control\\Session Manager", nSet);
        *pKey = sz;
        if ((*pHive)->KeyExists(*pKey) != 0)
            return static_cast<long>(ERROR_PATH_NOT_FOUND);
        return 0;
    }
};

}  // namespace

IBootExecuteStore* PlatBootExecuteStoreSystem()
{
    static CHiveBootExecute s_store;
    return &s_store;
}
