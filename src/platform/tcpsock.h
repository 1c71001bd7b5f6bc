// A thin IPv4 TCP socket wrapper over Windows Sockets 2.2 (BSD sockets in
// the Linux build). Every operation gives 0 or the system's socket error.
// The caller owns its sockets: an operation that fails leaves the caller's
// socket open for the caller to close, and only CloseSocket closes one.
#pragma once

#include <cstdint>
#include <string>

typedef uintptr_t PlatSocket;
constexpr PlatSocket PLAT_INVALID_SOCKET = ~PlatSocket(0);

class IBaseSocket {
public:
    virtual int StartWinsock() = 0;
    virtual int CreateTcpSocket(PlatSocket* pSocket) = 0;
    // One send; *pSent holds what went out (no loop for a partial send).
    virtual int SendBuffer(PlatSocket s, const char* pData, int nLength, int* pSent) = 0;
    virtual int SendText(PlatSocket s, const std::string& strText, int* pSent) = 0;
    // One receive of at most nSize - 1 bytes (room for a terminator the caller may write).
    virtual int ReceiveBuffer(PlatSocket s, char* pBuffer, int nSize, int* pReceived) = 0;
    // One message appended to the text: reads of 1023 bytes go on until a
    // shorter one; the peer's close ends it too. On an error the text is emptied.
    virtual int ReceiveText(PlatSocket s, std::string* pText, int* pTotal) = 0;
    virtual int BindPort(PlatSocket s, unsigned short nPort) = 0;
    // A dotted IPv4 address; no names are resolved.
    virtual int ConnectTo(PlatSocket s, const char* pszAddress, unsigned short nPort) = 0;
    virtual int ListenOn(PlatSocket s, int nBacklog) = 0;
    virtual int AcceptClient(PlatSocket* pClient, PlatSocket listener) = 0;
    // Closes the socket, marks the caller's value invalid and ends one use of
    // Winsock; nothing for an invalid socket.
    virtual void CloseSocket(PlatSocket* pSocket) = 0;

protected:
    ~IBaseSocket() = default;
};

class CTcpSocket : public IBaseSocket {
public:
    int StartWinsock() override;
    int CreateTcpSocket(PlatSocket* pSocket) override;
    int SendBuffer(PlatSocket s, const char* pData, int nLength, int* pSent) override;
    int SendText(PlatSocket s, const std::string& strText, int* pSent) override;
    int ReceiveBuffer(PlatSocket s, char* pBuffer, int nSize, int* pReceived) override;
    int ReceiveText(PlatSocket s, std::string* pText, int* pTotal) override;
    int BindPort(PlatSocket s, unsigned short nPort) override;
    int ConnectTo(PlatSocket s, const char* pszAddress, unsigned short nPort) override;
    int ListenOn(PlatSocket s, int nBacklog) override;
    int AcceptClient(PlatSocket* pClient, PlatSocket listener) override;
    void CloseSocket(PlatSocket* pSocket) override;

    // The port of the last bind as the system chose it (for a bind to port 0).
    unsigned short GetBoundPort(PlatSocket s);
};
