#include "uimodel/folderpick.h"

#include <cwctype>

#include "platform/volfiles.h"

namespace {

constexpr DWORD kNotIndexed = 0x2000;

std::wstring Key(const std::wstring& strPath)
{
    std::wstring s;
    for (wchar_t ch : strPath)
        s.push_back(ch == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(ch)));
    while (s.size() > 3 && s.back() == L'\\')
        s.pop_back();
    return s;
}

// a is b or lies inside it.
bool Within(const std::wstring& a, const std::wstring& b)
{
    if (a == b)
        return true;
    const std::wstring strOuter = b.back() == L'\\' ? b : b + L'\\';
    return a.size() > strOuter.size() && a.compare(0, strOuter.size(), strOuter) == 0;
}

std::vector<std::wstring> Parts(const std::wstring& strBelowDrive)
{
    std::vector<std::wstring> vec;
    std::wstring strPart;
    for (wchar_t ch : strBelowDrive) {
        if (ch == L'\\') {
            if (!strPart.empty())
                vec.push_back(strPart);
            strPart.clear();
        } else {
            strPart.push_back(ch);
        }
    }
    if (!strPart.empty())
        vec.push_back(strPart);
    return vec;
}

std::wstring LastPart(const std::wstring& strPath)
{
    std::wstring s = strPath;
    while (s.size() > 1 && (s.back() == L'\\' || s.back() == L'/'))
        s.pop_back();
    const size_t n = s.find_last_of(L"\\/");
    return n == std::wstring::npos ? s : s.substr(n + 1);
}

} // namespace

bool IsProtectedFolder(const std::wstring& strPath, const FolderGuard& guard)
{
    const std::wstring p = Key(strPath);
    if (p.size() < 2 || p[1] != L':')
        return true;  // not a drive path: nothing to judge it by
    const std::vector<std::wstring> parts = Parts(p.substr(2));
    if (parts.empty())
        return true;  // a drive root
    // The built-in folders of every drive letter.
    static const wchar_t* const kTop[] = {L"windows", L"program files", L"program files (x86)", L"programdata",
                                          L"users", L"documents and settings", L"system volume information",
                                          L"$recycle.bin", L"recovery", L"boot"};
    for (const wchar_t* psz : kTop)
        if (parts.size() == 1 && parts[0] == psz)
            return true;
    if (parts[0] == L"windows")
        return true;
    if (parts[0] == L"users" || parts[0] == L"documents and settings") {
        if (parts.size() == 2)
            return true;  // a profile root
        if (parts[2] == L"appdata" &&
            (parts.size() == 3 ||
             (parts.size() == 4 && (parts[3] == L"local" || parts[3] == L"locallow" || parts[3] == L"roaming"))))
            return true;
    }
    // The system's known folders and the program's own: the folder itself or
    // anything that holds it.
    for (const std::wstring& strKnown : guard.vecKnown)
        if (!strKnown.empty() && Within(Key(strKnown), p))
            return true;
    if (!guard.strProgramFile.empty() && Within(Key(guard.strProgramFile), p))
        return true;
    return false;
}

const wchar_t* FolderPickRefusal(const FolderPickFacts& facts, const FolderGuard& guard)
{
    std::wstring t = facts.strPath;
    while (!t.empty() && std::iswspace(t.back()))
        t.pop_back();
    while (!t.empty() && std::iswspace(t.front()))
        t.erase(t.begin());
    if (t.empty())
        return L"";
    if (t.size() >= 2 && (t[0] == L'\\' || t[0] == L'/') && (t[1] == L'\\' || t[1] == L'/'))
        return L"5002";
    if (facts.bNetworkDrive)
        return L"5002";
    if (t.size() <= 3)
        return L"5003";
    if (!facts.strFileSystem.empty()) {
        std::wstring strFs = Key(facts.strFileSystem);
        if (strFs.compare(0, 4, L"ntfs") != 0)
            return L"5008";
    }
    // Unreadable attributes cannot pass the checks below: not taken, but
    // there is nothing to tell the user either.
    if (!facts.bAttributesRead)
        return L"";
    if ((facts.dwAttributes & PLAT_ATTR_SYSTEM) ||
        ((facts.dwAttributes & PLAT_ATTR_REPARSE_POINT) && (facts.dwAttributes & kNotIndexed)))
        return L"5004";
    if (facts.bJunction || (facts.dwAttributes & PLAT_ATTR_REPARSE_POINT))
        return L"5020";
    if (IsProtectedFolder(t, guard))
        return L"5005";
    return nullptr;
}

