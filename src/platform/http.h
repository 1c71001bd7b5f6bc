// The network roads of the program: posting a form (usage events, through
// WinHTTP) and downloading a file (the update information, through the URL
// downloader). The Linux build speaks plain HTTP/1.0 itself, which serves the
// loopback tests; it has no HTTPS. Every request has a time-out of its own.
// Which addresses may be asked at all is the caller's policy.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win.h"

// The most a download may bring: the program downloads small files only
// (the update information, an update page).
constexpr uint64_t kPlatDownloadMaxBytes = 4u << 20;

struct PlatHttpResult {
    bool bSent = false;   // a response arrived
    int nStatus = 0;      // its HTTP status code
    DWORD dwError = 0;    // the system's error when no response arrived
};

class IPlatHttp {
public:
    virtual ~IPlatHttp() = default;
    // POSTs the body with the content type to the URL (http or https).
    virtual PlatHttpResult Post(const std::wstring& strUrl, const std::string& strBody,
                                const std::wstring& strContentType, DWORD dwTimeoutMs) = 0;
    // Downloads the URL into the file (replaced); status 200 and the file
    // complete, or false. The URL cache is bypassed. A body larger than
    // kPlatDownloadMaxBytes is refused (nothing is written).
    virtual PlatHttpResult Download(const std::wstring& strUrl, const std::wstring& strFile, DWORD dwTimeoutMs) = 0;
};

IPlatHttp* PlatGetHttp();
// Installs a replacement; null restores the real one. Returns the previous replacement.
IPlatHttp* PlatSetHttp(IPlatHttp* pHttp);

// An http or https URL split into its parts; false for any other text, an
// empty host or port 0.
struct PlatUrl {
    bool bSecure = false;
    std::wstring strHost;
    uint16_t nPort = 0;
    std::wstring strPath;  // from the first "/" on, query included; "/" when empty
};
bool PlatParseUrl(const std::wstring& strUrl, PlatUrl* pUrl);
// The host is this machine's loopback: 127.0.0.0/8, "localhost" or "[::1]".
bool PlatIsLoopbackHost(const std::wstring& strHost);
