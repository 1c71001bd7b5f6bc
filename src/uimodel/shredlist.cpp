#include "uimodel/shredlist.h"

#include <algorithm>

#include "uimodel/shredplan.h"

namespace uim {

namespace {

bool IsNetworkPath(const std::wstring& s)
{
    if (s.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return true;
    return s.size() >= 2 && s[0] == L'\\' && s[1] == L'\\' && s.rfind(L"\\\\?\\", 0) != 0 &&
           s.rfind(L"\\\\.\\", 0) != 0;
}

bool IsDriveRootPath(const std::wstring& s)
{
    std::wstring t = s;
    if (t.rfind(L"\\\\?\\", 0) == 0)
        t.erase(0, 4);
    return (t.size() == 2 || (t.size() == 3 && (t[2] == L'\\' || t[2] == L'/'))) && t[1] == L':';
}

bool IsListed(const std::vector<std::wstring>& vecListed, const std::wstring& strPath)
{
    return std::any_of(vecListed.begin(), vecListed.end(), [&](const std::wstring& s) {
        return RelateShredPath(s, strPath) == ShredRel_Same;
    });
}

} // namespace

ShredPickPlan PlanShredPicks(const std::vector<std::wstring>& vecListed, const std::vector<ShredPick>& vecPicks,
                             const std::vector<std::wstring>& vecProtected)
{
    ShredPickPlan plan;
    if (vecPicks.size() > kShredMaxItems) {
        plan.bTooMany = true;
        return plan;
    }
    std::vector<std::wstring> listed = vecListed;
    for (const ShredPick& p : vecPicks) {
        ShredPickVerdict v;
        if (IsNetworkPath(p.strPath) || p.bNetworkDrive)
            v = ShredPick_Network;
        else if (!p.bReadable)
            v = ShredPick_Skip;
        else if (IsShredRefused(p.strPath, vecProtected))
            v = ShredPick_Protected;
        else if (IsDriveRootPath(p.strPath))
            v = ShredPick_DriveRoot;
        else if (IsListed(listed, p.strPath))
            v = ShredPick_Duplicate;
        else
            v = ShredPick_Add;
        if (v == ShredPick_Add)
            listed.push_back(p.strPath);
        plan.verdicts.push_back(v);
    }
    return plan;
}

std::wstring ShredRowName(const std::wstring& strPath)
{
    std::wstring s = strPath;
    while (s.size() > 3 && (s.back() == L'\\' || s.back() == L'/'))
        s.pop_back();
    const size_t n = s.find_last_of(L"\\/");
    // A drive's root has no name of its own: the row shows the root.
    if (n == std::wstring::npos || n + 1 == s.size())
        return s;
    return s.substr(n + 1);
}

bool ShredHeaderTicked(const std::vector<bool>& vecTicks)
{
    return !vecTicks.empty() && std::all_of(vecTicks.begin(), vecTicks.end(), [](bool b) { return b; });
}

} // namespace uim
