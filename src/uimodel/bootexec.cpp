#include "uimodel/bootexec.h"

#include <algorithm>

#include "engine/ops/handoff.h"
#include "engine/report/logfile.h"
#include "platform/diskioctl.h"
#include "platform/hive.h"

namespace uim {

std::vector<std::wstring> SplitMultiSz(const std::vector<wchar_t>& data)
{
    std::vector<std::wstring> v;
    std::wstring cur;
    for (wchar_t c : data) {
        if (c == 0) {
            if (!cur.empty())
                v.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        v.push_back(cur);
    return v;
}

std::vector<wchar_t> JoinMultiSz(const std::vector<std::wstring>& strings)
{
    std::vector<wchar_t> v;
    for (const std::wstring& s : strings) {
        v.insert(v.end(), s.begin(), s.end());
        v.push_back(0);
    }
    v.push_back(0);
    return v;
}

bool IsBootTimeEntry(const std::wstring& strEntry)
{
    const size_t nStart = strEntry.find_first_not_of(L" \t");
    if (nStart == std::wstring::npos)
        return false;
    const size_t nEnd = strEntry.find_first_of(L" \t", nStart);
    return strEntry.compare(nStart, nEnd == std::wstring::npos ? std::wstring::npos : nEnd - nStart, L"kvzx") == 0;
}

std::vector<std::wstring> TidyBootExecute(const std::vector<std::wstring>& entries, bool bRestartPending)
{
    std::vector<std::wstring> others;
    std::wstring strOurs;
    for (const std::wstring& e : entries) {
        if (IsBootTimeEntry(e)) {
            if (strOurs.empty())
                strOurs = e;
        } else {
            others.push_back(e);
        }
    }
    if (!bRestartPending)
        return others;
    std::vector<std::wstring> v;
    v.push_back(strOurs.empty() ? L"kvzx" : strOurs);
    v.insert(v.end(), others.begin(), others.end());
    return v;
}

std::wstring BootConvertLine(wchar_t chLetter, const std::wstring& strVolumeGuid)
{
    const bool bLetter = (chLetter >= L'A' && chLetter <= L'Z') || (chLetter >= L'a' && chLetter <= L'z');
    if (bLetter)
        return std::wstring(L"autocheck autoconv \\??\\") + chLetter + L": /FS:NTFS";
    if (strVolumeGuid.size() == 38 && strVolumeGuid.front() == L'{' && strVolumeGuid.back() == L'}')
        return L"autocheck autoconv \\??\\Volume" + strVolumeGuid + L" /FS:NTFS";
    return std::wstring();
}

BootListEdit PutFirstInBootExecute(const std::vector<std::wstring>& entries, const std::wstring& strLine)
{
    BootListEdit edit;
    if (strLine.empty()) {
        edit.entries = entries;
        return edit;
    }
    edit.entries.push_back(strLine);
    for (const std::wstring& e : entries)
        if (e != strLine)
            edit.entries.push_back(e);
    edit.bWrite = edit.entries != entries;
    return edit;
}

namespace {

// One read of the value, the missing value made once; kBootExecuteReads
// tries of a read that fails otherwise.
long ReadBootExecute(IBootExecuteStore& store, std::vector<std::wstring>* pList, uint32_t* pType)
{
    long nErr = 0;
    bool bMade = false;
    for (int nTry = 0; nTry < kBootExecuteReads; ++nTry) {
        pList->clear();
        nErr = store.Read(pList, pType);
        if (nErr == static_cast<long>(ERROR_FILE_NOT_FOUND) && !bMade) {
            *pType = PLAT_REG_MULTI_SZ;
            if (store.Write({}, *pType) != 0) {
                GetObjectLog()->Write("%s: Failed to RegSetValueEx in UpdateRegistry.", ZX_LOC);
                return -1;
            }
            bMade = true;
            --nTry;
            continue;
        }
        if (nErr == 0)
            return 0;
    }
    GetObjectLog()->Write("%s: Failed to RegQueryValueExW in UpdateRegistry.", ZX_LOC);
    return nErr ? nErr : -1;
}

} // namespace

bool PutBootConvertLine(IBootExecuteStore& store, const std::wstring& strLine)
{
    if (strLine.empty())
        return false;
    std::vector<std::wstring> list;
    uint32_t nType = PLAT_REG_MULTI_SZ;
    if (ReadBootExecute(store, &list, &nType) != 0)
        return false;
    const BootListEdit edit = PutFirstInBootExecute(list, strLine);
    if (edit.bWrite && store.Write(edit.entries, nType) != 0) {
        GetObjectLog()->Write("%s: Failed to RegSetValueEx in UpdateRegistry.", ZX_LOC);
        return false;
    }
    if (ReadBootExecute(store, &list, &nType) != 0)
        return false;
    return std::find(list.begin(), list.end(), strLine) != list.end();
}

} // namespace uim
