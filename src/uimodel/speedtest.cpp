#include "uimodel/speedtest.h"

#include <algorithm>
#include <cstdarg>
#include <cwchar>

namespace uim {

namespace {

// STATUS_STACK_BUFFER_OVERRUN: the tool crashed.
constexpr int32_t kToolCrashed = static_cast<int32_t>(0xC0000409u);

constexpr const wchar_t* kLineEnd = L"\r\n";

std::wstring SpeedPrintf(const wchar_t* pszFormat, ...)
{
    wchar_t sz[512] = {};
    va_list args;
    va_start(args, pszFormat);
    std::vswprintf(sz, 512, pszFormat, args);
    va_end(args);
    return sz;
}

void AddLine(std::wstring& out, const std::wstring& strLine)
{
    out += strLine;
    out += kLineEnd;
}

std::wstring DateLine(const SpeedTextOf& text, const SpeedReportTime& t)
{
    return text(L"5140") + SpeedPrintf(L": %d/%02d/%02d %02d:%02d:%02d", t.nYear, t.nMonth, t.nDay, t.nHour,
                                         t.nMinute, t.nSecond);
}

std::wstring Labelled(const SpeedTextOf& text, const wchar_t* pszKey, const std::wstring& strValue)
{
    return text(pszKey) + L": " + strValue;
}

std::wstring SpeedText(double d)
{
    return SpeedPrintf(L"%.2fMB/s", d);
}

} // namespace

double SpeedOfExitCode(int32_t nExitCode)
{
    if (nExitCode == kSpeedToolArgRefused || nExitCode == kToolCrashed || nExitCode < 0)
        return 0.0;
    return static_cast<double>(nExitCode / 10) / 1000.0;
}

void CSpeedTally::Reset()
{
    m_nRuns = 0;
    m_fSum = 0;
    m_fBest = 0;
}

void CSpeedTally::Add(double dSpeed)
{
    const float f = static_cast<float>(dSpeed);
    ++m_nRuns;
    m_fSum += f;
    if (f > m_fBest)
        m_fBest = f;
}

double CSpeedTally::Shown(SpeedResultMode eMode) const
{
    if (m_nRuns == 0)
        return 0.0;
    if (eMode == SpeedMode_Best)
        return m_fBest;
    return m_fSum / static_cast<float>(m_nRuns);
}

int SpeedBlockKiB(int nIndex)
{
    return 4 << nIndex;
}

int SpeedQueueDepth(int nIndex)
{
    return 1 << nIndex;
}

int SpeedThreads(int nIndex)
{
    return 1 << nIndex;
}

int SpeedDurationSeconds(int nIndex)
{
    return nIndex <= 0 ? 5 : 10 * nIndex;
}

int SpeedRuns(int nIndex)
{
    return nIndex + 1;
}

uint64_t SpeedSizeMiB(const std::wstring& strText)
{
    unsigned long long n = 0;
    if (std::swscanf(strText.c_str(), L"%llu", &n) != 1)
        return 0;
    return strText.find(L'G') != std::wstring::npos ? n * 1024 : n;
}

std::wstring SpeedToolOptions(const SpeedRowPlan& row, bool bWrite)
{
    std::wstring s = SpeedPrintf(L"-b%dK -o%d -t%d -W0 -S -w%d", row.nBlockKiB, row.nQueue, row.nThreads, bWrite ? 100 : 0);
    if (row.bRandom)
        s += L" -r";
    if (bWrite)
        s += SpeedPrintf(L" -Z%dK", row.nBlockKiB);
    s += L" -ag";
    return s;
}

std::wstring SpeedToolCommand(const std::wstring& strTool, const std::wstring& strOptions, int nSeconds,
                              uint32_t nProcessId, const std::wstring& strTestFile)
{
    return L"\"" + strTool + L"\" " + strOptions + SpeedPrintf(L" -d%d -A%u -L ", nSeconds, nProcessId) + L"\"" +
           strTestFile + L"\"";
}

std::wstring BuildSimpleSpeedReport(const SimpleSpeedReport& r, const SpeedTextOf& text)
{
    const std::wstring strRule(66, L'-');
    std::wstring out;
    AddLine(out, strRule);
    AddLine(out, r.strTitle);
    AddLine(out, DateLine(text, r.time));
    AddLine(out, Labelled(text, L"5105", text(L"5107")));
    AddLine(out, Labelled(text, L"5108", SpeedPrintf(L"%d MB", r.nSizeMiB)));
    AddLine(out, Labelled(text, L"5109", L"5"));
    AddLine(out, Labelled(text, L"5110", L"5 s"));
    AddLine(out, strRule);
    AddLine(out, Labelled(text, L"5111", text(L"5113")));
    AddLine(out, Labelled(text, L"5114", L"1 MB"));
    AddLine(out, Labelled(text, L"5115", L"8"));
    AddLine(out, Labelled(text, L"5116", L"1"));
    AddLine(out, Labelled(text, L"5117", SpeedText(r.dRead)));
    AddLine(out, Labelled(text, L"5118", SpeedText(r.dWrite)));
    AddLine(out, strRule);
    return out;
}

std::wstring BuildProSpeedReport(const ProSpeedReport& r, const SpeedTextOf& text)
{
    const std::wstring strRule(74, L'-');
    std::wstring out;
    AddLine(out, strRule);
    AddLine(out, r.strTitle);
    AddLine(out, DateLine(text, r.time));
    AddLine(out, Labelled(text, L"5105", text(r.eMode == SpeedMode_Best ? L"5106" : L"5107")));
    const bool bGiB = r.nSizeMiB >= 1024 && r.nSizeMiB % 1024 == 0;
    AddLine(out, Labelled(text, L"5108",
                          SpeedPrintf(bGiB ? L"%llu GB" : L"%llu MB",
                                 static_cast<unsigned long long>(bGiB ? r.nSizeMiB / 1024 : r.nSizeMiB))));
    AddLine(out, Labelled(text, L"5109", SpeedPrintf(L"%d", r.nRuns)));
    AddLine(out, Labelled(text, L"5110", SpeedPrintf(L"%d s", r.nSeconds)));
    AddLine(out, strRule);
    for (int i = 0; i < 4; ++i) {
        const SpeedRowPlan& row = r.rows[i];
        AddLine(out, Labelled(text, L"5111", text(row.bRandom ? L"5112" : L"5113")));
        AddLine(out, Labelled(text, L"5114",
                              row.nBlockKiB < 1024 ? SpeedPrintf(L"%d KB", row.nBlockKiB)
                                                   : SpeedPrintf(L"%d MB", row.nBlockKiB / 1024)));
        AddLine(out, Labelled(text, L"5115", SpeedPrintf(L"%d", row.nQueue)));
        AddLine(out, Labelled(text, L"5116", SpeedPrintf(L"%d", row.nThreads)));
        AddLine(out, Labelled(text, L"5117", SpeedText(r.dRead[i])));
        AddLine(out, Labelled(text, L"5118", SpeedText(r.dWrite[i])));
        AddLine(out, strRule);
    }
    return out;
}

std::wstring SpeedReportFileName(const SpeedReportTime& t)
{
    return SpeedPrintf(L"Kavro Zeltrix - Disk Speed Test %d%02d%02d%02d%02d", t.nYear, t.nMonth, t.nDay, t.nHour,
                  t.nMinute);
}

std::vector<std::pair<int, int>> SpeedSimpleBarSegments(int nLeft, int nRight, int nRuns, int nDone)
{
    std::vector<std::pair<int, int>> v;
    if (nRuns <= 0)
        return v;
    const int nStep = (nRight - nLeft) / nRuns;
    int nFrom = nLeft;
    for (int s = 1; s <= std::min(nDone, nRuns); ++s) {
        const int nEdge = s == nRuns ? nRight : nLeft + s * nStep - 1;
        v.emplace_back(nFrom, nEdge);
        nFrom = nEdge + 1;
    }
    return v;
}

std::vector<std::pair<int, int>> SpeedProBarSegments(int nLeft, int nRight, int nRuns, int nDone)
{
    std::vector<std::pair<int, int>> v;
    if (nRuns <= 0)
        return v;
    const int w = (nRight - nLeft) / nRuns;
    for (int j = 0; j < std::min(nDone, nRuns); ++j)
        v.emplace_back(nLeft + j * w, nLeft + (j + 1) * w - 1);
    return v;
}

uint64_t SpeedReserveBytes(uint64_t nTotalBytes)
{
    return std::max<uint64_t>(1ull << 30, nTotalBytes / 10);
}

bool SpeedFileFits(uint64_t nSizeMiB, uint64_t nFreeBytes, uint64_t nTotalBytes)
{
    const uint64_t nReserve = SpeedReserveBytes(nTotalBytes);
    if (nFreeBytes <= nReserve)
        return false;
    return nSizeMiB <= (nFreeBytes - nReserve) >> 20;
}

int SimpleSpeedFileMiB(uint64_t nFreeBytes, uint64_t nTotalBytes)
{
    for (int n : {128, 64, 32, 16})
        if (SpeedFileFits(static_cast<uint64_t>(n), nFreeBytes, nTotalBytes))
            return n;
    return 0;
}

std::wstring SpeedTestFolder(const std::wstring& strRoot, uint32_t nTick)
{
    return strRoot + SpeedPrintf(L"Kavro Zeltrix Disk Speed Test-%08X", nTick);
}

std::wstring SpeedTestFile(const std::wstring& strFolder, uint32_t nTick)
{
    return strFolder + SpeedPrintf(L"\\Kavro Zeltrix Disk Speed Test-%08X.tmp", nTick);
}

std::wstring SpeedCleanupCommand(const std::wstring& strTool, uint32_t nProcessId, int32_t nHandle,
                                 const std::wstring& strFile, const std::wstring& strFolder)
{
    return L"\"" + strTool + L"\"" + SpeedPrintf(L" %u %d ", nProcessId, nHandle) + L"\"" + strFile + L"\" \"" +
           strFolder + L"\"";
}

uint32_t SpeedToolWaitMs(int nSeconds)
{
    // Generous: a slow disk takes a while to flush a write run's queue.
    return static_cast<uint32_t>(std::max(nSeconds, 1)) * 1000u * 2u + 30000u;
}

namespace {

int SpeedExcessOver(int nIndex, int nFrom)
{
    return nIndex >= nFrom ? nIndex - nFrom : 0;
}

} // namespace

int SpeedBlockChoices(const SpeedRowIndexes& row)
{
    const int n = 18 - SpeedExcessOver(row.nQueue, 1) - row.nThreads;
    return std::clamp(n, 1, row.bRandom ? 10 : 12);
}

int SpeedQueueChoices(const SpeedRowIndexes& row)
{
    return std::clamp(16 - SpeedExcessOver(row.nBlock, 3) - row.nThreads, 1, 10);
}

int SpeedThreadChoices(const SpeedRowIndexes& row)
{
    return std::clamp(15 - SpeedExcessOver(row.nBlock, 3) - SpeedExcessOver(row.nQueue, 1), 1, 7);
}

int SpeedBlockAfterType(int nBlock, bool bRandom)
{
    return bRandom && nBlock >= 10 ? 9 : nBlock;
}

} // namespace uim
