#include "uimodel/selpart.h"

#include <cstdio>
#include <cwctype>

#include "services/appmove/taskmgr.h"

namespace uim {

std::wstring NormaliseAppPath(const std::wstring& str, bool bTrimEnd)
{
    std::wstring r;
    r.reserve(str.size());
    for (size_t i = 0; i < str.size(); ++i) {
        r += str[i];
        if (str[i] == L'\\' && i + 1 < str.size() && str[i + 1] == L'\\')
            ++i;
    }
    if (bTrimEnd && !r.empty() && r.back() == L'\\')
        r.pop_back();
    return r;
}

bool SameAppPath(const std::wstring& a, const std::wstring& b)
{
    return SamePathNoCase(a, b);
}

TaskAction ReconcileTask(const TaskFacts& f)
{
    TaskAction a;
    bool bFound = f.bTaskFound;
    std::wstring strCurrent = f.strTaskCurrent;
    // A task of the same name for another folder is another installation's.
    if (bFound && !SameAppPath(f.strTaskOrig, f.strInstall)) {
        a.bDeleteTask = true;
        bFound = false;
        strCurrent.clear();
    }
    a.chDrive = f.strInstall.empty() ? 0 : f.strInstall[0];
    const bool bMoved = f.bJunction && !f.strTarget.empty() && f.bTargetExists;
    if (bMoved) {
        if (!bFound)
            a.eStore = TaskStore::InsertMoved;
        else if (!SameAppPath(strCurrent, f.strTarget))
            a.eStore = TaskStore::UpdateTarget;
        a.chDrive = f.strTarget[0];
        return a;
    }
    const std::wstring strTarget = f.bJunction ? f.strTarget : std::wstring();
    if (bFound && !SameAppPath(strCurrent, f.strInstall) && !SameAppPath(strCurrent, strTarget))
        a.eStore = TaskStore::UpdateInPlace;
    return a;
}

DriveTotal CountDriveApps(const std::vector<DriveApp>& vecApps)
{
    DriveTotal t;
    std::vector<const std::wstring*> seen;
    for (const DriveApp& app : vecApps) {
        bool bSeen = false;
        for (const std::wstring* p : seen)
            bSeen = bSeen || SameAppPath(*p, app.strInstall);
        if (bSeen)
            continue;
        seen.push_back(&app.strInstall);
        ++t.nCount;
        t.dSizeKiB += static_cast<double>(app.ullSizeKiB);
    }
    return t;
}

std::wstring FormatAppTotal(double dSizeKiB)
{
    wchar_t sz[64];
    if (dSizeKiB / 1048576.0 > 1)
        std::swprintf(sz, 64, L"%4.2lfGB", dSizeKiB / 1048576.0);
    else
        std::swprintf(sz, 64, L"%4.2lfMB", dSizeKiB / 1024.0);
    return sz;
}

SelPartState DecideSelPart(SelPartKind eKind, bool bScanDone, bool bHasApps)
{
    switch (eKind) {
    case SelPartKind::Fat:
        return {L"3220", false, true, true};
    case SelPartKind::Other:
        return {L"3221", false, false, false};
    case SelPartKind::DiskRow:
        // A disk row names no partition: nothing can be moved from it.
        return {nullptr, false, false, false};
    case SelPartKind::Ntfs:
        break;
    }
    // While the scan runs the animation stays and Next waits.
    if (!bScanDone)
        return {nullptr, false, false, false};
    return {L"1819", bHasApps, false, false};
}

std::wstring NextScanDots(const std::wstring& strShown, const std::wstring& strBase)
{
    if (strShown.size() >= strBase.size() && strShown.size() < strBase.size() + 3 &&
        strShown.compare(0, strBase.size(), strBase) == 0)
        return strShown + L".";
    return strBase;
}

} // namespace uim
