#include "services/gadata.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/report/usage.h"
#include "engine/winsvc/sys.h"
#include "platform/detached.h"
#include "platform/ntspace.h"
#include "platform/osenv.h"
#include "platform/plainfile.h"
#include "platform/profile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "services/appcfg.h"
#include "services/envtest.h"
#include "services/gasend.h"
#include "services/progver.h"

namespace {

constexpr size_t kMaxQueueBytes = 41943040;
constexpr size_t kSlotBytes = 128;
const char* const kEdition = "zxfree";
const char* const kVendor = "kavro";

std::string Join(const char* pszPrefix, const CGATrackerFields& t, std::initializer_list<size_t> fields, size_t nMax)
{
    std::string str = pszPrefix;
    bool bFirst = true;
    for (size_t n : fields) {
        if (!bFirst)
            str += "/";
        str += t.Get(n);
        bFirst = false;
    }
    if (str.size() > nMax)
        str.resize(nMax);
    return str;
}

std::wstring InWindows(const std::wstring& strWorkFolder, const wchar_t* pszFile)
{
    return strWorkFolder + L"Windows" + PLAT_PATH_SEP_W + pszFile;
}

bool AppendBytes(const std::wstring& strPath, const std::string& strBytes, bool bTruncate)
{
    const size_t nSep = strPath.rfind(PLAT_PATH_SEP_W);
    if (nSep != std::wstring::npos)
        PlatCreateFolder(strPath.substr(0, nSep));
    FILE* f = PlatFileOpen(strPath, bTruncate ? "wb" : "ab");
    if (!f)
        return false;
    const bool bOk = std::fwrite(strBytes.data(), 1, strBytes.size(), f) == strBytes.size();
    return std::fclose(f) == 0 && bOk;
}

// The last sender thread; a finished flag lets a bounded wait see its end.
struct SenderState {
    std::mutex mutex;
    std::condition_variable cv;
    int nRunning = 0;
};
SenderState g_senders;

} // namespace

void CGATrackerFields::Set(size_t nField, const char* pszText)
{
    if (nField >= m_fields.size())
        return;
    std::string str = pszText ? pszText : "";
    if (str.size() > kFieldChars)
        str.resize(kFieldChars);
    m_fields[nField] = std::move(str);
}

void CGATrackerFields::Append(size_t nField, const char* pszText)
{
    if (nField >= m_fields.size())
        return;
    std::string str = m_fields[nField];
    if (!str.empty())
        str += "/";
    str += pszText ? pszText : "";
    Set(nField, str.c_str());
}

CGATrackingData::CGATrackingData()
{
    InitOsName();
}

void CGATrackingData::SetFamily(int nFamily)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nFamily = nFamily;
}

void CGATrackingData::SetMustSend()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bMustSend = true;
}

void CGATrackingData::SetFlushQueue(bool bFlush)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFlushQueue = bFlush;
}

void CGATrackingData::SetValue(const char* pszValue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strValue = pszValue ? pszValue : "";
    if (m_strValue.size() > 31)
        m_strValue.resize(31);
}

void CGATrackingData::SetWorkDir(const std::wstring& strFolder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strWorkFolder = strFolder;
}

std::wstring CGATrackingData::GetWorkDir()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strWorkFolder;
}

void CGATrackingData::SetField(int nFamily, size_t nField, const char* pszText)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nFamily >= GA_EXCUTE && nFamily <= GA_RUN)
        m_trackers[nFamily].Set(nField, pszText);
}

void CGATrackingData::AppendField(int nFamily, size_t nField, const char* pszText)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nFamily >= GA_EXCUTE && nFamily <= GA_RUN)
        m_trackers[nFamily].Append(nField, pszText);
}

void CGATrackingData::SetContext(const char* pszEdition, const char* pszLanguage, const char* pszVendor,
                                 const char* pszProduct, const char* pszVersion)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Field numbers per family: edition, language, vendor, product, version.
    static const size_t s_slots[5][5] = {{0, 0, 0, 0, 0}, {0, 1, 4, 5, 6}, {0, 1, 3, 4, 5}, {0, 1, 4, 5, 2}, {0, 1, 4, 5, 2}};
    const char* const texts[5] = {pszEdition, pszLanguage, pszVendor, pszProduct, pszVersion};
    for (int f = GA_EXCUTE; f <= GA_RUN; ++f) {
        for (size_t i = 0; i < 5; ++i) {
            if (texts[i])
                m_trackers[f].Set(s_slots[f][i], texts[i]);
        }
    }
}

void CGATrackingData::SetOsName(const char* pszOsName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_trackers[GA_EXCUTE].Set(2, pszOsName);
    m_trackers[GA_SETTINGS].Set(2, pszOsName);
    m_trackers[GA_ACTIVE].Set(3, pszOsName);
    m_trackers[GA_RUN].Set(3, pszOsName);
}

