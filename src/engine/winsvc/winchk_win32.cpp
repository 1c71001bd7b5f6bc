#include <cstring>
#include <mutex>

#include "platform/process.h"
#include "platform/sysinfo.h"
#include "engine/winsvc/winchk.h"

namespace {

constexpr DWORD kTerminateWaitMs = 5000;

class CNativeChannel : public ICheckToolChannel {
public:
    int StartTool(const std::vector<std::wstring>& vecArgs) override
    {
        // The tool beside the program, never one found along the search path.
        const std::wstring strTool = PlatGetModuleFolderW() + L"\\winchk.exe";
        PlatProcess process;
        if (!PlatStartProcess(strTool, vecArgs, &process))
            return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_process = process;
        return 1;
    }
    int OpenMapping() override
    {
        m_hMapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, kWinchkMapping);
        return m_hMapping != nullptr;
    }
    int OpenEvents() override
    {
        m_hReady = ::OpenEventW(EVENT_ALL_ACCESS, FALSE, kWinchkReady);
        if (!m_hReady)
            return 0;
        m_hTaken = ::OpenEventW(EVENT_ALL_ACCESS, FALSE, kWinchkTaken);
        return m_hTaken != nullptr;
    }
    int MapView() override
    {
        m_pView = ::MapViewOfFile(m_hMapping, FILE_MAP_READ, 0, 0, winchkrec::kMappingBytes);
        return m_pView != nullptr;
    }
    int WaitRecord() override
    {
        HANDLE handles[2] = {m_hReady, m_process.hProcess};
        return ::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
    }
    void ReadRecord(uint8_t* pBuf) override { std::memcpy(pBuf, m_pView, winchkrec::kSize); }
    void Acknowledge() override { ::SetEvent(m_hTaken); }
    void TerminateTool() override
    {
        // The handle stays open for the runner, which may be waiting on it;
        // the runner closes it when it leaves.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_process.hProcess)
            return;
        PlatTerminateProcess(m_process, 0);
        // Bounded: a stop never hangs on a process the system is slow to
        // take down; the runner's own wait sees it end.
        PlatWaitProcess(m_process, kTerminateWaitMs);
    }
    void CloseAll() override
    {
        if (m_pView)
            ::UnmapViewOfFile(m_pView);
        for (HANDLE* p : {&m_hMapping, &m_hReady, &m_hTaken}) {
            if (*p)
                ::CloseHandle(*p);
            *p = nullptr;
        }
        m_pView = nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        PlatCloseProcess(&m_process);
    }

private:
    std::mutex m_mutex;
    PlatProcess m_process;
    HANDLE m_hMapping = nullptr;
    HANDLE m_hReady = nullptr;
    HANDLE m_hTaken = nullptr;
    void* m_pView = nullptr;
};

} // namespace

ICheckToolChannel* CreateNativeCheckToolChannel()
{
    static CNativeChannel s_channel;
    return &s_channel;
}
