#include "services/gasend.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/ops/opthelp.h"
#include "engine/report/logfile.h"
#include "platform/guidgen.h"
#include "platform/http.h"
#include "platform/image/imagestate.h"
#include "platform/osenv.h"
#include "platform/plainfile.h"
#include "platform/profile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "services/appcfg.h"
#include "services/gadata.h"
#include "services/httpform.h"
#include "services/weblink.h"

namespace {

std::mutex g_mutex;
std::wstring g_strTestUrl;

std::wstring OtherIniPath(const wchar_t* pszFile)
{
    return pszFile ? std::wstring(pszFile) : BesideProgram(L"Other.ini");
}

std::wstring MarkFile()
{
    const std::wstring strCommon = PlatGetOsEnv()->GetCommonAppDataFolder();
    if (strCommon.empty())
        return std::wstring();
    return strCommon + PLAT_PATH_SEP_W + L"KavroBR" + PLAT_PATH_SEP_W + L"comn.ini";
}

bool IsUuidText(const std::wstring& str)
{
    if (str.size() != 36)
        return false;
    for (size_t i = 0; i < 36; ++i) {
        const wchar_t ch = str[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (ch != L'-')
                return false;
        } else if (!((ch >= L'0' && ch <= L'9') || (ch >= L'a' && ch <= L'f'))) {
            return false;
        }
    }
    return true;
}

using HitFields = std::vector<std::pair<const char*, std::string>>;

// A hit's form: "v=1", then the fields in order, texts from the system's
// code page.
void FillHit(HttpClient* pClient, const HitFields& fields)
{
    pClient->ClearFields();
    pClient->SetMultipart(false);
    pClient->AddField(L"v", L"1");
    for (const auto& field : fields)
        pClient->AddField(PlatNarrowToWide(field.first), PlatNarrowToWide(field.second));
}

HitFields RecordFields(const GARecord& record)
{
    if (record.nType != 3)
        return {};
    return {{"t", HitTypeName(3)}, {"tid", record.strTid},         {"cid", record.strCid},
            {"ec", record.strCategory}, {"ea", record.strAction}, {"el", record.strLabel},
            {"ev", record.strValue}};
}

std::string Text(const char* psz)
{
    return psz ? std::string(psz) : std::string();
}

int SendHit(const HitFields& fields)
{
    const std::wstring strUrl = GetCollectorUrl();
    if (!IsAllowedTransportUrl(strUrl)) {
        GetObjectLog()->Write("%s: collector address refused (https only): %s", ZX_LOC,
                              PlatWideToNarrow(strUrl).c_str());
        return 87;
    }
    HttpClient client;
    client.SetUrl(strUrl);
    FillHit(&client, fields);
    client.Post(kCollectTimeoutMs);
    if (client.Answered() && client.LastStatus() == 200)
        return 0;
    if (client.Answered())
        return client.LastStatus() != 0 ? client.LastStatus() : 1;
    return client.LastError() != 0 ? static_cast<int>(client.LastError()) : 1;
}

} // namespace

std::wstring GetCollectorUrl()
{
    // A run on image disks may name a collector on this machine's loopback
    // (ZELTRIX_COLLECTOR), so tests of the whole program reach no network;
    // any other address there is ignored.
    static const std::wstring s_strLoopback = [] {
        std::wstring str;
        PlatUrl url;
        if (ImageReadEnvironment(L"ZELTRIX_COLLECTOR", &str) && PlatParseUrl(str, &url) &&
            PlatIsLoopbackHost(url.strHost))
            return str;
        return std::wstring();
    }();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_strTestUrl.empty())
        return g_strTestUrl;
    return s_strLoopback.empty() ? std::wstring(L"https://www.google-analytics.com/collect") : s_strLoopback;
}

void SetCollectorUrlForTest(const wchar_t* pszUrl)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_strTestUrl = pszUrl ? pszUrl : L"";
}

const char* GetDefaultPropertyId()
{
    return "UA-52816470-1";
}