FolderAddResult AddListedFolder(std::vector<std::wstring>* pFolders, const std::wstring& strPath, size_t* pIndex,
                                std::vector<size_t>* pDropped)
{
    if (pDropped)
        pDropped->clear();
    const std::wstring p = Key(strPath);
    for (size_t i = 0; i < pFolders->size(); ++i) {
        const std::wstring listed = Key((*pFolders)[i]);
        if (Within(p, listed)) {
            if (pIndex)
                *pIndex = i;
            return FolderAdd_Ignored;
        }
        if (Within(listed, p)) {
            (*pFolders)[i] = strPath;
            if (pIndex)
                *pIndex = i;
            // The list holds no folder inside another, so the rest can only
            // lie inside the new one or apart from it.
            std::vector<std::wstring> vecKept(pFolders->begin(), pFolders->begin() + static_cast<std::ptrdiff_t>(i) + 1);
            for (size_t k = i + 1; k < pFolders->size(); ++k) {
                if (Within(Key((*pFolders)[k]), p)) {
                    if (pDropped)
                        pDropped->push_back(k);
                    continue;
                }
                vecKept.push_back((*pFolders)[k]);
            }
            pFolders->swap(vecKept);
            return FolderAdd_Replaced;
        }
    }
    pFolders->push_back(strPath);
    if (pIndex)
        *pIndex = pFolders->size() - 1;
    return FolderAdd_Appended;
}

std::wstring MigrationFolder(const std::wstring& strDrive)
{
    return strDrive.substr(0, 2) + L"\\kvzx_migra\\";
}

std::wstring FolderMoveTarget(const std::wstring& strDestination, bool bToMigrationFolder, bool bFolders,
                              const std::wstring& strPath)
{
    std::wstring strNoColon;
    for (wchar_t ch : strPath)
        if (ch != L':')
            strNoColon.push_back(ch);
    auto joined = [&](const std::wstring& strTail) {
        std::wstring s = strDestination;
        if (!s.empty() && s.back() != L'\\')
            s.push_back(L'\\');
        size_t n = 0;
        while (n < strTail.size() && strTail[n] == L'\\')
            ++n;
        return s + strTail.substr(n);
    };
    if (bToMigrationFolder && !bFolders) {
        std::wstring s = strPath;
        if (!s.empty() && !strDestination.empty())
            s[0] = strDestination[0];
        return s;
    }
    if (bFolders)
        return joined(strNoColon);
    return joined(strPath.size() > 3 ? strPath.substr(3) : std::wstring());
}

std::vector<TaskRecord> FolderTasks(const std::vector<std::wstring>& vecFolders,
                                    const std::vector<int64_t>& vecSizesKiB)
{
    std::vector<TaskRecord> vec;
    for (size_t i = 0; i < vecFolders.size(); ++i) {
        TaskRecord task;
        SetTaskText(task.brwcsAppName, LastPart(vecFolders[i]));
        SetTaskText(task.brwcsOrignPath, vecFolders[i]);
        SetTaskText(task.brwcsCurrentPath, vecFolders[i]);
        task.llFileSize = i < vecSizesKiB.size() ? vecSizesKiB[i] : 0;
        vec.push_back(task);
    }
    return vec;
}
