#include "services/weblink.h"

#include <cwctype>
#include <mutex>

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/ops/opthelp.h"
#include "engine/report/logfile.h"
#include "platform/plainfile.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "platform/textconv.h"
#include "services/appcfg.h"
#include "services/progver.h"

namespace {

std::mutex g_helpMutex;
PlatProcess g_help;

} // namespace

std::string UrlEncodeComponent(const std::wstring& strText)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : PlatWideToUtf8(strText)) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
            ch == '.' || ch == '_' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 15];
        }
    }
    return out;
}

std::wstring UrlEncodeComponentW(const std::wstring& strText)
{
    const std::string str = UrlEncodeComponent(strText);
    return std::wstring(str.begin(), str.end());
}

bool IsWebAddress(const std::wstring& strAddress)
{
    std::wstring strScheme;
    const size_t nColon = strAddress.find(L"://");
    if (nColon == std::wstring::npos)
        return false;
    for (size_t i = 0; i < nColon; ++i)
        strScheme += static_cast<wchar_t>(std::towlower(strAddress[i]));
    return (strScheme == L"http" || strScheme == L"https") && strAddress.size() > nColon + 3;
}

void AppendUrlParams(const std::wstring& strText, std::wstring* pOut)
{
    if (!pOut)
        return;
    std::wstring str = strText;
    str += str.empty() ? L"?" : L"&";
    std::wstring strLang;
    GetLanguageName(&strLang);
    str += L"lang=" + UrlEncodeComponentW(strLang);
    str += L"&ver=" + UrlEncodeComponentW(GetProgramVersionText());
    const std::wstring strXid = GetInstallXid();
    if (!strXid.empty())
        str += L"&xid=" + UrlEncodeComponentW(strXid);
    *pOut = str;
}

BOOL OpenUrl(const char* pszAddress)
{
    if (!pszAddress) {
        ZX_CHECK_FAILED("pUrl!=NULL", 0);
        return FALSE;
    }
    return OpenWebAddress(PlatNarrowToWide(pszAddress));
}

BOOL OpenUrlFromText(const std::wstring& strAddress)
{
    std::string str = PlatWideToNarrow(strAddress);
    if (str.size() > 259)
        str.resize(259);
    return OpenUrl(str.c_str());
}

BOOL OpenWebAddress(const std::wstring& strAddress)
{
    // Addresses come from language files, configuration files, downloaded
    // files and pages: anything but a web address (a program, a file,
    // another scheme) is never handed to the shell.
    if (!IsWebAddress(strAddress)) {
        GetObjectLog()->Write("%s: not a web address, not opened: %s", ZX_LOC, PlatWideToNarrow(strAddress).c_str());
        return FALSE;
    }
    PlatGetShell()->Open(strAddress);
    return TRUE;
}

BOOL ShellOpen(const wchar_t* pszPath)
{
    return pszPath && PlatGetShell()->Open(pszPath) ? TRUE : FALSE;
}

namespace {

// zxcfg.ini [ZX] key as the program reads it: at most 1023 characters.
std::wstring ZxcfgValue(const wchar_t* pszKey)
{
    const std::wstring strFile = BesideProgram(L"zxcfg.ini");
    if (!PlatPathExists(strFile))
        return std::wstring();
    std::wstring str = PlatProfileGetString(strFile, L"ZX", pszKey, L"");
    if (str.size() > 1023)
        str.resize(1023);
    return str;
}

bool ContainsWebAddress(const std::wstring& str)
{
    std::wstring strLower;
    for (wchar_t ch : str)
        strLower += static_cast<wchar_t>(std::towlower(ch));
    return strLower.find(L"http://") != std::wstring::npos || strLower.find(L"https://") != std::wstring::npos;
}

} // namespace

std::wstring ConfiguredLink(const wchar_t* pszIniKey, const wchar_t* pszLangKey)
{
    const std::wstring strValue = ZxcfgValue(pszIniKey);
    if (IsWebAddress(strValue))
        return strValue;
    if (!strValue.empty())
        GetObjectLog()->Write("%s: zxcfg.ini %s is not a web address; the program's own link is used.", ZX_LOC,
                              PlatWideToNarrow(pszIniKey).c_str());
    return FormatCheckedKey(pszLangKey, "", L"");
}

std::wstring AboutLinkMarkup()
{
    const std::wstring strValue = ZxcfgValue(L"AboutDlgLink");
    if (ContainsWebAddress(strValue))
        return strValue;
    return FormatCheckedKey(L"0338", "", L"");
}

int IsOnlineHelpValid(const wchar_t* pszCode)
{
    const std::wstring strKey = std::wstring(L"online_help_valid_") + (pszCode ? pszCode : L"");
    return PlatProfileGetInt(BesideProgram(L"upgrade.ini"), L"LANG", strKey.c_str(), 0);
}

std::wstring OnlineHelpAddress(const wchar_t* pszPage)
{
    if (IsLanguage(L"en"))
        return std::wstring();
    // A language that is chosen but has no tutorials does not end the walk.
    for (const wchar_t* pszCode : {L"cn", L"de", L"fr", L"es", L"it", L"ja"})
        if (IsLanguage(pszCode) && IsOnlineHelpValid(pszCode))
            return GetObjectLang()->GetString(L"0145") + pszPage;
    return std::wstring();
}

bool StartHelpViewer(const std::wstring& strPage)
{
    std::lock_guard<std::mutex> lock(g_helpMutex);
    // At most one help viewer of ours runs: the one before is ended, and
    // gone, before the next starts.
    if (g_help.hProcess) {
        PlatTerminateProcess(g_help, 0);
        PlatWaitProcess(g_help, 2000);
        PlatCloseProcess(&g_help);
    }
    std::vector<std::wstring> vecArgs;
    if (!strPage.empty())
        vecArgs.push_back(strPage);
    // By its full path, as the program to run: no other program of that name is found instead.
    if (PlatStartProcessEx(BesideProgram(L"Help.exe"), vecArgs, true, &g_help))
        return true;
    g_help = PlatProcess{};
    GetObjectLog()->Write("%s: the help viewer did not start.", ZX_LOC);
    return false;
}

void ShowHelpPage(const char* pszPage)
{
    const std::wstring strOnline = OnlineHelpAddress(L"tutorials.html");
    if (!strOnline.empty()) {
        OpenWebAddress(strOnline);
        return;
    }
    if (!StartHelpViewer(PlatNarrowToWide(pszPage ? pszPage : ""))) {
        const std::wstring strText = GetObjectLang()->GetString(L"0315");
        const std::wstring strCaption = GetObjectLang()->GetString(L"1609");
        PlatGetShell()->ShowMessage(strText, strCaption);
    }
}

void CloseHelpViewer()
{
    std::lock_guard<std::mutex> lock(g_helpMutex);
    if (g_help.hProcess) {
        PlatTerminateProcess(g_help, 0);
        PlatWaitProcess(g_help, 5000);
        PlatCloseProcess(&g_help);
    }
}
