#include "platform/tcpsock.h"

#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
typedef SOCKET NativeSocket;
typedef int SockLen;
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int NativeSocket;
typedef socklen_t SockLen;
#endif

namespace {

NativeSocket Native(PlatSocket s)
{
    return static_cast<NativeSocket>(s);
}

int LastError()
{
#ifdef _WIN32
    return WSAGetLastError();
#else
    return errno != 0 ? errno : -1;
#endif
}

void EndUse()
{
#ifdef _WIN32
    WSACleanup();
#endif
}

constexpr int kTextChunk = 1023;

} // namespace

int CTcpSocket::StartWinsock()
{
#ifdef _WIN32
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
#else
    return 0;
#endif
}

int CTcpSocket::CreateTcpSocket(PlatSocket* pSocket)
{
    const NativeSocket s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#ifdef _WIN32
    const bool bFailed = s == INVALID_SOCKET;
#else
    const bool bFailed = s < 0;
#endif
    if (bFailed) {
        const int nError = LastError();
        *pSocket = PLAT_INVALID_SOCKET;
        EndUse();
        return nError;
    }
    *pSocket = static_cast<PlatSocket>(s);
    return 0;
}

int CTcpSocket::SendBuffer(PlatSocket s, const char* pData, int nLength, int* pSent)
{
#ifdef _WIN32
    const int n = send(Native(s), pData, nLength, 0);
#else
    const int n = static_cast<int>(send(Native(s), pData, static_cast<size_t>(nLength), MSG_NOSIGNAL));
#endif
    if (n < 0)
        return LastError();
    if (pSent)
        *pSent = n;
    return 0;
}

int CTcpSocket::SendText(PlatSocket s, const std::string& strText, int* pSent)
{
    return SendBuffer(s, strText.data(), static_cast<int>(strText.size()), pSent);
}

int CTcpSocket::ReceiveBuffer(PlatSocket s, char* pBuffer, int nSize, int* pReceived)
{
    const int nWant = nSize > 0 ? nSize - 1 : 0;
    const int n = static_cast<int>(recv(Native(s), pBuffer, static_cast<size_t>(nWant), 0));
    if (n < 0)
        return LastError();
    if (pReceived)
        *pReceived = n;
    return 0;
}

int CTcpSocket::ReceiveText(PlatSocket s, std::string* pText, int* pTotal)
{
    char buf[kTextChunk + 1];
    int nTotal = 0;
    for (;;) {
        std::memset(buf, 0, sizeof(buf));
        const int n = static_cast<int>(recv(Native(s), buf, kTextChunk, 0));
        if (n < 0) {
            const int nError = LastError();
            pText->clear();
            return nError;
        }
        nTotal += n;
        if (pTotal)
            *pTotal = nTotal;
        if (n == 0)
            return 0;  // the peer closed the connection
        pText->append(buf, strnlen(buf, static_cast<size_t>(n)));
        if (n < kTextChunk)
            return 0;
    }
}

int CTcpSocket::BindPort(PlatSocket s, unsigned short nPort)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(Native(s), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
        return LastError();
    return 0;
}

int CTcpSocket::ConnectTo(PlatSocket s, const char* pszAddress, unsigned short nPort)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    // A dotted address only: a name or a malformed text is refused here
    // instead of being sent to the broadcast address inet_addr gives for it.
    if (!pszAddress || inet_pton(AF_INET, pszAddress, &addr.sin_addr) != 1) {
#ifdef _WIN32
        return WSAEADDRNOTAVAIL;
#else
        return EADDRNOTAVAIL;
#endif
    }
    if (connect(Native(s), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
        return LastError();
    return 0;
}

int CTcpSocket::ListenOn(PlatSocket s, int nBacklog)
{
    return listen(Native(s), nBacklog) != 0 ? LastError() : 0;
}

int CTcpSocket::AcceptClient(PlatSocket* pClient, PlatSocket listener)
{
    const NativeSocket c = accept(Native(listener), nullptr, nullptr);
#ifdef _WIN32
    const bool bFailed = c == INVALID_SOCKET;
#else
    const bool bFailed = c < 0;
#endif
    *pClient = bFailed ? PLAT_INVALID_SOCKET : static_cast<PlatSocket>(c);
    return bFailed ? LastError() : 0;
}

void CTcpSocket::CloseSocket(PlatSocket* pSocket)
{
    if (!pSocket || *pSocket == PLAT_INVALID_SOCKET)
        return;
#ifdef _WIN32
    closesocket(Native(*pSocket));
#else
    close(Native(*pSocket));
#endif
    *pSocket = PLAT_INVALID_SOCKET;
    EndUse();
}

unsigned short CTcpSocket::GetBoundPort(PlatSocket s)
{
    sockaddr_in addr{};
    SockLen nLen = sizeof(addr);
    if (getsockname(Native(s), reinterpret_cast<sockaddr*>(&addr), &nLen) != 0)
        return 0;
    return ntohs(addr.sin_port);
}