bool IsAllowedTransportUrl(const std::wstring& strUrl)
{
    PlatUrl url;
    if (!PlatParseUrl(strUrl, &url))
        return false;
    return url.bSecure || PlatIsLoopbackHost(url.strHost);
}

const char* HitTypeName(int nType)
{
    static const char* const s_names[] = {"pageview", "screenview", "screenview", "event", "transaction",
                                          "item",     "timing",     "social",     "exception"};
    return nType >= 0 && nType < 9 ? s_names[nType] : "";
}

const char* CurrencyName(int nCode)
{
    static const char* const s_names[] = {"EUR", "CNY", "JPY", "GBP", "FRF", "USD", "CAD"};
    return nCode >= 0 && nCode < 7 ? s_names[nCode] : "";
}

std::string BuildRecordForm(const GARecord& record)
{
    HttpClient client;
    FillHit(&client, RecordFields(record));
    return client.FormBody();
}

int GASendHit(const GARecord& record)
{
    return SendHit(RecordFields(record));
}

int SendScreenView(const char* pszTid, const char* pszCid, int nHitType, const char* pszAppName,
                   const char* pszAppVersion, const char* pszScreen)
{
    return SendHit({{"tid", Text(pszTid)},
                    {"cid", Text(pszCid)},
                    {"t", HitTypeName(nHitType)},
                    {"an", Text(pszAppName)},
                    {"av", Text(pszAppVersion)},
                    {"cd", Text(pszScreen)}});
}

int SendEvent(const char* pszTid, const char* pszCid, int nHitType, const char* pszCategory, const char* pszAction,
              const char* pszLabel, const char* pszValue)
{
    return SendHit({{"tid", Text(pszTid)},
                    {"cid", Text(pszCid)},
                    {"t", HitTypeName(nHitType)},
                    {"ec", Text(pszCategory)},
                    {"ea", Text(pszAction)},
                    {"el", Text(pszLabel)},
                    {"ev", Text(pszValue)}});
}

int SendTransaction(const char* pszTid, const char* pszCid, int nHitType, const char* pszTransaction,
                    const char* pszRevenue, const char* pszTax, int nCurrency)
{
    return SendHit({{"tid", Text(pszTid)},
                    {"cid", Text(pszCid)},
                    {"t", HitTypeName(nHitType)},
                    {"ti", Text(pszTransaction)},
                    {"tr", Text(pszRevenue)},
                    {"tt", Text(pszTax)},
                    {"cu", CurrencyName(nCurrency)}});
}

int SendItem(const char* pszTid, const char* pszCid, int nHitType, const char* pszTransaction, const char* pszName,
             const char* pszPrice, const char* pszQuantity, const char* pszCode, const char* pszCategory,
             int nCurrency)
{
    return SendHit({{"tid", Text(pszTid)},
                    {"cid", Text(pszCid)},
                    {"t", HitTypeName(nHitType)},
                    {"ti", Text(pszTransaction)},
                    {"in", Text(pszName)},
                    {"ip", Text(pszPrice)},
                    {"iq", Text(pszQuantity)},
                    {"ic", Text(pszCode)},
                    {"iv", Text(pszCategory)},
                    {"cu", CurrencyName(nCurrency)}});
}

int SendException(const char* pszTid, const char* pszCid, int nHitType, const char* pszDescription,
                  const char* pszFatal)
{
    return SendHit({{"tid", Text(pszTid)},
                    {"cid", Text(pszCid)},
                    {"t", HitTypeName(nHitType)},
                    {"exd", Text(pszDescription)},
                    {"exf", Text(pszFatal)}});
}

int GetSubmitStatus()
{
    const std::wstring strFile = OtherIniPath(nullptr);
    if (!PlatPathExists(strFile) && !PlatProfileWriteString(strFile, L"UserExperience", L"ExperienceValue", L"0")) {
        ZX_CHECK_FAILED("SetSubmitStatus(FALSE, stCfgFile)", 0);
        return 0;
    }
    return PlatProfileGetInt(strFile, L"UserExperience", L"ExperienceValue", 0);
}