bool CGATrackingData::InitOsName()
{
    if (GetObjectSys()->IsWinPE()) {
        std::string str = PlatWideToNarrow(PlatProfileGetString(BesideProgram(L"cfg.ini"), L"Other", L"ProductName",
                                                                L"Windows PE"));
        SetOsName(str.c_str());
        return true;
    }
    PlatRegValue value;
    if (PlatGetOsEnv()->ReadCurrentVersionValue(L"ProductName", 512, &value) != 1 || value.dwType != 1)
        return false;
    std::wstring strName;
    for (size_t i = 0; i + 1 < value.vecData.size(); i += 2) {
        const wchar_t ch = static_cast<wchar_t>(value.vecData[i] | (value.vecData[i + 1] << 8));
        if (!ch)
            break;
        strName += ch;
    }
    std::string str = PlatWideToNarrow(strName) + (IsOs64Bit() ? " x64" : " x86");
    if (str.size() > 255)
        str.resize(255);
    SetOsName(str.c_str());
    PlatProfileWriteString(BesideProgram(L"cfg.ini"), L"Other", L"ProductName", PlatNarrowToWide(str));
    return true;
}

GARecord CGATrackingData::BuildRecord()
{
    GARecord r;
    r.nType = 3;
    r.bMustSend = m_bMustSend;
    r.bSetTid = true;
    r.strTid = GetDefaultPropertyId();
    const CGATrackerFields& t = m_trackers[m_nFamily >= GA_EXCUTE && m_nFamily <= GA_RUN ? m_nFamily : 0];
    switch (m_nFamily) {
    case GA_EXCUTE:
        r.strCategory = Join("", t, {0, 1, 2, 3}, GARecord::kCategoryChars);
        r.strAction = Join("", t, {4, 5, 6, 7}, GARecord::kTextChars);
        r.strLabel = t.Get(8);
        break;
    case GA_SETTINGS:
        r.strCategory = Join("Settings/", t, {0, 1, 2}, GARecord::kCategoryChars);
        r.strAction = Join("", t, {3, 4, 5, 6}, GARecord::kTextChars);
        r.strLabel = t.Get(7);
        break;
    case GA_ACTIVE:
    case GA_RUN:
        r.strCategory = Join("", t, {0, 1}, GARecord::kCategoryChars);
        r.strAction = Join(m_nFamily == GA_ACTIVE ? "Active/" : "Run/", t, {2, 3, 4, 5}, GARecord::kTextChars);
        r.strLabel = t.Get(6);
        break;
    default: break;
    }
    r.strValue = m_strValue;
    r.Cut();
    return r;
}

GASendJob CGATrackingData::TakeJob()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    GASendJob job;
    job.bFlush = m_bFlushQueue;
    job.bMustSend = m_bMustSend;
    job.record = BuildRecord();
    job.strWorkFolder = m_strWorkFolder;
    m_bFlushQueue = false;
    m_bMustSend = false;
    return job;
}

GASendJob CGATrackingData::TakeExcuteJob(const char* pszGroup, const char* pszFeature, const char* pszLabel,
                                         const char* pszValue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nFamily = GA_EXCUTE;
    m_trackers[GA_EXCUTE].Set(3, pszGroup);
    m_trackers[GA_EXCUTE].Set(7, pszFeature);
    m_trackers[GA_EXCUTE].Set(8, pszLabel);
    m_strValue = pszValue ? pszValue : "";
    if (m_strValue.size() > 31)
        m_strValue.resize(31);
    GASendJob job;
    job.bMustSend = m_bMustSend;
    job.record = BuildRecord();
    job.strWorkFolder = m_strWorkFolder;
    m_bMustSend = false;
    return job;
}

bool CGATrackingData::Send()
{
    return RunJob(TakeJob());
}

bool CGATrackingData::RunJob(const GASendJob& job)
{
    // Without consent nothing leaves the program and nothing is kept for later.
    if (GetSubmitStatus() == 0)
        return false;
    const bool bProbe = GAHelpSendRecord(GARecord()) != 0;
    if (job.bFlush) {
        if (!bProbe)
            return false;
        std::vector<GARecord> vecQueue;
        if (LoadOfflineQueue(job.strWorkFolder, &vecQueue)) {
            for (const GARecord& r : vecQueue)
                GAHelpSendRecord(r);
            PlatDeleteFile(InWindows(job.strWorkFolder, L"GA_OF.dat"));
        }
        return true;
    }
    if (bProbe && GAHelpSendRecord(job.record))
        return true;
    GetGAData()->SaveOffline(job.record, job.strWorkFolder);
    return false;
}

bool CGATrackingData::SaveOffline(const GARecord& record, const std::wstring& strWorkFolder)
{
    if (record.nType != 3 || GetSubmitStatus() == 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);  // one appender at a time
    return AppendBytes(InWindows(strWorkFolder, L"GA_OF.dat"), FormatQueueLine(record), false);
}

