#include "platform/http.h"

#include <winhttp.h>
#include <urlmon.h>

#include <atomic>
#include <memory>

#include "platform/detached.h"
#include "platform/plainfile.h"

// Of the URL cache (wininet.h, whose names clash with winhttp.h's).
extern "C" BOOL WINAPI DeleteUrlCacheEntryW(LPCWSTR lpszUrlName);

namespace {

// Closes a WinHTTP handle on every way out.
struct CInternet {
    HINTERNET h = nullptr;
    ~CInternet()
    {
        if (h)
            ::WinHttpCloseHandle(h);
    }
};

// One download on a thread of its own, so that a server that never answers
// cannot hold the caller beyond its time-out. The caller may give up on it;
// the download then aborts at its next progress report and removes its
// temporary file.
struct DownloadJob {
    std::atomic<bool> bAbandoned{false};
    std::atomic<bool> bTooLarge{false};
    std::atomic<int> nStatus{0};      // the server's answer, 0 until it came
    HRESULT hr = E_FAIL;
    HANDLE hDone = nullptr;
    std::wstring strUrl;
    std::wstring strTemp;
    ~DownloadJob()
    {
        if (hDone)
            ::CloseHandle(hDone);
    }
};

// Also the HTTP negotiation: the downloader saves whatever the server sent,
// an error page too, so the status the server answered is kept and judged.
class CBindCallback : public IBindStatusCallback, public IHttpNegotiate {
public:
    explicit CBindCallback(DownloadJob* pJob) : m_pJob(pJob) {}
    virtual ~CBindCallback() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback)) {
            *ppv = static_cast<IBindStatusCallback*>(this);
            AddRef();
            return S_OK;
        }
        if (IsEqualIID(riid, IID_IHttpNegotiate)) {
            *ppv = static_cast<IHttpNegotiate*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* ppszAdditionalHeaders) override
    {
        if (ppszAdditionalHeaders)
            *ppszAdditionalHeaders = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnResponse(DWORD dwResponseCode, LPCWSTR, LPCWSTR,
                                         LPWSTR* ppszAdditionalRequestHeaders) override
    {
        if (ppszAdditionalRequestHeaders)
            *ppszAdditionalRequestHeaders = nullptr;
        m_pJob->nStatus = static_cast<int>(dwResponseCode);
        return S_OK;
    }
    // Lives on the download thread's stack: the first reference is never released.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_nRefs; }
    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG, LPCWSTR) override
    {
        // A file larger than the program ever asks for is not fetched to its end.
        if (ulProgress > kPlatDownloadMaxBytes || ulProgressMax > kPlatDownloadMaxBytes)
            m_pJob->bTooLarge = true;
        return m_pJob->bAbandoned.load() || m_pJob->bTooLarge.load() ? E_ABORT : S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return E_NOTIMPL; }

private:
    DownloadJob* m_pJob;
    ULONG m_nRefs = 1;
};

void RunDownload(std::shared_ptr<DownloadJob> pJob)
{
    const HRESULT hrInit = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CBindCallback callback(pJob.get());
    pJob->hr = ::URLDownloadToFileW(nullptr, pJob->strUrl.c_str(), pJob->strTemp.c_str(), 0, &callback);
    if (SUCCEEDED(hrInit))
        ::CoUninitialize();
    if (pJob->bAbandoned.load())
        ::DeleteFileW(pJob->strTemp.c_str());
    ::SetEvent(pJob->hDone);
}