BOOL SetSubmitStatus(BOOL bSend, const wchar_t* pszFile)
{
    const std::wstring strFile = OtherIniPath(pszFile);
    if (!PlatProfileWriteString(strFile, L"UserExperience", L"ExperienceValue", bSend ? L"1" : L"0")) {
        ZX_CHECK_FAILED("WritePrivateProfileString(TEXT(\"UserExperience\"), TEXT(\"ExperienceValue\"), "
                        "_itow(bSend, stNum, 8), stCfgFile)",
                        0);
        return FALSE;
    }
    // Withdrawn consent: what was kept for later goes too.
    if (!bSend)
        GetGAData()->ClearQueue();
    return TRUE;
}

bool GetCurrentMark(std::wstring* pMark)
{
    const std::wstring strFile = MarkFile();
    if (strFile.empty()) {
        ZX_CHECK_FAILED("GetAppDataPath(tszKavroBR, MAX_PATH)", 0);
        return false;
    }
    if (!PlatPathExists(strFile)) {
        ZX_CHECK_FAILED("GetFileAttributes(tszKavroBR)!=INVALID_FILE_ATTRIBUTES", 0);
        return false;
    }
    const std::wstring strMark = PlatProfileGetString(strFile, L"COMN", L"MARK", L"");
    // Only a random id of ours identifies the machine; anything else (an
    // empty key, a computer name) is replaced by a new one.
    if (!IsUuidText(strMark))
        return false;
    if (pMark)
        *pMark = strMark;
    return true;
}

bool CreateCurrentMark()
{
    uint8_t guid[16];
    if (!GenerateGuid(guid))
        return false;
    char sz[40];
    const unsigned nData1 = guid[0] | (guid[1] << 8) | (guid[2] << 16) | (unsigned(guid[3]) << 24);
    std::snprintf(sz, sizeof(sz), "%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x", nData1,
                  unsigned(guid[4] | (guid[5] << 8)), unsigned(guid[6] | (guid[7] << 8)), guid[8], guid[9], guid[10],
                  guid[11], guid[12], guid[13], guid[14], guid[15]);
    const std::wstring strFile = MarkFile();
    if (strFile.empty()) {
        ZX_CHECK_FAILED("GetAppDataPath(tszKavroBR, MAX_PATH)", 0);
        return false;
    }
    const std::wstring strFolder = strFile.substr(0, strFile.rfind(PLAT_PATH_SEP_W));
    if (!PlatCreateFolder(strFolder)) {
        ZX_CHECK_FAILED("CreateDirectory(tszKavroBR, NULL)", 0);
        return false;
    }
    if (!PlatProfileWriteString(strFile, L"COMN", L"MARK", PlatNarrowToWide(sz))) {
        ZX_CHECK_FAILED("WritePrivateProfileString(TEXT(\"COMN\"), TEXT(\"MARK\"), tszMark, tszKavroBR)", 0);
        return false;
    }
    return true;
}

int GAHelpSendRecord(GARecord record)
{
    if (GetSubmitStatus() == 0)
        return 0;
    if (!record.bSetTid) {
        record.strTid = GetDefaultPropertyId();
        record.bSetTid = true;
    }
    if (!record.bSetCid) {
        // Events are sent from threads of their own: one of them makes the
        // machine's id while the others wait, so that none reads the file
        // half-written and every event carries the same id.
        static std::mutex s_markMutex;
        std::lock_guard<std::mutex> lock(s_markMutex);
        std::wstring strMark;
        if (!GetCurrentMark(&strMark) && (!CreateCurrentMark() || !GetCurrentMark(&strMark))) {
            ZX_CHECK_FAILED("GetCurrentMark(tszMark, sizeof(tszMark)/sizeof(tszMark[0]))", 0);
            return 0;
        }
        record.strCid = PlatWideToNarrow(strMark);
        record.bSetCid = true;
    }
    record.Cut();
    return GASendHit(record) == 0 ? 1 : 0;
}