bool CGATrackingData::LoadOfflineQueue(const std::wstring& strWorkFolder, std::vector<GARecord>* pQueue)
{
    pQueue->clear();
    FILE* f = PlatFileOpen(InWindows(strWorkFolder, L"GA_OF.dat"), "rb");
    if (!f)
        return false;
    std::string strText;
    char buf[65536];
    size_t n;
    while (strText.size() < kMaxQueueBytes && (n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        strText.append(buf, n);
    const bool bError = std::ferror(f) != 0;
    std::fclose(f);
    if (bError)
        return false;
    *pQueue = ParseQueueText(strText, kMaxQueueBytes);
    return true;
}

bool CGATrackingData::SaveNextStartEvent()
{
    if (GetSubmitStatus() == 0)
        return false;
    std::string strRecord(9 * kSlotBytes, '\0');
    std::wstring strWork;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        strWork = m_strWorkFolder;
        for (size_t i = 0; i < 8; ++i) {
            const std::string& str = m_trackers[GA_EXCUTE].Get(i);
            std::memcpy(&strRecord[i * kSlotBytes], str.data(), std::min(str.size(), kSlotBytes - 1));
        }
        const std::string strTid = GetDefaultPropertyId();
        std::memcpy(&strRecord[8 * kSlotBytes], strTid.data(), std::min(strTid.size(), kSlotBytes - 1));
    }
    const std::wstring strPath = InWindows(strWork, L"GA_NT.dat");
    PlatDeleteFile(strPath);
    return AppendBytes(strPath, strRecord, true);
}

bool CGATrackingData::RegisterDeferredSend(const std::wstring&)
{
    return false;
}

void CGATrackingData::ClearQueue()
{
    PlatDeleteFile(QueuePath());
}

std::wstring CGATrackingData::QueuePath()
{
    return InWindows(GetWorkDir(), L"GA_OF.dat");
}

CGATrackingData* GetGAData()
{
    static CGATrackingData s_data;
    return &s_data;
}

void InitGATrackers()
{
    CGATrackingData* pData = GetGAData();
    std::wstring strWindows;
    if (PlatGetNtSpace()->GetWindowsFolder(&strWindows) && strWindows.size() >= 3 && strWindows[1] == L':')
        pData->SetWorkDir(strWindows.substr(0, 3));
    std::wstring strLanguage;
    std::string strLang;
    if (GetLanguageName(&strLanguage)) {
        strLang = PlatWideToNarrow(strLanguage);
        if (strLang.size() > 127)
            strLang.resize(127);
    }
    const std::wstring strCfg = BesideProgram(L"cfg.ini");
    const std::string strVersion = PlatWideToNarrow(GetProgramVersionText());
    PlatProfileWriteString(strCfg, L"Other", L"Vdr", PlatNarrowToWide(kVendor));
    PlatProfileWriteString(strCfg, L"Other", L"Lang", PlatNarrowToWide(strLang));
    PlatProfileWriteString(strCfg, L"Other", L"Ver", PlatNarrowToWide(strVersion));
    std::string strProduct = PlatWideToNarrow(PlatProfileGetString(strCfg, L"Other", L"Spd", L""));
    if (strProduct.size() > 127)
        strProduct.resize(127);
    if (strProduct.empty())
        strProduct = "zx";
    pData->SetContext(kEdition, strLang.c_str(), kVendor, strProduct.c_str(), strVersion.c_str());
    SetUsageDelivery(DeliverUsageEvent);
}

namespace {

void StartSender(GASendJob job)
{
    {
        std::lock_guard<std::mutex> lock(g_senders.mutex);
        ++g_senders.nRunning;
    }
    // A sender that ends, or one whose thread never started.
    const auto fnDone = [] {
        std::lock_guard<std::mutex> lock(g_senders.mutex);
        --g_senders.nRunning;
        g_senders.cv.notify_all();
    };
    if (!PlatStartDetachedThread([job = std::move(job), fnDone]() {
            CGATrackingData::RunJob(job);
            fnDone();
        }))
        fnDone();
}

} // namespace

void StartGASendThread()
{
    StartSender(GetGAData()->TakeJob());
}

void SendSettingsEvent(const char* pszItem)
{
    CGATrackingData* pData = GetGAData();
    pData->SetFamily(GA_SETTINGS);
    pData->SetField(GA_SETTINGS, 6, pszItem);
    pData->SetField(GA_SETTINGS, 7, "");
    StartGASendThread();
}

void SendRestartModeEvent(bool bPeMode)
{
    CGATrackingData* pData = GetGAData();
    pData->SetFamily(GA_SETTINGS);
    pData->SetMustSend();
    pData->SetField(GA_SETTINGS, 6, "re-boot");
    pData->SetField(GA_SETTINGS, 7, bPeMode ? "winpe1" : "winpe0");
    StartGASendThread();
}

BOOL WaitForGASendThread(DWORD dwMilliseconds)
{
    std::unique_lock<std::mutex> lock(g_senders.mutex);
    return g_senders.cv.wait_for(lock, std::chrono::milliseconds(dwMilliseconds),
                                 [] { return g_senders.nRunning == 0; })
               ? TRUE
               : FALSE;
}

void DeliverUsageEvent(const UsageEvent& event)
{
    StartSender(GetGAData()->TakeExcuteJob(event.strGroup.c_str(), event.strFeature.c_str(), event.strLabel.c_str(),
                                           event.strValue.c_str()));
}
