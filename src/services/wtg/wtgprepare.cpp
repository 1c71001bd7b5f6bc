#include "services/wtg/wtgprepare.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "engine/report/logfile.h"
#include "platform/guidgen.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"

namespace {

#ifdef _WIN32
constexpr wchar_t kSep = L'\\';
#else
constexpr wchar_t kSep = L'/';
#endif

// The poll period of the bar, as the user sees it move.
constexpr auto kPollPeriod = std::chrono::milliseconds(500);
// What the log keeps of a failed tool's own words.
constexpr size_t kOutputTail = 512;

std::wstring Join(const std::wstring& strFolder, const std::wstring& strName)
{
    if (!strFolder.empty() && (strFolder.back() == L'\\' || strFolder.back() == L'/'))
        return strFolder + strName;
    return strFolder + kSep + strName;
}

// A member of the image by its exact path from the image's root (no search
// through the tree, so no other folder's file of that name is taken).
std::wstring Member(std::initializer_list<const wchar_t*> parts)
{
    std::wstring str;
    for (const wchar_t* psz : parts) {
        if (!str.empty())
            str += kSep;
        str += psz;
    }
    return str;
}

void LogLine(IWtgReport* pReport, const char* pszLoc, const char* pszFormat, ...)
{
    if (!pReport)
        return;
    char szText[1024];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);
    pReport->Log(std::string(pszLoc) + ":" + szText);
}

// Only a plain file is the image: a link an image carried would lead the
// tools to a file elsewhere.
bool IsPlainFile(const std::wstring& strPath)
{
    std::error_code ec;
    return std::filesystem::symlink_status(std::filesystem::path(strPath), ec).type() ==
           std::filesystem::file_type::regular;
}

uint64_t FileBytes(const std::wstring& strPath)
{
    std::error_code ec;
    const uintmax_t n = std::filesystem::file_size(std::filesystem::path(strPath), ec);
    return ec ? 0 : static_cast<uint64_t>(n);
}

// A thread that calls its step every poll period until it is told to end
// (a wait on a condition, so the end is at once).
class CPoller {
public:
    explicit CPoller(std::function<void()> pfnStep) : m_thread([this, pfnStep] {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_bEnd) {
            lock.unlock();
            pfnStep();
            lock.lock();
            m_cv.wait_for(lock, kPollPeriod, [this] { return m_bEnd; });
        }
    })
    {
    }
    ~CPoller() { End(); }
    void End()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bEnd = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bEnd = false;
    std::thread m_thread;
};

} // namespace

WtgSource WtgSourceKind(const std::wstring& strImagePath)
{
    if (strImagePath.size() < 4)
        return WtgSource_Bad;
    std::wstring strExt = strImagePath.substr(strImagePath.size() - 4);
    for (wchar_t& ch : strExt) {
        if (ch >= L'a' && ch <= L'z')
            ch = static_cast<wchar_t>(ch - L'a' + L'A');
    }
    if (strExt == L".WIM")
        return WtgSource_Wim;
    if (strExt == L".ESD")
        return WtgSource_Esd;
    return WtgSource_Iso;
}

const wchar_t* WtgOutcomeTextKey(WtgOutcome outcome)
{
    switch (outcome) {
    case WtgOutcome_Ready:
        return L"0814";
    case WtgOutcome_ExtractFailed:
    case WtgOutcome_ExportFailed:
    case WtgOutcome_NoFolder:
        return L"0819";
    case WtgOutcome_NoImage:
        return L"0820";
    case WtgOutcome_WimRefused:
        return L"8963";
    case WtgOutcome_BadPath:
        return L"0811";
    case WtgOutcome_Stopped:
        break;
    }
    return L"";
}

bool CWtgPercentParser::Feed(const char* pData, size_t nBytes, int* pnPercent)
{
    bool bGot = false;
    for (size_t i = 0; i < nBytes; ++i) {
        const char ch = pData[i];
        if (ch == '(') {
            m_bOpen = true;
            m_strTail.clear();
        } else if (m_bOpen && ch == '%') {
            m_bOpen = false;
            // Only digits make a percent: "(see %s)" or a cut number is no progress.
            bool bDigits = !m_strTail.empty() && m_strTail.size() <= 3;
            int n = 0;
            for (char d : m_strTail) {
                if (d < '0' || d > '9') {
                    bDigits = false;
                    break;
                }
                n = n * 10 + (d - '0');
            }
            if (bDigits && n <= 100) {
                *pnPercent = n;
                bGot = true;
            }
        } else if (m_bOpen) {
            if (m_strTail.size() < 8)
                m_strTail += ch;
            else
                m_bOpen = false;
        }
    }
    return bGot;
}

int WtgSizePollPercent(uint64_t nFileBytes)
{
    const double dPercent = static_cast<double>(nFileBytes) / 2147483648.0 * 100.0;
    if (dPercent >= kWtgSizePollCap)
        return kWtgSizePollCap;
    return static_cast<int>(dPercent);
}

