// The boot-time runner's entry in the Session Manager's boot-execute list:
// "kvzx", kept first in the list while a carried-over queue waits, removed
// once nothing is left to run. The list itself lives behind
// IBootExecuteStore (the live registry, or a test's replacement).
#include <atomic>

#include "engine/ops/handoff.h"
#include "engine/report/logfile.h"
#include "ondisk/utf16le.h"
#include "platform/hive.h"

namespace {

const wchar_t* const kBootEntry = L"kvzx";

bool BeBegins(const std::wstring& s)
{
    return s.compare(0, 4, kBootEntry) == 0;
}

bool BeContains(const std::wstring& s)
{
    return s.find(kBootEntry) != std::wstring::npos;
}

std::atomic<IBootExecuteStore*> g_pBootExecReplacement {nullptr};

}  // namespace

IBootExecuteStore* PlatBootExecuteStoreReal();

IBootExecuteStore* GetBootExecuteStore()
{
    if (IBootExecuteStore* p = g_pBootExecReplacement.load())
        return p;
    return PlatBootExecuteStoreReal();
}

IBootExecuteStore* SetBootExecuteStore(IBootExecuteStore* pStore)
{
    return g_pBootExecReplacement.exchange(pStore);
}

std::vector<std::wstring> BootExecuteEdit(const std::vector<std::wstring>& vecList, bool bAdd, bool* pWrite)
{
    *pWrite = true;
    std::vector<std::wstring> v = vecList;
    bool bFound = false;
    for (const std::wstring& s : v)
        bFound = bFound || BeBegins(s);
    if (bAdd) {
        if (bFound && !v.empty() && BeContains(v.front())) {
            *pWrite = false;
            return v;
        }
        if (!bFound)
            v.push_back(kBootEntry);
    } else if (bFound) {
        std::vector<std::wstring> kept;
        for (const std::wstring& s : v)
            if (!BeBegins(s))
                kept.push_back(s);
        v.swap(kept);
    }
    bool bAny = false;
    for (const std::wstring& s : v)
        bAny = bAny || BeContains(s);
    if (bAny) {
        std::vector<std::wstring> rebuilt {kBootEntry};
        for (const std::wstring& s : v)
            if (!BeContains(s))
                rebuilt.push_back(s);
        v.swap(rebuilt);
    }
    return v;
}

int IsExistRegistry(void*)
{
    std::vector<std::wstring> list;
    uint32_t nType = 0;
    const long nErr = GetBootExecuteStore()->Read(&list, &nType);
    if (nErr == static_cast<long>(ERROR_FILE_NOT_FOUND))
        return 0;
    if (nErr != 0) {
        GetObjectLog()->Write("%s: Failed to RegQueryValueExW in IsExistRegistry.", ZX_LOC);
        return 0;
    }
    for (const std::wstring& s : list)
        if (s == kBootEntry)
            return 1;
    return 0;
}

int UpdateRegistry(void*, int bAdd)
{
    IBootExecuteStore* pStore = GetBootExecuteStore();
    std::vector<std::wstring> list;
    uint32_t nType = PLAT_REG_MULTI_SZ;
    long nErr = pStore->Read(&list, &nType);
    if (nErr == static_cast<long>(ERROR_FILE_NOT_FOUND)) {
        nType = PLAT_REG_MULTI_SZ;
        if (pStore->Write({}, nType) != 0) {
            GetObjectLog()->Write("%s: Failed to RegSetValueEx in UpdateRegistry.", ZX_LOC);
            return 0;
        }
        nErr = pStore->Read(&list, &nType);
    }
    if (nErr != 0) {
        GetObjectLog()->Write("%s: Failed to RegQueryValueExW in UpdateRegistry.", ZX_LOC);
        return 0;
    }
    bool bWrite = true;
    const std::vector<std::wstring> edited = BootExecuteEdit(list, bAdd != 0, &bWrite);
    if (!bWrite)
        return 1;
    if (pStore->Write(edited, nType) != 0) {
        GetObjectLog()->Write("%s: Failed to RegSetValueEx in UpdateRegistry.", ZX_LOC);
        return 0;
    }
    return IsExistRegistry(nullptr);
}

// The texts of a multi-string value (empty texts dropped), and back.
std::vector<std::wstring> BootExecuteSplit(const std::vector<uint8_t>& data)
{
    std::vector<std::wstring> list;
    const std::wstring str = Utf16LeDecode(data.data(), data.size());
    std::wstring cur;
    for (wchar_t ch : str) {
        if (ch == 0) {
            if (!cur.empty())
                list.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty())
        list.push_back(cur);
    return list;
}

std::vector<uint8_t> BootExecuteJoin(const std::vector<std::wstring>& list)
{
    std::wstring str;
    for (const std::wstring& s : list) {
        str += s;
        str += L'\0';
    }
    str += L'\0';
    return Utf16LeEncode(str);
}
