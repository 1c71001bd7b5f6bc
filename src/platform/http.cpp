#include "platform/http.h"

#include <atomic>
#include <cwctype>

IPlatHttp* PlatRealHttp();

namespace {
std::atomic<IPlatHttp*> g_pReplacement{nullptr};
}

IPlatHttp* PlatGetHttp()
{
    IPlatHttp* p = g_pReplacement.load(std::memory_order_acquire);
    return p ? p : PlatRealHttp();
}

IPlatHttp* PlatSetHttp(IPlatHttp* pHttp)
{
    return g_pReplacement.exchange(pHttp, std::memory_order_acq_rel);
}

bool PlatParseUrl(const std::wstring& strUrl, PlatUrl* pUrl)
{
    PlatUrl url;
    std::wstring strLower;
    for (size_t i = 0; i < strUrl.size() && i < 8; ++i)
        strLower += static_cast<wchar_t>(std::towlower(strUrl[i]));
    size_t nHost;
    if (strLower.compare(0, 8, L"https://") == 0) {
        url.bSecure = true;
        url.nPort = 443;
        nHost = 8;
    } else if (strLower.compare(0, 7, L"http://") == 0) {
        url.nPort = 80;
        nHost = 7;
    } else {
        return false;
    }
    size_t nPath = strUrl.find_first_of(L"/\\", nHost);
    if (nPath == std::wstring::npos)
        nPath = strUrl.size();
    std::wstring strHostPort = strUrl.substr(nHost, nPath - nHost);
    url.strPath = nPath < strUrl.size() ? strUrl.substr(nPath) : L"/";
    // "[::1]:8080": the colon of the port follows the bracket.
    size_t nColon = strHostPort.rfind(L':');
    if (nColon != std::wstring::npos && strHostPort.find(L']') != std::wstring::npos &&
        nColon < strHostPort.find(L']'))
        nColon = std::wstring::npos;
    if (nColon != std::wstring::npos) {
        const std::wstring strPort = strHostPort.substr(nColon + 1);
        unsigned long n = 0;
        if (strPort.empty() || strPort.size() > 5)
            return false;
        for (wchar_t ch : strPort) {
            if (ch < L'0' || ch > L'9')
                return false;
            n = n * 10 + (ch - L'0');
        }
        if (n == 0 || n > 65535)
            return false;
        url.nPort = static_cast<uint16_t>(n);
        strHostPort.resize(nColon);
    }
    if (strHostPort.empty())
        return false;
    url.strHost = strHostPort;
    if (pUrl)
        *pUrl = url;
    return true;
}

bool PlatIsLoopbackHost(const std::wstring& strHost)
{
    std::wstring str;
    for (wchar_t ch : strHost)
        str += static_cast<wchar_t>(std::towlower(ch));
    if (str == L"localhost" || str == L"[::1]")
        return true;
    // 127.x.y.z with four decimal parts.
    if (str.compare(0, 4, L"127.") != 0)
        return false;
    int nParts = 2;  // "127" and the part being read
    int nDigits = 0;
    for (size_t i = 4; i < str.size(); ++i) {
        if (str[i] == L'.') {
            if (nDigits == 0)
                return false;
            ++nParts;
            nDigits = 0;
        } else if (str[i] >= L'0' && str[i] <= L'9' && nDigits < 3) {
            ++nDigits;
        } else {
            return false;
        }
    }
    return nParts == 4 && nDigits > 0;
}