std::wstring WtgElapsedText(const std::wstring& strLabel, unsigned nElapsedMs)
{
    const unsigned nSeconds = nElapsedMs / 1000;
    wchar_t szTime[32];
    std::swprintf(szTime, 32, L"%02u:%02u:%02u", nElapsedMs / 3600000, (nSeconds % 3600) / 60, (nSeconds % 3600) % 60);
    return strLabel + L": " + szTime;
}

int WtgElapsedBar(int nPercent)
{
    return nPercent == 0 ? 1 : nPercent;
}

CWtgPrepare::~CWtgPrepare()
{
    RequestStop();
    Wait();
}

bool CWtgPrepare::Start(const WtgTaskParam& param, IWtgReport* pReport, std::function<void(WtgOutcome)> pfnEnd)
{
    if (m_bRunning.exchange(true))
        return false;
    if (m_worker.joinable())
        m_worker.join();
    m_bStop = false;
    try {
        m_worker = std::thread([this, param, pReport, pfnEnd] {
            const WtgOutcome outcome = Run(param, pReport);
            if (pfnEnd)
                pfnEnd(outcome);
            m_bRunning = false;
        });
    } catch (const std::system_error&) {
        m_bRunning = false;
        return false;
    }
    return true;
}

void CWtgPrepare::RequestStop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
    // A tool that has ended already is left alone (its number may be reused).
    if (m_running.hProcess && !PlatGetExitCode(m_running, nullptr))
        PlatTerminateProcess(m_running, 1);
}

void CWtgPrepare::Wait()
{
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
        m_worker.join();
}

bool CWtgPrepare::RemoveWorkFolder()
{
    if (m_strWorkFolder.empty())
        return true;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(m_strWorkFolder), ec);
    if (ec || PlatPathExists(m_strWorkFolder))
        return false;
    m_strWorkFolder.clear();
    m_strPrepared.clear();
    return true;
}

CWtgPrepare::ToolEnd CWtgPrepare::RunTool(WtgTool tool, const std::wstring& strProgram,
                                          const std::vector<std::wstring>& vecArgs, IWtgReport* pReport,
                                          const std::wstring& strPollBase)
{
    PlatPipedProcess piped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop)
            return ToolEnd_Stopped;
        if (!PlatStartProcessPiped(strProgram, vecArgs, &piped)) {
            LogLine(pReport, ZX_LOC, "CreateProcess failed! ErrorCode:%lu", static_cast<unsigned long>(PlatGetLastError()));
            return ToolEnd_NotStarted;
        }
        m_running = piped.process;
    }
    // Nothing is ever typed to a tool: a question it asks reads the end of its input.
    PlatPipeClose(&piped.hInput);
    if (OnToolStarted)
        OnToolStarted(tool);

    std::atomic<int> nExportPercent{0};
    std::string strTail;
    std::thread reader([&] {
        CWtgPercentParser parser;
        char buf[4096];
        DWORD nRead = 0;
        while (PlatPipeRead(piped.hOutput, buf, sizeof(buf), &nRead)) {
            int nPercent = 0;
            if (tool == WtgTool_Export && parser.Feed(buf, nRead, &nPercent))
                nExportPercent = nPercent;
            strTail.append(buf, nRead);
            if (strTail.size() > kOutputTail)
                strTail.erase(0, strTail.size() - kOutputTail);
        }
    });
    CPoller poller([&] {
        if (!pReport)
            return;
        if (tool == WtgTool_Export) {
            pReport->SetBar(nExportPercent.load());
            return;
        }
        // The extracted file grows under one of two names; until it is there the bar stays.
        for (const wchar_t* pszExt : {L".wim", L".esd"}) {
            const std::wstring strPath = strPollBase + pszExt;
            if (PlatPathExists(strPath)) {
                pReport->SetBar(WtgSizePollPercent(FileBytes(strPath)));
                return;
            }
        }
    });

    PlatWaitProcess(piped.process, INFINITE);
    DWORD dwExit = 0;
    bool bExit = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bExit = PlatGetExitCode(piped.process, &dwExit);
        PlatCloseProcess(&piped.process);
        m_running = PlatProcess{};
    }
    reader.join();
    PlatPipeClose(&piped.hOutput);
    poller.End();
    if (pReport)
        pReport->SetBar(0);

    if (m_bStop)
        return ToolEnd_Stopped;
    const char* pszWhat = tool == WtgTool_Export ? "Export wim file" : "Extract wim file";
    if (!bExit) {
        LogLine(pReport, ZX_LOC, "GetExitCodeProcess failed! ErrorCode:%lu",
                static_cast<unsigned long>(PlatGetLastError()));
        return ToolEnd_Failed;
    }
    if (dwExit != 0) {
        for (char& ch : strTail) {
            if (ch == '\r' || ch == '\n')
                ch = ' ';
        }
        LogLine(pReport, ZX_LOC, "%s failed! ExitCode:%lu Output:%s", pszWhat, static_cast<unsigned long>(dwExit),
                strTail.c_str());
        return ToolEnd_Failed;
    }
    return ToolEnd_Ok;
}

