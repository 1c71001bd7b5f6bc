/*
 * Converts a mounted FAT volume to NTFS by running the system's convert.exe on two pipes and
 * turning its output into progress records. StartConvert tries to dismount the volume, starts the
 * tool and reads its output: each chunk goes to Answer for the prompts, then to the check parser
 * or the convert parser, depending on the phase. Once the counted share is used up a ticker thread
 * sends the records instead; it is joined before the final one, so records of a run never overlap.
 * StopConvertProcesses ends a run from another thread, through flags under g_runMutex.
 */
#include "engine/winsvc/cnvfat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "platform/clock.h"
#include "platform/ntspace.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"

namespace {

constexpr uint32_t kReadBytes = 8192;
constexpr size_t kOutputKept = 8000;
constexpr size_t kDetailChars = 600;
constexpr size_t kLineMax = 1023;
constexpr size_t kNameMax = 511;
// The counted phase fills 1 to 50 percent, the ticker goes on from 50 to 97, and 100 is left for
// the record of success.
constexpr int kCountedShare = 50;
constexpr int kTickerTop = 97;
constexpr int64_t kUnknownVolumeUnits = 209715200;  // 100 GiB in 512-byte units
constexpr DWORD kPollMs = 10;
constexpr DWORD kTickerSlice = 50;
constexpr const char* kYesNoPrompt = "(Y/N)";

// The tool's output split at CR (an LF right after a CR belongs to it);
// lines are cut at 1023 characters. bWithRest adds what follows the last CR.
std::vector<std::string> SplitAtCr(const std::string& str, bool bWithRest)
{
    std::vector<std::string> vec;
    size_t nStart = 0;
    for (size_t i = 0; i < str.size(); ++i) {
        if (str[i] != '\r')
            continue;
        vec.push_back(str.substr(nStart, std::min(i - nStart, kLineMax)));
        if (i + 1 < str.size() && str[i + 1] == '\n')
            ++i;
        nStart = i + 1;
    }
    // The rest is added even when empty, as a single blank. It is cut one character shorter to
    // leave room for that blank: "a\r\nb" gives "a" and "b ".
    if (bWithRest)
        vec.push_back(str.substr(nStart, std::min(str.size() - nStart, kLineMax - 1)) + " ");
    return vec;
}

// m_mutex guards the handles against a Terminate from a second thread. Read, Write and GetExitCode
// use them without it, so these and CloseAll must be called from one thread.
class CNativeConvertChannel : public IConvertToolChannel {
public:
    int StartTool(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs) override
    {
        PlatPipedProcess process;
        if (!PlatStartProcessPiped(strProgram, vecArgs, &process))
            return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_process = process;
        return 1;
    }
    int Read(char* pBuf, uint32_t nBytes, uint32_t* pRead) override
    {
        // Holds no lock: the read blocks, and with m_mutex held Terminate could not get in to end
        // the tool.
        DWORD n = 0;
        const bool b = PlatPipeRead(m_process.hOutput, pBuf, nBytes, &n);
        *pRead = n;
        return b ? 1 : 0;
    }
    int Write(const char* pBuf, uint32_t nBytes) override
    {
        return PlatPipeWrite(m_process.hInput, pBuf, nBytes) ? 1 : 0;
    }
    int GetExitCode(uint32_t* pCode) override
    {
        PlatWaitProcess(m_process.process, INFINITE);
        DWORD dw = 0;
        if (!PlatGetExitCode(m_process.process, &dw))
            return 0;
        *pCode = dw;
        return 1;
    }
    void Terminate() override
    {
        // Held through the wait, so that CloseAll cannot close the process handle while it is in
        // use here.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_process.process.hProcess)
            return;
        PlatTerminateProcess(m_process.process, 0);
        PlatWaitProcess(m_process.process, INFINITE);
    }
    void CloseAll() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        PlatPipeClose(&m_process.hOutput);
        PlatPipeClose(&m_process.hInput);
        PlatCloseProcess(&m_process.process);
    }

private:
    std::mutex m_mutex;
    PlatPipedProcess m_process;
};

