#include "services/weblink.h"

#include <cwctype>
#include <mutex>

#include "engine/lang/translang.h"
#include "engine/ops/opthelp.h"
#include "engine/report/logfile.h"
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
    const std::wstring strAddress = PlatNarrowToWide(pszAddress);
    // Addresses come from language files and downloaded files: anything but
    // a web address (a program, a file, another scheme) is never handed to the shell.
    if (!IsWebAddress(strAddress)) {
        GetObjectLog()->Write("%s: not a web address, not opened: %s", ZX_LOC, pszAddress);
        return FALSE;
    }
    PlatGetShell()->Open(strAddress);
    return TRUE;
}

BOOL OpenUrlFromText(const std::wstring& strAddress)
{
    std::string str = PlatWideToNarrow(strAddress);
    if (str.size() > 259)
        str.resize(259);
    return OpenUrl(str.c_str());
}

BOOL ShellOpen(const wchar_t* pszPath)
{
    return pszPath && PlatGetShell()->Open(pszPath) ? TRUE : FALSE;
}

int IsOnlineHelpValid(const wchar_t* pszCode)
{
    const std::wstring strKey = std::wstring(L"online_help_valid_") + (pszCode ? pszCode : L"");
    return PlatProfileGetInt(BesideProgram(L"upgrade.ini"), L"LANG", strKey.c_str(), 0);
}

void ShowHelpPage(const char* pszPage)
{
    if (!IsLanguage(L"en")) {
        for (const wchar_t* pszCode : {L"cn", L"de", L"fr", L"es", L"it", L"ja"}) {
            if (IsLanguage(pszCode) && IsOnlineHelpValid(pszCode)) {
                const std::wstring strAddress = GetObjectLang()->GetString(L"0145") + L"tutorials.html";
                if (IsWebAddress(strAddress))
                    PlatGetShell()->Open(strAddress);
                else
                    GetObjectLog()->Write("%s: not a web address, not opened: %s", ZX_LOC,
                                          PlatWideToNarrow(strAddress).c_str());
                return;
            }
        }
    }
    std::lock_guard<std::mutex> lock(g_helpMutex);
    // At most one help viewer of ours runs.
    if (g_help.hProcess) {
        PlatTerminateProcess(g_help, 0);
        PlatCloseProcess(&g_help);
    }
    std::vector<std::wstring> vecArgs;
    if (pszPage)
        vecArgs.push_back(PlatNarrowToWide(pszPage));
    if (!PlatStartProcessEx(BesideProgram(L"Help.exe"), vecArgs, true, &g_help)) {
        g_help = PlatProcess{};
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