WtgOutcome CWtgPrepare::End(WtgOutcome outcome)
{
    if (m_bStop)
        outcome = WtgOutcome_Stopped;
    if (outcome != WtgOutcome_Ready) {
        m_strPrepared.clear();
        RemoveWorkFolder();
    }
    return outcome;
}

WtgOutcome CWtgPrepare::Run(const WtgTaskParam& param, IWtgReport* pReport)
{
    m_strPrepared.clear();
    m_strWorkFolder.clear();
    const WtgSource source = WtgSourceKind(param.strImagePath);
    if (source == WtgSource_Bad)
        return WtgOutcome_BadPath;
    if (source == WtgSource_Wim)
        return WtgOutcome_WimRefused;
    if (m_bStop)
        return WtgOutcome_Stopped;

    uint8_t guid[16];
    if (!GenerateGuid(guid)) {
        LogLine(pReport, ZX_LOC, "GenerateGuid failed");
        return WtgOutcome_NoFolder;
    }
    wchar_t szName[48];
    std::swprintf(szName, 48, L"zxwtg-");
    for (int i = 0; i < 8; ++i)
        std::swprintf(szName + 6 + 2 * i, 3, L"%02x", guid[i]);
    const std::wstring strFolder = Join(param.strTempRoot, szName);
    // A name taken already is someone else's: never reused, never emptied.
    if (PlatPathExists(strFolder) || !PlatCreatePrivateFolder(strFolder)) {
        LogLine(pReport, ZX_LOC, "CreateFolder failed! ErrorCode:%lu", static_cast<unsigned long>(PlatGetLastError()));
        return WtgOutcome_NoFolder;
    }
    m_strWorkFolder = strFolder;

    if (source == WtgSource_Esd) {
        if (pReport)
            pReport->SetStatus(L"", L"Extract wim from esd file...");
        return End(Export(param, param.strImagePath, pReport));
    }
    return End(RunIso(param, pReport));
}

WtgOutcome CWtgPrepare::RunIso(const WtgTaskParam& param, IWtgReport* pReport)
{
    if (pReport)
        pReport->SetStatus(L"0818", L"");
    struct Attempt {
        std::wstring strWim, strEsd;
    };
    const Attempt attempts[] = {
        {Member({L"sources", L"install.wim"}), Member({L"sources", L"install.esd"})},
        {Member({L"x86", L"sources", L"install.wim"}), Member({L"x86", L"sources", L"install.esd"})},
    };
    for (const Attempt& attempt : attempts) {
        const std::wstring strBase = Join(m_strWorkFolder, attempt.strWim.substr(0, attempt.strWim.size() - 4));
        // -aos: a file that is there already is kept, never written over.
        const std::vector<std::wstring> vecArgs = {L"x", L"-aos", L"-bd", param.strImagePath, L"-o" + m_strWorkFolder,
                                                   attempt.strWim, attempt.strEsd};
        const ToolEnd end = RunTool(WtgTool_Extract, param.strArchiveToolPath, vecArgs, pReport, strBase);
        if (end == ToolEnd_Stopped)
            return WtgOutcome_Stopped;
        if (end != ToolEnd_Ok)
            return WtgOutcome_ExtractFailed;
        if (pReport)
            pReport->SetBar(100);
        if (IsPlainFile(strBase + L".wim")) {
            m_strPrepared = strBase + L".wim";
            return WtgOutcome_Ready;
        }
        if (IsPlainFile(strBase + L".esd")) {
            const std::wstring strEsd = strBase + L".esd";
            const WtgOutcome outcome = Export(param, strEsd, pReport);
            // The extracted ESD is this run's own file; the WIM replaces it.
            PlatDeleteFile(strEsd);
            return outcome;
        }
    }
    return WtgOutcome_NoImage;
}

WtgOutcome CWtgPrepare::Export(const WtgTaskParam& param, const std::wstring& strSource, IWtgReport* pReport)
{
    const std::wstring strTarget = Join(m_strWorkFolder, L"install.wim");
    // The tool adds an image to a WIM that is there; in a fresh folder none is,
    // and one that appeared is not ours to delete.
    if (PlatPathExists(strTarget)) {
        LogLine(pReport, ZX_LOC, "Export target exists");
        return WtgOutcome_ExportFailed;
    }
    const std::vector<std::wstring> vecArgs = {L"export", strSource, L"1", strTarget, L"--compress=maximum"};
    const ToolEnd end = RunTool(WtgTool_Export, param.strWimToolPath, vecArgs, pReport, L"");
    if (end == ToolEnd_Stopped)
        return WtgOutcome_Stopped;
    if (end != ToolEnd_Ok || !IsPlainFile(strTarget))
        return WtgOutcome_ExportFailed;
    m_strPrepared = strTarget;
    return WtgOutcome_Ready;
}