class CWin32Http : public IPlatHttp {
public:
    PlatHttpResult Post(const std::wstring& strUrl, const std::string& strBody, const std::wstring& strContentType,
                        DWORD dwTimeoutMs) override
    {
        PlatHttpResult result;
        PlatUrl url;
        if (!PlatParseUrl(strUrl, &url)) {
            result.dwError = ERROR_INVALID_PARAMETER;
            return result;
        }
        CInternet session, connect, request;
        session.h = ::WinHttpOpen(L"Kavro Stovian for Windows", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session.h) {
            result.dwError = ::GetLastError();
            return result;
        }
        const int nMs = static_cast<int>(dwTimeoutMs);
        ::WinHttpSetTimeouts(session.h, nMs, nMs, nMs, nMs);
        connect.h = ::WinHttpConnect(session.h, url.strHost.c_str(), url.nPort, 0);
        if (connect.h)
            request.h = ::WinHttpOpenRequest(connect.h, L"POST", url.strPath.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, url.bSecure ? WINHTTP_FLAG_SECURE : 0);
        if (!request.h) {
            result.dwError = ::GetLastError();
            return result;
        }
        // The wait for the answer's headers has a time-out of its own, not
        // set by WinHttpSetTimeouts (90 s by default; under Wine it waited
        // without end): a server that takes the request and never answers
        // must not hold the sender longer than any other step.
        DWORD dwResponseMs = dwTimeoutMs;
        ::WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &dwResponseMs, sizeof(dwResponseMs));
        const std::wstring strHeader = L"Content-Type: " + strContentType + L"\r\n";
        if (!::WinHttpSendRequest(request.h, strHeader.c_str(), static_cast<DWORD>(-1L),
                                  const_cast<char*>(strBody.data()), static_cast<DWORD>(strBody.size()),
                                  static_cast<DWORD>(strBody.size()), 0) ||
            !::WinHttpReceiveResponse(request.h, nullptr)) {
            result.dwError = ::GetLastError();
            return result;
        }
        DWORD dwStatus = 0;
        DWORD cb = sizeof(dwStatus);
        if (!::WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &dwStatus, &cb, WINHTTP_NO_HEADER_INDEX)) {
            result.dwError = ::GetLastError();
            return result;
        }
        result.bSent = true;
        result.nStatus = static_cast<int>(dwStatus);
        return result;
    }

    PlatHttpResult Download(const std::wstring& strUrl, const std::wstring& strFile, DWORD dwTimeoutMs) override
    {
        PlatHttpResult result;
        if (!PlatParseUrl(strUrl, nullptr)) {
            result.dwError = ERROR_INVALID_PARAMETER;
            return result;
        }
        ::DeleteUrlCacheEntryW(strUrl.c_str());
        auto pJob = std::make_shared<DownloadJob>();
        pJob->strUrl = strUrl;
        pJob->strTemp = strFile + L".part" + std::to_wstring(::GetCurrentThreadId());
        pJob->hDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!pJob->hDone) {
            result.dwError = ::GetLastError();
            return result;
        }
        if (!PlatStartDetachedThread([pJob] { RunDownload(pJob); })) {
            result.dwError = ::GetLastError();
            return result;
        }
        if (::WaitForSingleObject(pJob->hDone, dwTimeoutMs) != WAIT_OBJECT_0) {
            pJob->bAbandoned = true;
            result.dwError = ERROR_TIMEOUT;
            return result;
        }
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        const bool bTooLarge =
            pJob->bTooLarge.load() ||
            (SUCCEEDED(pJob->hr) && ::GetFileAttributesExW(pJob->strTemp.c_str(), GetFileExInfoStandard, &data) &&
             ((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) > kPlatDownloadMaxBytes);
        if (FAILED(pJob->hr) || bTooLarge) {
            ::DeleteFileW(pJob->strTemp.c_str());
            result.dwError = bTooLarge ? ERROR_FILE_TOO_LARGE : static_cast<DWORD>(pJob->hr);
            return result;
        }
        // An answer other than 200 (a missing file, an error page) is no download.
        const int nStatus = pJob->nStatus.load();
        if (nStatus != 0 && nStatus != 200) {
            ::DeleteFileW(pJob->strTemp.c_str());
            result.bSent = true;
            result.nStatus = nStatus;
            return result;
        }
        // The target is replaced only by a complete file.
        if (!::MoveFileExW(pJob->strTemp.c_str(), strFile.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            result.dwError = ::GetLastError();
            ::DeleteFileW(pJob->strTemp.c_str());
            return result;
        }
        result.bSent = true;
        result.nStatus = 200;
        return result;
    }
};

} // namespace

IPlatHttp* PlatRealHttp()
{
    static CWin32Http s_http;
    return &s_http;
}
