#include "console/constart.h"

#include <algorithm>
#include <clocale>

#include "console/cmdoperation.h"
#include "console/cmdtext.h"
#include "console/conout.h"
#include "engine/exec/startsettle.h"
#include "engine/report/logfile.h"
#include "services/appcfg.h"
#include "services/bootstate.h"
#include "platform/device.h"
#include "engine/winsvc/sys.h"

namespace {

#ifdef _WIN32
bool IsUserAdmin()
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID pAdmins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &pAdmins))
        return false;
    BOOL bMember = FALSE;
    if (!CheckTokenMembership(nullptr, pAdmins, &bMember))
        bMember = FALSE;
    FreeSid(pAdmins);
    return bMember != FALSE;
}
#endif

// The checks that end the program before any disk is read. Image disks are
// plain files: they need neither rights nor the disk driver, so the checks
// about the machine apply to real disks only.
bool StartupChecksPass(ConsoleStartup& startup)
{
    // The boot status file an earlier restart set aside goes back.
    SwapBootStatFile(true);
#ifdef _WIN32
    if (!PlatIsImageMode() && !IsUserAdmin()) {
        ConPrint(CmdText(L"0322") + L"\n");
        return false;
    }
#endif
    if (startup.pfnStartJobs)
        startup.pfnStartJobs(PlatIsImageMode());
#ifdef _WIN32
    if (PlatIsImageMode())
        return true;
    if (PlatGetOsMajorVersion() >= 6) {
        if (!GetObjectSys()->LoadDrive()) {
            GetObjectLog()->Write("%s: Load drive failed.", ZX_LOC);
            ConPrint(CmdText(L"0323") + L"\n");
            return false;
        }
        startup.bDriverLoaded = true;
    }
    if (GetSystemMetrics(SM_CLEANBOOT) != 0) {
        ConPrint(CmdText(L"0324") + L"\n");
        return false;
    }
#endif
    return true;
}

#ifdef _WIN32
// A long listing must not scroll out of the console window: its buffer keeps
// 200 columns and 1000 lines (never fewer than the window shows). The window
// itself keeps its place and size.
void WidenConsoleBuffer()
{
    if (!GetConsoleWindow())
        return;
    HANDLE hOut = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (hOut == INVALID_HANDLE_VALUE)
        return;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(hOut, &info)) {
        COORD size;
        size.X = std::max<SHORT>(200, static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1));
        size.Y = std::max<SHORT>(1000, static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1));
        SetConsoleScreenBufferSize(hOut, size);
    }
    CloseHandle(hOut);
}
#endif

bool HasConsole()
{
#ifdef _WIN32
    return GetConsoleWindow() != nullptr || AttachConsole(ATTACH_PARENT_PROCESS) != 0 ||
           GetStdHandle(STD_OUTPUT_HANDLE) != nullptr;
#else
    return true;
#endif
}

} // namespace

std::wstring CommandLineTail(const std::wstring& strRaw)
{
    size_t i = 0;
    if (i < strRaw.size() && strRaw[i] == L'"') {
        const size_t nClose = strRaw.find(L'"', 1);
        i = nClose == std::wstring::npos ? strRaw.size() : nClose + 1;
    }
    while (i < strRaw.size() && strRaw[i] != L' ' && strRaw[i] != L'\t')
        ++i;
    while (i < strRaw.size() && (strRaw[i] == L' ' || strRaw[i] == L'\t'))
        ++i;
    return strRaw.substr(i);
}

int ConsoleMain(const std::wstring& strCmdText, ConsoleStartup& startup)
{
    GetObjectLang();
    if (HasConsole()) {
        // Only the output file is wanted here; the messages come with the
        // second parse, where the output then goes.
        CMDLINE_PARAMS first;
        InitCmdLineParams(first, strCmdText);
        ConSetSink([](const std::wstring&, void*) {}, nullptr);
        ParseCmdLine(first);
        ConSetSink(nullptr, nullptr);
        if (first.szOutput[0]) {
            // Checked before anything opens it: the output must not land on a disk.
            const std::wstring strWhy = OutputFileProblem(first.szOutput);
            if (!strWhy.empty()) {
                ConPrint(FormatLangText(kTextBadOutputFile, first.szOutput) + L"(" + strWhy + L")\n");
                return 1;
            }
        }
        if (first.szOutput[0] && !ConRedirectToFile(first.szOutput)) {
            ConPrint(FormatLangText(kTextBadOutputFile, first.szOutput));
            return 1;
        }
        // The user's own locale, not one fixed language's.
        std::setlocale(LC_ALL, "");
#ifdef _WIN32
        SetConsoleTitleW(CmdText(L"1609").c_str());
        WidenConsoleBuffer();
#endif
        CMDLINE_PARAMS second;
        InitCmdLineParams(second, strCmdText);
        if (!ParseCmdLine(second)) {
            GetObjectLog()->Write("%s: Error command line.", ZX_LOC);
            return 1;
        }
        if (!second.szOutput[0])
            ConPrint(CmdFormat(L"1170", ""));
    }

    GetObjectLog()->Write("%s", ("Kavro Zeltrix " + startup.strVersion).c_str());
    GetObjectLog()->Write("%s: Zeltrix started in console mode.", ZX_LOC);
    if (!StartupChecksPass(startup))
        return 1;

    // What a cut stopped (a table write, a move, a hand-off replacement) is
    // settled before the layout is read.
    wchar_t szFolder[MAX_PATH] = {};
    IManager* pMgr = GetManager();
    bool bRead = false;
    {
        // The settling and the scan probe the same disk numbers: one lookup
        // of each serves both.
        const CDiskNumberScan numbers;
        SettleCutsAtStart(GetModuleDir(nullptr, szFolder, MAX_PATH) ? szFolder : L"");
        bRead = pMgr && pMgr->InitManager() && pMgr->GetLast();
    }
    if (!bRead) {
        GetObjectLog()->Write("%s: Failed to init Manager.", ZX_LOC);
        ConPrint(CmdText(L"0284") + L"\n");
        return 1;
    }
    IOperation* pOperation = GetOperation();
    pOperation->Init(pMgr);

    CMDLINE_PARAMS params;
    InitCmdLineParams(params, strCmdText);
    if (!ParseCmdLine(params)) {
        GetObjectLog()->Write("%s: Error command line.", ZX_LOC);
        return 1;
    }
    CCmdOperation cmd(pMgr, pOperation);
    cmd.Run(params);
    GetObjectLog()->Write("%s: Zeltrix console run finished with status %d.", ZX_LOC, cmd.GetExitCode());
#ifdef _WIN32
    FreeConsole();
#endif
    return cmd.GetExitCode();
}
