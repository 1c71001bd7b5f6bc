#include "platform/http.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/plainfile.h"
#include "platform/textconv.h"

namespace {

constexpr DWORD kErrorTimeout = 12002;      // WinHTTP's time-out code, so callers see one meaning
constexpr DWORD kErrorCannotConnect = 12029;
constexpr DWORD kErrorNotSupported = 50;
constexpr DWORD kErrorTooLarge = 223;       // ERROR_FILE_TOO_LARGE

using Clock = std::chrono::steady_clock;

class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

int MsLeft(Clock::time_point deadline)
{
    const auto n = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return n > 0 ? static_cast<int>(n) : 0;
}

bool WaitFor(int fd, short nEvents, Clock::time_point deadline)
{
    pollfd p{fd, nEvents, 0};
    return poll(&p, 1, MsLeft(deadline)) > 0;
}

// One request over plain HTTP/1.0; the whole response is read (the server
// closes the connection at its end).
PlatHttpResult Exchange(const std::wstring& strUrl, const std::string& strRequestTail, DWORD dwTimeoutMs,
                        const char* pszVerb, std::string* pBody, uint64_t nMaxBody = kPlatDownloadMaxBytes)
{
    PlatHttpResult result;
    PlatUrl url;
    if (!PlatParseUrl(strUrl, &url)) {
        result.dwError = 87;
        return result;
    }
    if (url.bSecure) {
        result.dwError = kErrorNotSupported;
        return result;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(dwTimeoutMs);
    std::string strHost = PlatWideToNarrow(url.strHost);
    if (strHost.size() > 2 && strHost.front() == '[')
        strHost = strHost.substr(1, strHost.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    if (getaddrinfo(strHost.c_str(), std::to_string(url.nPort).c_str(), &hints, &pList) != 0 || !pList) {
        result.dwError = kErrorCannotConnect;
        return result;
    }
    CFd fd(socket(pList->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int nConnect = fd.Get() >= 0 ? connect(fd.Get(), pList->ai_addr, pList->ai_addrlen) : -1;
    freeaddrinfo(pList);
    if (fd.Get() < 0 || (nConnect != 0 && errno != EINPROGRESS)) {
        result.dwError = kErrorCannotConnect;
        return result;
    }
    if (!WaitFor(fd.Get(), POLLOUT, deadline)) {
        result.dwError = kErrorTimeout;
        return result;
    }
    int nSockError = 0;
    socklen_t nLen = sizeof(nSockError);
    getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &nSockError, &nLen);
    if (nSockError != 0) {
        result.dwError = kErrorCannotConnect;
        return result;
    }
    const std::string strRequest = std::string(pszVerb) + " " + PlatWideToNarrow(url.strPath) + " HTTP/1.0\r\nHost: " +
                                   PlatWideToNarrow(url.strHost) + "\r\nConnection: close\r\n" + strRequestTail;
    size_t nSent = 0;
    while (nSent < strRequest.size()) {
        if (!WaitFor(fd.Get(), POLLOUT, deadline)) {
            result.dwError = kErrorTimeout;
            return result;
        }
        const ssize_t n = send(fd.Get(), strRequest.data() + nSent, strRequest.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0) {
            result.dwError = kErrorCannotConnect;
            return result;
        }
        nSent += static_cast<size_t>(n);
    }
    std::string strResponse;
    char buf[4096];
    for (;;) {
        if (!WaitFor(fd.Get(), POLLIN, deadline)) {
            result.dwError = kErrorTimeout;
            return result;
        }
        const ssize_t n = recv(fd.Get(), buf, sizeof(buf), 0);
        if (n < 0) {
            result.dwError = kErrorCannotConnect;
            return result;
        }
        if (n == 0)
            break;
        strResponse.append(buf, static_cast<size_t>(n));
        // The head's few kilobytes aside, a response beyond the limit is not read on.
        if (strResponse.size() > nMaxBody + 65536) {
            result.dwError = kErrorTooLarge;
            return result;
        }
    }
    const size_t nHeadEnd = strResponse.find("\r\n\r\n");
    int nStatus = 0;
    if (nHeadEnd == std::string::npos || std::sscanf(strResponse.c_str(), "HTTP/%*d.%*d %d", &nStatus) != 1) {
        result.dwError = kErrorCannotConnect;
        return result;
    }
    if (strResponse.size() - nHeadEnd - 4 > nMaxBody) {
        result.dwError = kErrorTooLarge;
        return result;
    }
    result.bSent = true;
    result.nStatus = nStatus;
    if (pBody)
        *pBody = strResponse.substr(nHeadEnd + 4);
    return result;
}

class CPosixHttp : public IPlatHttp {
public:
    PlatHttpResult Post(const std::wstring& strUrl, const std::string& strBody, const std::wstring& strContentType,
                        DWORD dwTimeoutMs) override
    {
        const std::string strTail = "Content-Type: " + PlatWideToNarrow(strContentType) +
                                    "\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
        return Exchange(strUrl, strTail, dwTimeoutMs, "POST", nullptr);
    }

    PlatHttpResult Download(const std::wstring& strUrl, const std::wstring& strFile, DWORD dwTimeoutMs) override
    {
        std::string strBody;
        PlatHttpResult result = Exchange(strUrl, "\r\n", dwTimeoutMs, "GET", &strBody);
        if (!result.bSent || result.nStatus != 200)
            return result;
        FILE* f = PlatFileOpen(strFile, "wb");
        const bool bOk = f && std::fwrite(strBody.data(), 1, strBody.size(), f) == strBody.size();
        if (f && std::fclose(f) != 0)
            result.dwError = 29;
        if (!bOk) {
            result.bSent = false;
            result.dwError = 29;  // a write fault
        }
        return result;
    }
};

} // namespace

IPlatHttp* PlatRealHttp()
{
    static CPosixHttp s_http;
    return &s_http;
}