std::atomic<IConvertToolChannel*> g_pReplacement{nullptr};

// The tool being followed; StopConvertProcesses acts only while one runs.
std::mutex g_runMutex;
bool g_bRunning = false;
bool g_bStopped = false;

// Cuts the text to what fits and ends it with a zero: 1024 bytes take at most 1023 characters.
// nCapacity must be at least 1, since nCapacity - 1 would wrap at 0.
void CopyText(char* pDst, size_t nCapacity, const std::string& str)
{
    const size_t n = std::min(str.size(), nCapacity - 1);
    std::memcpy(pDst, str.data(), n);
    pDst[n] = '\0';
}

} // namespace

IConvertToolChannel* GetConvertToolChannel()
{
    static CNativeConvertChannel s_native;
    IConvertToolChannel* p = g_pReplacement.load();
    return p ? p : &s_native;
}

IConvertToolChannel* SetConvertToolChannel(IConvertToolChannel* pChannel)
{
    return g_pReplacement.exchange(pChannel);
}

std::wstring GetConvertToolPath()
{
    return GetSystemFolder() + PLAT_PATH_SEP_W + L"convert.exe";
}

// Stops counting at the completion line, but looks for the last name over all lines, from the end.
// "\A\B.TXT\r" gives nFiles 1 and strFile "B.TXT".
CnvCheckChunk ParseCheckChunk(const std::string& strChunk)
{
    CnvCheckChunk result;
    const std::vector<std::string> vecLines = SplitAtCr(strChunk, true);
    for (const std::string& str : vecLines) {
        if (!str.empty() && str[0] == '\\') {
            ++result.nFiles;
            continue;
        }
        // A line can hold a path further in; a "100" in such a line must not end the check phase.
        if (str.find("100") != std::string::npos && str.find('\\') == std::string::npos) {
            result.bComplete = true;
            break;
        }
    }
    for (auto it = vecLines.rbegin(); it != vecLines.rend(); ++it) {
        if (it->empty() || (*it)[0] != '\\')
            continue;
        std::string strName = it->substr(it->rfind('\\') + 1);
        // The rest after the last CR carries a blank of its own.
        if (&*it == &vecLines.back() && !strName.empty() && strName.back() == ' ')
            strName.pop_back();
        result.strFile = strName.substr(0, kNameMax);
        break;
    }
    return result;
}

// Takes only lines closed by a CR, so a line split over two chunks is counted once, in the chunk
// that brings its CR.
CnvConvertChunk ParseConvertChunk(const std::string& strChunk)
{
    CnvConvertChunk result;
    const std::vector<std::string> vecLines = SplitAtCr(strChunk, false);
    result.nLines = static_cast<int64_t>(vecLines.size());
    if (!vecLines.empty())
        result.strLast = vecLines.back().substr(0, kNameMax);
    return result;
}

// Scales the converted share to 50 and cuts it to a whole number: 30 of 120 gives 12. The result
// passes 50 when more lines are converted than files were checked; StartConvert clamps it.
int CountedConvertPercent(int64_t nConverted, int64_t nChecked)
{
    if (nChecked <= 0)
        nChecked = 1;
    return static_cast<int>(static_cast<double>(nConverted) / static_cast<double>(nChecked) * kCountedShare);
}

// 2097152 units of 512 bytes are 1 GiB. The division is on integers, so only whole GiB count, at
// 35 ms each: 209715200 units give 3500 ms, and less than 1 GiB gives 0.
uint32_t TickerDelay(int64_t nVolumeUnits)
{
    return static_cast<uint32_t>(static_cast<double>(nVolumeUnits / 2097152) * 35.0);
}

// The label is written to the tool as one input line, so control characters, CR and LF among them,
// are refused. An empty label passes.
bool CCnvfat::IsLabelAcceptable(const std::wstring& strLabel)
{
    if (strLabel.size() > 32)
        return false;
    return std::all_of(strLabel.begin(), strLabel.end(), [](wchar_t ch) { return ch >= 0x20 && ch != 0x7F; });
}

