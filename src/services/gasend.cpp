#include "services/gasend.h"

#include <cstdio>
#include <mutex>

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

void AddField(std::string* pBody, const char* pszName, const std::string& strNarrow)
{
    if (!pBody->empty())
        *pBody += "&";
    *pBody += pszName;
    *pBody += "=";
    *pBody += UrlEncodeComponent(PlatNarrowToWide(strNarrow));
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
    std::string strBody;
    AddField(&strBody, "v", "1");
    if (record.nType != 3)
        return strBody;
    AddField(&strBody, "t", HitTypeName(3));
    AddField(&strBody, "tid", record.strTid);
    AddField(&strBody, "cid", record.strCid);
    AddField(&strBody, "ec", record.strCategory);
    AddField(&strBody, "ea", record.strAction);
    AddField(&strBody, "el", record.strLabel);
    AddField(&strBody, "ev", record.strValue);
    return strBody;
}

int GASendHit(const GARecord& record)
{
    const std::wstring strUrl = GetCollectorUrl();
    if (!IsAllowedTransportUrl(strUrl)) {
        GetObjectLog()->Write("%s: collector address refused (https only): %s", ZX_LOC,
                              PlatWideToNarrow(strUrl).c_str());
        return 87;
    }
    const PlatHttpResult result =
        PlatGetHttp()->Post(strUrl, BuildRecordForm(record), L"application/x-www-form-urlencoded", kCollectTimeoutMs);
    if (result.bSent && result.nStatus == 200)
        return 0;
    if (result.bSent)
        return result.nStatus != 0 ? result.nStatus : 1;
    return result.dwError != 0 ? static_cast<int>(result.dwError) : 1;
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
