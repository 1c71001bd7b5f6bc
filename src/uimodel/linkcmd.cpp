#include "uimodel/linkcmd.h"

#include <algorithm>
#include <cwctype>

namespace uim {

namespace {

bool IsFullPath(const std::wstring& str)
{
    if (str.size() >= 3 && std::iswalpha(str[0]) && str[1] == L':' && (str[2] == L'\\' || str[2] == L'/'))
        return true;
    return str.size() >= 3 && str[0] == L'\\' && str[1] == L'\\';
}

}  // namespace

std::optional<LinkCommand> ParseLinkCommand(const std::wstring& strLine)
{
    if (strLine.empty() || strLine.size() >= kLinkCommandUnits || strLine[0] != L'"')
        return std::nullopt;
    const size_t nClose = strLine.find(L'"', 1);
    if (nClose == std::wstring::npos)
        return std::nullopt;
    std::wstring strProgram = strLine.substr(1, nClose - 1);
    if (!IsFullPath(strProgram))
        return std::nullopt;
    if (nClose + 1 < strLine.size() && strLine[nClose + 1] != L' ')
        return std::nullopt;
    LinkCommand cmd{std::move(strProgram), strLine, {}};
    std::wstring strWord;
    for (size_t i = nClose + 1; i <= strLine.size(); ++i) {
        if (i == strLine.size() || strLine[i] == L' ') {
            if (!strWord.empty())
                cmd.vecArgs.push_back(strWord);
            strWord.clear();
        } else {
            strWord.push_back(strLine[i]);
        }
    }
    return cmd;
}

std::wstring BackupProgramLanguage(const std::wstring& strOurs)
{
    static const struct {
        const wchar_t* pszMarker;
        const wchar_t* pszValue;
    } kMap[] = {
        {L"en.txt", L"lang/en.txt"}, {L"de.txt", L"lang/de.txt"}, {L"es.txt", L"lang/es.txt"},
        {L"fr.txt", L"lang/fr.txt"}, {L"it.txt", L"lang/it.txt"}, {L"jp.txt", L"lang/ja.txt"},
        {L"tr.txt", L"lang/tr.txt"}, {L"du.txt", L"lang/nl.txt"}, {L"tw.txt", L"lang/zh-TW.txt"},
    };
    std::wstring strLower = strOurs;
    std::transform(strLower.begin(), strLower.end(), strLower.begin(),
                   [](wchar_t ch) { return static_cast<wchar_t>(std::towlower(ch)); });
    for (const auto& row : kMap)
        if (strLower.find(row.pszMarker) != std::wstring::npos)
            return row.pszValue;
    return L"";
}

std::wstring InstalledBackupProgram(const std::wstring& strUninstall)
{
    // The uninstall command may be quoted; its folder is up to the last backslash.
    std::wstring str = strUninstall;
    if (!str.empty() && str[0] == L'"')
        str = str.substr(1, str.find(L'"', 1) == std::wstring::npos ? std::wstring::npos : str.find(L'"', 1) - 1);
    const size_t nSlash = str.rfind(L'\\');
    if (nSlash == std::wstring::npos)
        return L"";
    return str.substr(0, nSlash) + L"\\Stovian.exe";
}

std::wstring ShippedBackupProgram(const std::wstring& strProgramFolder)
{
    if (strProgramFolder.empty())
        return L"";
    return strProgramFolder + L"Kavro Stovian\\Stovian.exe";
}

std::wstring BackupCommandLine(const std::wstring& strInstalled, const std::wstring& strShipped,
                               const std::wstring& strArgs)
{
    std::wstring strLine;
    if (!strInstalled.empty())
        strLine = L"\"" + strInstalled + L"\"";
    else if (!strShipped.empty())
        strLine = L"\"" + strShipped + L"\"" + (strArgs.empty() ? L"" : L" " + strArgs);
    return strLine.size() < kLinkCommandUnits ? strLine : std::wstring();
}

std::wstring BackupDiskArgs(int nDisk)
{
    return L"/QuickGotoDiskBackupPage /DiskIndex:" + std::to_wstring(nDisk);
}

std::wstring BackupPartArgs(int nDisk, long long nStart)
{
    return L"/QuickGotoPartBackupPage /DiskIndex:" + std::to_wstring(nDisk) + L" /StartSector:" +
           std::to_wstring(nStart);
}

}  // namespace uim