// g_bRunning belongs to the whole process: creating or destroying a CCnvfat while another one
// converts clears it, and StopConvertProcesses would then do nothing. Keep to one object at a
// time.
CCnvfat::CCnvfat(uint32_t nDisk, uint64_t nStartSector, const wchar_t* pszLabel)
    : m_nDisk(nDisk), m_nStartSector(nStartSector), m_strLabelWide(pszLabel ? pszLabel : L"")
{
    m_strLabel = PlatWideToNarrow(m_strLabelWide).substr(0, 63);
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_bRunning = false;
}

// The ticker uses the members, so it is joined before they go; destroying a joinable std::thread
// would also end the process.
CCnvfat::~CCnvfat()
{
    StopTicker();
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_bRunning = false;
}

void CCnvfat::Send(ConvertStatus& status)
{
    if (m_pfnCallback)
        m_pfnCallback(&status, m_pData);
}

// Runs on the ticker thread. The first record says 50, each further one adds 1, and at 97 the
// thread returns by itself: 47 waits, or 164.5 seconds at 3500 ms each.
void CCnvfat::RunTicker()
{
    const uint32_t nDelay = TickerDelay(m_nVolumeUnits);
    ConvertStatus status{};
    status.bCheckDone = 1;
    for (int i = 0; !m_bTickerStop; ++i) {
        status.nPercent = std::min(kCountedShare + i, kTickerTop);
        Send(status);
        if (status.nPercent >= kTickerTop)
            return;
        // Waits in slices so that a stop is seen soon.
        for (uint32_t nWaited = 0; nWaited < nDelay && !m_bTickerStop; nWaited += kTickerSlice)
            PlatSleep(std::min<uint32_t>(kTickerSlice, nDelay - nWaited));
    }
}

void CCnvfat::StopTicker()
{
    m_bTickerStop = true;
    if (m_ticker.joinable())
        m_ticker.join();
}

// Collects output in m_strPromptScan because a prompt may be split over two reads: "(Y" and "/N)"
// match once the second has been added. The volume's name in the output is taken as the request
// for the label.
void CCnvfat::Answer(const std::string& strChunk, IConvertToolChannel* pChannel)
{
    m_strPromptScan += strChunk;
    if (!m_bLabelAnswered && m_strPromptScan.find(m_strVolumeName) != std::string::npos) {
        m_bLabelAnswered = true;
        const std::string strAnswer = m_strLabel + "\r\n";
        if (!pChannel->Write(strAnswer.data(), static_cast<uint32_t>(strAnswer.size())))
            GetObjectLog()->Write("%s: Failed to write label to pipe.", ZX_LOC);
    }
    // Each yes/no question is answered once.
    for (size_t nPos; (nPos = m_strPromptScan.find(kYesNoPrompt)) != std::string::npos;) {
        if (!pChannel->Write("Y\r\n", 3))
            GetObjectLog()->Write("%s: Failed to write data to pipe.", ZX_LOC);
        m_strPromptScan.erase(0, nPos + std::strlen(kYesNoPrompt));
    }
    // Keep only what may still be the start of a prompt.
    const size_t nKeep = std::max(m_strVolumeName.size(), std::strlen(kYesNoPrompt));
    if (m_strPromptScan.size() > nKeep)
        m_strPromptScan.erase(0, m_strPromptScan.size() - nKeep);
}

// An object serves one run: the counters, the kept output and m_bLabelAnswered are not reset here.
// The callback is called on this thread and, in the ticker phase, on the ticker's.
int CCnvfat::StartConvert(ConvertCallback pfnCallback, void* pData)
{
    ILogFile* pLog = GetObjectLog();
    m_pfnCallback = pfnCallback;
    m_pData = pData;
    if (!IsLabelAcceptable(m_strLabelWide)) {
        pLog->Write("%s: The volume label holds characters the conversion tool cannot be given.", ZX_LOC);
        return 0;
    }
    IVol* pVol = GetObjectVol();
    if (!pVol->DismountPartition(m_nDisk, static_cast<int64_t>(m_nStartSector)))
        pLog->Write("%s: Dismount the volume failed in StartConvert.", ZX_LOC);
    wchar_t szGuid[128] = {};
    if (!pVol->GetVolumeGuid(szGuid, 128, m_nDisk, static_cast<int64_t>(m_nStartSector))) {
        pLog->Write("%s: Failed to get the volume GUID of disk %u at sector %llu.", ZX_LOC, m_nDisk,
                    static_cast<unsigned long long>(m_nStartSector));
        pLog->Write("%s: Create process failed with convert.exe", ZX_LOC);
        return 0;
    }
    const std::wstring strVolume = std::wstring(L"\\\\?\\Volume") + szGuid;
    m_strVolumeName = PlatWideToNarrow(strVolume);
    m_nVolumeUnits = kUnknownVolumeUnits;
    // The size only sets the ticker's pace, so a failure here leaves the 100 GiB default and the
    // conversion goes on.
    HANDLE hVolume = pVol->OpenDevVolume(m_nDisk, static_cast<int64_t>(m_nStartSector), GENERIC_READ);
    uint64_t nTotal = 0;
    if (hVolume && hVolume != INVALID_HANDLE_VALUE &&
        GetObjectSys()->QueryVolumeSizes(hVolume, nullptr, &nTotal, nullptr) && nTotal)
        m_nVolumeUnits = static_cast<int64_t>(nTotal >> 9);
    else
        pLog->Write("%s: Get the used sector of volume by GetDiskFreeSpace2 failed.", ZX_LOC);
    // Closed before the tool starts, so that the runner holds no handle of its own on the volume
    // meanwhile.
    if (hVolume && hVolume != INVALID_HANDLE_VALUE)
        PlatGetNtSpace()->Close(hVolume);

    IConvertToolChannel* pChannel = GetConvertToolChannel();
    const std::wstring strTool = GetConvertToolPath();
    if (!pChannel->StartTool(strTool, {strVolume, L"/V", L"/FS:NTFS"})) {
        pLog->Write("%s: CreateProcess failed", ZX_LOC);
        pLog->Write("%s: Create process failed with convert.exe", ZX_LOC);
        pChannel->CloseAll();
        return 0;
    }
    {
        // g_bStopped is cleared so that the stop of an earlier run is not taken for one of this
        // run.
        std::lock_guard<std::mutex> lock(g_runMutex);
        g_bRunning = true;
        g_bStopped = false;
    }

    bool bCheckDone = false;
    bool bCheckTextSent = false;
    bool bCountedDone = false;
    bool bWaitTextSent = false;
    int nLastPercent = 0;
    std::vector<char> vecBuf(kReadBytes);
    for (;;) {
        uint32_t nRead = 0;
        if (!pChannel->Read(vecBuf.data(), kReadBytes, &nRead) || nRead == 0)
            break;
        const std::string strChunk(vecBuf.data(), nRead);
        m_strOutput += strChunk;
        if (m_strOutput.size() > kOutputKept)
            m_strOutput.erase(0, m_strOutput.size() - kOutputKept);
        Answer(strChunk, pChannel);

        ConvertStatus status{};
        if (!bCheckDone) {
            const CnvCheckChunk check = ParseCheckChunk(strChunk);
            m_nChecked += check.nFiles;
            if (check.bComplete) {
                pLog->Write("%s: Checking partition completely.", ZX_LOC);
                bCheckDone = true;
            }
            status.bCheckDone = bCheckDone ? 1 : 0;
            if (!check.strFile.empty())
                CopyText(status.szStatus, sizeof(status.szStatus), "Checking Partition: " + check.strFile);
            else if (!bCheckTextSent)
                CopyText(status.szStatus, sizeof(status.szStatus), "Check Partition, please wait...");
            bCheckTextSent = true;
            Send(status);
        } else if (!m_ticker.joinable()) {
            // m_ticker stays joinable until StopTicker, so once it has started, output is still
            // read and answered but sends no more records from here.
            const CnvConvertChunk conv = ParseConvertChunk(strChunk);
            m_nConverted += conv.nLines;
            if (m_nChecked == 0)
                m_nChecked = 1;
            int nCounted = CountedConvertPercent(m_nConverted, m_nChecked);
            // The counted part is over: the value is held at 49, so that with the +1 the record
            // says 50, where the ticker begins.
            if (nCounted >= kCountedShare) {
                status.bNoCancel = 1;
                nCounted = kCountedShare - 1;
                bCountedDone = true;
            }
            status.bCheckDone = 1;
            status.nPercent = nCounted + 1;
            nLastPercent = status.nPercent;
            if (!bCountedDone)
                CopyText(status.szStatus, sizeof(status.szStatus), "Converting Partition: " + conv.strLast);
            else if (!bWaitTextSent) {
                CopyText(status.szStatus, sizeof(status.szStatus), "Converting Partition, please wait...");
                bWaitTextSent = true;
            }
            Send(status);
            if (bCountedDone) {
                // The thread starts only after the record above was sent, and with the flag
                // cleared, since RunTicker leaves its loop on it.
                m_bTickerStop = false;
                m_ticker = std::thread([this] { RunTicker(); });
            }
        }
        PlatSleep(kPollMs);
    }
    StopTicker();

    bool bStopped;
    {
        // Cleared before CloseAll: a stop that holds the lock finishes its Terminate first, and a
        // later one finds nothing running.
        std::lock_guard<std::mutex> lock(g_runMutex);
        bStopped = g_bStopped;
        g_bRunning = false;
    }
    uint32_t nExit = 0;
    const bool bHaveExit = !bStopped && pChannel->GetExitCode(&nExit);
    pChannel->CloseAll();
    if (bStopped)
        return 1;
    if (!bHaveExit) {
        pLog->Write("%s: The conversion tool's exit code cannot be read.", ZX_LOC);
        // An exit code that cannot be read counts as a failure; nResult then carries -1.
        nExit = 0xFFFFFFFFu;
    }

    ConvertStatus last{};
    last.bCheckDone = 1;
    last.bFinished = 1;
    if (nExit != 0) {
        last.nResult = static_cast<int32_t>(nExit);
        last.nPercent = nLastPercent;
        CopyText(last.szStatus, sizeof(last.szStatus), "Converting Partition to fail!");
        std::string strTail = m_strOutput.size() > kDetailChars ? m_strOutput.substr(m_strOutput.size() - kDetailChars)
                                                                 : m_strOutput;
        wchar_t chLetter = 0;
        if (pVol->GetDriveLetter(&chLetter, m_nDisk, static_cast<int64_t>(m_nStartSector)) && chLetter &&
            chLetter != L'*') {
            // The first mention of the volume's long name in the tail is replaced by its drive
            // letter, such as "C:", when it has one.
            const size_t nPos = strTail.find(m_strVolumeName);
            if (nPos != std::string::npos)
                strTail.replace(nPos, m_strVolumeName.size(), std::string(1, static_cast<char>(chLetter)) + ":");
        }
        const std::string strDetails = "The detail error message is as follows:\r\n......\r\n" + strTail;
        CopyText(last.szMessage, sizeof(last.szMessage), strDetails);
        pLog->Write("%s: %s", ZX_LOC, last.szMessage);
        pLog->Write("%s: Converting Partition to fail! Convert File Count:%lld  Check File Count:%lld", ZX_LOC,
                    static_cast<long long>(m_nConverted), static_cast<long long>(m_nChecked));
    } else {
        last.nPercent = 100;
        CopyText(last.szStatus, sizeof(last.szStatus), "Successed in Converting Partition!");
        pLog->Write("%s: Successed in Converting Partition! Convert File Count:%lld  Check File Count:%lld", ZX_LOC,
                    static_cast<long long>(m_nConverted), static_cast<long long>(m_nChecked));
    }
    Send(last);
    return 1;
}

// Takes g_runMutex first and the channel's own lock inside Terminate; the runner never holds both.
// The channel is fetched anew here, so it must not be replaced during a run.
void CCnvfat::StopConvertProcesses()
{
    std::lock_guard<std::mutex> lock(g_runMutex);
    if (!g_bRunning)
        return;
    g_bStopped = true;
    GetConvertToolChannel()->Terminate();
}
