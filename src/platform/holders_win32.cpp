/*
 * Reads the system's handle table, names single handles, and lists processes, drives and services;
 * it also ends processes and stops, starts or waits for services. One static object without fields
 * of its own serves every caller. Native routines are looked up in ntdll by name at run time, and
 * each user copes with a null result. A handle's name is fetched on a separate thread that shares
 * a counted Probe with the caller, so a blocked query costs the caller no more than its time
 * limit. Ending, stopping and starting are refused while image mode is active; queries are not.
 */
#include "platform/holders.h"

#include <tlhelp32.h>
#include <winsvc.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/image/imagestate.h"

namespace {

// Native status codes with the top bit set are negative as a LONG, so the code tests success with
// >= 0. These three are failures that mean the buffer was too small, and they lead to another try
// with a larger one.
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004u);
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005u);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023u);
constexpr ULONG kSystemHandleInformation = 16;
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr ULONG kObjectNameInformation = 1;
constexpr ULONG kFileNameInformation = 9;
constexpr ULONG kProcessBreakOnTermination = 29;
// 512 MiB. ReadTable compares the size just tried with this limit before it grows, so the last
// buffer may be larger than the limit.
constexpr size_t kMaxTableBytes = 512u << 20;

// The native records of the two handle-table classes (memory of this
// process, laid out by the system for its own word size).
struct HandleEntryEx {
    PVOID Object;
    ULONG_PTR UniqueProcessId;
    ULONG_PTR HandleValue;
    ULONG GrantedAccess;
    USHORT CreatorBackTraceIndex;
    USHORT ObjectTypeIndex;
    ULONG HandleAttributes;
    ULONG Reserved;
};
struct HandleTableEx {
    ULONG_PTR NumberOfHandles;
    ULONG_PTR Reserved;
    // Declared with one element, but NumberOfHandles records follow in the same buffer.
    HandleEntryEx Handles[1];
};
struct HandleEntry {
    USHORT UniqueProcessId;
    USHORT CreatorBackTraceIndex;
    UCHAR ObjectTypeIndex;
    UCHAR HandleAttributes;
    USHORT HandleValue;
    PVOID Object;
    ULONG GrantedAccess;
};
// On a 64-bit build Handles starts at offset 8, not 4, because the pointer inside HandleEntry sets
// the alignment.
struct HandleTable {
    ULONG NumberOfHandles;
    HandleEntry Handles[1];
};
// Length counts bytes, not characters, and the text need not end in a null.
struct CountedString {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
struct IoStatus {
    union {
        LONG Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};

typedef LONG(NTAPI* PFN_QuerySystemInformation)(ULONG, PVOID, ULONG, PULONG);
typedef LONG(NTAPI* PFN_QueryObject)(HANDLE, ULONG, PVOID, ULONG, PULONG);
typedef LONG(NTAPI* PFN_QueryInformationFile)(HANDLE, IoStatus*, PVOID, ULONG, ULONG);
typedef LONG(NTAPI* PFN_QueryInformationProcess)(HANDLE, ULONG, PVOID, ULONG, PULONG);

void* NtRoutine(const char* pszName)
{
    // Loaded once and never freed, so routine addresses stay valid for the life of the process,
    // also for a probe thread that outlives its caller.
    static HMODULE s_hNtdll = ::LoadLibraryW(L"ntdll.dll");
    return s_hNtdll ? reinterpret_cast<void*>(::GetProcAddress(s_hNtdll, pszName)) : nullptr;
}

// The table of one class into a buffer grown while the system asks for more.
bool ReadTable(PFN_QuerySystemInformation pfn, ULONG nClass, std::unique_ptr<uint8_t[]>* pBuffer)
{
    size_t cb = 1u << 16;
    for (;;) {
        // The contents need not be carried over, because each call fills the table from the start.
        // nothrow turns a lack of memory into a plain false.
        pBuffer->reset(new (std::nothrow) uint8_t[cb]);
        if (!*pBuffer)
            return false;
        ULONG cbNeeded = 0;
        const LONG nStatus = pfn(nClass, pBuffer->get(), static_cast<ULONG>(cb), &cbNeeded);
        if (nStatus >= 0)
            return true;
        // Only a buffer that is too short is worth another try. Example: 65536 bytes tried and
        // 900000 asked for gives max(131072, 965536), so the next buffer has 965536 bytes.
        if (nStatus != kStatusInfoLengthMismatch || cb >= kMaxTableBytes)
            return false;
        // Handles come and go between the calls: ask for a margin.
        cb = std::max<size_t>(cb * 2, static_cast<size_t>(cbNeeded) + (1u << 16));
    }
}

// A probe shared by the walk and its thread; whichever lets go last frees it.
struct Probe {
    HANDLE hDuplicate = nullptr;
    // One reference for QueryHandleName and one for ProbeThread, counted before the thread starts
    // so that neither side can free the probe too early.
    std::atomic<int> nRefs{2};
    // bNamed and strName are written by the thread alone, and read by the caller only after the
    // thread has ended, so they need no lock.
    bool bNamed = false;
    std::wstring strName;

    void Drop()
    {
        // The atomic decrement lets exactly one side see zero. After Drop the caller must not
        // touch the probe again.
        if (--nRefs == 0) {
            ::CloseHandle(hDuplicate);
            delete this;
        }
    }
};

// Runs every query that might hang, the file type included, away from the caller. Nobody reads the
// exit code; the result travels in the Probe, and a handle that is not a disk file simply leaves
// bNamed false.
DWORD WINAPI ProbeThread(void* pContext)
{
    auto* pProbe = static_cast<Probe*>(pContext);
    // Only files on disks have a name worth the question; a pipe's can block.
    if (::GetFileType(pProbe->hDuplicate) == FILE_TYPE_DISK) {
        auto pfnFile = reinterpret_cast<PFN_QueryInformationFile>(NtRoutine("NtQueryInformationFile"));
        auto pfnObject = reinterpret_cast<PFN_QueryObject>(NtRoutine("NtQueryObject"));
        uint8_t probe[1024];
        IoStatus io = {};
        if (pfnFile)
            pfnFile(pProbe->hDuplicate, &io, probe, sizeof(probe), kFileNameInformation);
        if (pfnObject) {
            ULONG cb = 1024;
            // Four tries at most, each at least twice as large as the one before. Example: 1024
            // bytes tried and 3000 needed gives max(2048, 3064), so the second try uses 3064.
            for (int nTry = 0; nTry < 4; ++nTry) {
                std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[cb]);
                if (!buffer)
                    break;
                ULONG cbNeeded = 0;
                const LONG nStatus = pfnObject(pProbe->hDuplicate, kObjectNameInformation, buffer.get(), cb, &cbNeeded);
                if (nStatus >= 0) {
                    const auto* pName = reinterpret_cast<const CountedString*>(buffer.get());
                    // An object without a name still gives a successful status, with an empty
                    // string; bNamed then stays false.
                    if (pName->Buffer && pName->Length) {
                        // A Length of 46 bytes makes 23 characters. The text lies inside buffer,
                        // so it is copied before buffer is freed.
                        pProbe->strName.assign(pName->Buffer, pName->Length / sizeof(wchar_t));
                        pProbe->bNamed = true;
                    }
                    break;
                }
                if (nStatus != kStatusBufferOverflow && nStatus != kStatusInfoLengthMismatch &&
                    nStatus != kStatusBufferTooSmall)
                    break;
                cb = std::max<ULONG>(cb * 2, cbNeeded + 64);
            }
        }
    }
    // Has to be the last use of pProbe: if the caller has already given up, this call closes the
    // duplicate and deletes the probe.
    pProbe->Drop();
    return 0;
}

// Closes a service manager or service handle at the end of its scope. Null is allowed, so the
// result of an open call can be wrapped first and tested afterwards.
class CServiceHandle {
public:
    explicit CServiceHandle(SC_HANDLE h) : m_h(h) {}
    ~CServiceHandle()
    {
        if (m_h)
            ::CloseServiceHandle(m_h);
    }
    CServiceHandle(const CServiceHandle&) = delete;
    CServiceHandle& operator=(const CServiceHandle&) = delete;
    SC_HANDLE Get() const { return m_h; }

private:
    SC_HANDLE m_h;
};

// A service opened with only the rights asked for; the manager only to connect.
DWORD OpenNamedService(const std::wstring& strName, DWORD dwAccess, SC_HANDLE* phService)
{
    // The manager handle is closed on return; the service handle stays valid without it and
    // belongs to the caller.
    CServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.Get())
        return ::GetLastError();
    *phService = ::OpenServiceW(manager.Get(), strName.c_str(), dwAccess);
    // The error code is fetched before the manager's destructor runs, so closing that handle
    // cannot overwrite it.
    return *phService ? 0 : ::GetLastError();
}

class CWin32FolderHolders : public IPlatFolderHolders {
public:
    bool QueryHandles(std::vector<PlatHandleEntry>* pEntries, uint16_t* pFileType) override
    {
        pEntries->clear();
        *pFileType = 0xFFFF;
        auto pfn = reinterpret_cast<PFN_QuerySystemInformation>(NtRoutine("NtQuerySystemInformation"));
        if (!pfn)
            return false;
        // A handle of our own to "NUL" shows which type number files have.
        const HANDLE hNul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        // The handle to NUL must be open before the table is read and stay open until the search
        // below, or the table would hold no entry for it.
        std::unique_ptr<uint8_t[]> buffer;
        bool bRead = false;
        // The extended class comes first because its process numbers and handle values have full
        // width.
        if (ReadTable(pfn, kSystemExtendedHandleInformation, &buffer)) {
            const auto* pTable = reinterpret_cast<const HandleTableEx*>(buffer.get());
            for (ULONG_PTR i = 0; i < pTable->NumberOfHandles; ++i) {
                const HandleEntryEx& e = pTable->Handles[i];
                PlatHandleEntry out;
                out.nObject = reinterpret_cast<uintptr_t>(e.Object);
                out.dwProcessId = static_cast<uint32_t>(e.UniqueProcessId);
                out.nHandle = e.HandleValue;
                out.dwGrantedAccess = e.GrantedAccess;
                out.nTypeIndex = e.ObjectTypeIndex;
                out.dwAttributes = e.HandleAttributes;
                pEntries->push_back(out);
            }
            bRead = true;
        } else if (ReadTable(pfn, kSystemHandleInformation, &buffer)) {
            // The short class holds process numbers and handle values of 16 bits only.
            const auto* pTable = reinterpret_cast<const HandleTable*>(buffer.get());
            for (ULONG i = 0; i < pTable->NumberOfHandles; ++i) {
                const HandleEntry& e = pTable->Handles[i];
                PlatHandleEntry out;
                out.nObject = reinterpret_cast<uintptr_t>(e.Object);
                out.dwProcessId = e.UniqueProcessId;
                out.nHandle = e.HandleValue;
                out.dwGrantedAccess = e.GrantedAccess;
                out.nTypeIndex = e.ObjectTypeIndex;
                out.dwAttributes = e.HandleAttributes;
                pEntries->push_back(out);
            }
            bRead = true;
        }
        // A handle value is unique only within its process, so both numbers must match. Without a
        // match the type stays 0xFFFF while the table itself is still returned.
        if (hNul != INVALID_HANDLE_VALUE) {
            const DWORD dwOwn = ::GetCurrentProcessId();
            const uint64_t nNul = reinterpret_cast<uintptr_t>(hNul);
            for (const PlatHandleEntry& e : *pEntries)
                if (e.dwProcessId == dwOwn && e.nHandle == nNul)
                    *pFileType = e.nTypeIndex;
            ::CloseHandle(hNul);
        }
        return bRead;
    }

    bool QueryHandleName(DWORD dwProcessId, uint64_t nHandle, DWORD nLimitMs, std::wstring* pName) override
    {
        // The handle value means something only in its own process, so it is duplicated into this
        // one; PROCESS_DUP_HANDLE is the only right needed for that.
        const HANDLE hProcess = ::OpenProcess(PROCESS_DUP_HANDLE, FALSE, dwProcessId);
        if (!hProcess)
            return false;
        // DUPLICATE_SAME_ACCESS makes the system ignore the access argument of 0. The duplicate
        // does not depend on hProcess, which can be closed at once.
        HANDLE hDuplicate = nullptr;
        const BOOL bDuplicated =
            ::DuplicateHandle(hProcess, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(nHandle)),
                              ::GetCurrentProcess(), &hDuplicate, 0, FALSE, DUPLICATE_SAME_ACCESS);
        ::CloseHandle(hProcess);
        if (!bDuplicated)
            return false;
        // The probe owns the duplicate from here on.
        auto* pProbe = new Probe;
        pProbe->hDuplicate = hDuplicate;
        const HANDLE hThread = ::CreateThread(nullptr, 64 * 1024, ProbeThread, pProbe, 0, nullptr);
        if (!hThread) {
            ::CloseHandle(hDuplicate);
            // No thread took the second reference, so a single Drop would leave the count at 1 and
            // free nothing; handle and probe are released directly.
            delete pProbe;
            return false;
        }
        // A probe that has not come back is left to finish on its own; it
        // frees what it holds then, so nothing it uses goes away under it.
        const bool bDone = ::WaitForSingleObject(hThread, nLimitMs) == WAIT_OBJECT_0;
        ::CloseHandle(hThread);
        // bDone is tested first, because after a timeout the thread may still be writing the other
        // fields.
        const bool bNamed = bDone && pProbe->bNamed;
        if (bNamed)
            *pName = pProbe->strName;
        // The name has been copied by now. If the thread has ended, this frees the probe; after a
        // timeout, whichever side drops last does.
        pProbe->Drop();
        return bNamed;
    }

    bool ListProcesses(std::vector<PlatProcessEntry>* pProcesses) override
    {
        pProcesses->clear();
        const HANDLE hSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (hSnapshot == INVALID_HANDLE_VALUE)
            return false;
        // When this routine is missing, every process that can be opened is reported as critical.
        auto pfnInfo = reinterpret_cast<PFN_QueryInformationProcess>(NtRoutine("NtQueryInformationProcess"));
        PROCESSENTRY32W entry = {};
        // Process32FirstW fails unless dwSize is set beforehand.
        entry.dwSize = sizeof(entry);
        for (BOOL b = ::Process32FirstW(hSnapshot, &entry); b; b = ::Process32NextW(hSnapshot, &entry)) {
            PlatProcessEntry e;
            e.dwProcessId = entry.th32ProcessID;
            DWORD dwSession = 0;
            const bool bSession = ::ProcessIdToSessionId(entry.th32ProcessID, &dwSession) != FALSE;
            e.dwSessionId = dwSession;
            // A process that cannot be opened stays in the list with its number, but with bQueried
            // and bCritical both false. A caller must therefore look at bQueried before it relies
            // on bCritical.
            const HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
            if (h) {
                wchar_t szImage[MAX_PATH * 4] = {};
                // Capacity in characters going in, length without the terminator coming out.
                DWORD nUnits = MAX_PATH * 4;
                if (::QueryFullProcessImageNameW(h, 1 /* PROCESS_NAME_NATIVE */, szImage, &nUnits))
                    e.strImage.assign(szImage, nUnits);
                // A process whose critical flag cannot be read counts as critical.
                ULONG nCritical = 1;
                // The local bCritical tells only whether the flag could be read. Read as 0 gives
                // false in the entry, read as 1 gives true, and not read gives true.
                const bool bCritical =
                    pfnInfo && pfnInfo(h, kProcessBreakOnTermination, &nCritical, sizeof(nCritical), nullptr) >= 0;
                e.bCritical = !bCritical || nCritical != 0;
                // Both the session and the program path must be known; a process that opened but
                // gave no path does not count as queried.
                e.bQueried = bSession && !e.strImage.empty();
                ::CloseHandle(h);
            }
            pProcesses->push_back(e);
        }
        ::CloseHandle(hSnapshot);
        return true;
    }

    bool QueryDosDevices(std::vector<std::pair<std::wstring, std::wstring>>* pDevices) override
    {
        pDevices->clear();
        wchar_t szDrives[512] = {};
        const DWORD n = ::GetLogicalDriveStringsW(511, szDrives);
        // A result above 511 is the size that would have been needed, not a length written.
        if (n == 0 || n > 511)
            return false;
        // The strings lie one after another, each with its own terminator, and an empty one ends
        // the list: "C:\" is 3 characters, so the next drive starts 4 further on.
        for (const wchar_t* p = szDrives; *p; p += wcslen(p) + 1) {
            // QueryDosDeviceW wants "C:" without the backslash.
            const std::wstring strDrive(p, 2);
            wchar_t szTarget[1024] = {};
            // The target may be several strings in a row; only the first, the mapping in force, is
            // kept. A drive without a target is left out and does not fail the call.
            if (::QueryDosDeviceW(strDrive.c_str(), szTarget, 1024) && szTarget[0])
                pDevices->emplace_back(strDrive, szTarget);
        }
        return true;
    }

    DWORD TerminateProcess(DWORD dwProcessId) override
    {
        if (ImageModeActive())
            return ERROR_ACCESS_DENIED;
        const HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, dwProcessId);
        if (!h)
            return ::GetLastError();
        // The :: picks the system call instead of this method. Success means that the end was
        // requested; the process may still exist for a moment. The error is read before
        // CloseHandle can change it.
        const DWORD dwError = ::TerminateProcess(h, 0) ? 0 : ::GetLastError();
        ::CloseHandle(h);
        return dwError;
    }

    DWORD CurrentProcessId() override { return ::GetCurrentProcessId(); }

    std::wstring OwnModulePath() override
    {
        wchar_t szPath[MAX_PATH * 4] = {};
        const DWORD n = ::GetModuleFileNameW(nullptr, szPath, MAX_PATH * 4);
        // A path that does not fit is cut and returned with n equal to the buffer size, 1040, so
        // that case falls back to the bare name as a failure does.
        return n > 0 && n < MAX_PATH * 4 ? std::wstring(szPath, n) : std::wstring(L"Zeltrix.exe");
    }

    PlatPrivilegeResult EnablePrivilege(const wchar_t* pszName, DWORD* pError) override
    {
        HANDLE hToken = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken))
            return PlatPrivilegeResult::NoToken;
        TOKEN_PRIVILEGES tp = {};
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!::LookupPrivilegeValueW(nullptr, pszName, &tp.Privileges[0].Luid)) {
            ::CloseHandle(hToken);
            return PlatPrivilegeResult::NoToken;
        }
        const BOOL bAdjusted = ::AdjustTokenPrivileges(hToken, FALSE, &tp, sizeof(tp), nullptr, nullptr);
        // AdjustTokenPrivileges returns TRUE even when the token lacks the privilege and tells so
        // only through the last error. That must be read at once, before CloseHandle.
        const DWORD dwError = ::GetLastError();
        ::CloseHandle(hToken);
        if (bAdjusted && dwError == ERROR_SUCCESS)
            return PlatPrivilegeResult::Enabled;
        *pError = dwError;
        return PlatPrivilegeResult::Refused;
    }

    DWORD ListServices(std::vector<PlatServiceEntry>* pServices) override
    {
        pServices->clear();
        CServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
        if (!manager.Get())
            return ::GetLastError();
        // The manager keeps its place in dwResume between calls, so it must live outside the loop.
        DWORD dwResume = 0;
        std::vector<uint8_t> buffer(64 * 1024);
        for (;;) {
            DWORD cbNeeded = 0;
            DWORD nCount = 0;
            const BOOL bOk = ::EnumServicesStatusExW(manager.Get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32,
                                                     SERVICE_STATE_ALL, buffer.data(),
                                                     static_cast<DWORD>(buffer.size()), &cbNeeded, &nCount,
                                                     &dwResume, nullptr);
            const DWORD dwError = bOk ? 0 : ::GetLastError();
            // ERROR_MORE_DATA still delivers the records that fitted, so they are taken below
            // before the next call. Any other error ends the walk with the list as far as it got.
            if (!bOk && dwError != ERROR_MORE_DATA)
                return dwError;
            const auto* pEntries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
            for (DWORD i = 0; i < nCount; ++i) {
                PlatServiceEntry s;
                // The names point into buffer, which the next call overwrites, so they are copied
                // here.
                s.strName = pEntries[i].lpServiceName;
                s.dwState = pEntries[i].ServiceStatusProcess.dwCurrentState;
                s.strBinaryPath = BinaryPath(manager.Get(), s.strName);
                pServices->push_back(s);
            }
            if (bOk)
                return 0;
            // More than one batch: go on from where the manager stopped.
            if (nCount == 0) {
                // Not even one record fitted, so the buffer must grow. If it was already large
                // enough by the manager's own count, another try would loop forever.
                if (cbNeeded <= buffer.size())
                    return ERROR_MORE_DATA;
                buffer.resize(cbNeeded);
            }
        }
    }

    DWORD StopNamedService(const std::wstring& strName) override
    {
        // ControlService returns once the request is accepted, when the service may still be
        // stopping; WaitServiceState tells when it has stopped.
        return ChangeService(strName, SERVICE_STOP, [](SC_HANDLE h) {
            SERVICE_STATUS status = {};
            return ::ControlService(h, SERVICE_CONTROL_STOP, &status) ? 0 : ::GetLastError();
        });
    }

    DWORD StartNamedService(const std::wstring& strName) override
    {
        return ChangeService(strName, SERVICE_START,
                             [](SC_HANDLE h) { return ::StartServiceW(h, 0, nullptr) ? 0 : ::GetLastError(); });
    }

    // Image mode never stops or starts a service of the host; the service is
    // open for the one call.
    template <class Call>
    DWORD ChangeService(const std::wstring& strName, DWORD dwAccess, Call call)
    {
        // Tested before the service manager is contacted at all.
        if (ImageModeActive())
            return ERROR_ACCESS_DENIED;
        SC_HANDLE h = nullptr;
        const DWORD dwOpen = OpenNamedService(strName, dwAccess, &h);
        if (dwOpen != 0)
            return dwOpen;
        CServiceHandle service(h);
        // The result is computed before service closes the handle, so the call's own error code
        // survives.
        return call(h);
    }

    DWORD WaitServiceState(const std::wstring& strName, DWORD dwState, DWORD nLimitMs) override
    {
        SC_HANDLE h = nullptr;
        const DWORD dwOpen = OpenNamedService(strName, SERVICE_QUERY_STATUS, &h);
        if (dwOpen != 0)
            return dwOpen;
        CServiceHandle service(h);
        const ULONGLONG nStart = ::GetTickCount64();
        for (;;) {
            SERVICE_STATUS_PROCESS status = {};
            DWORD cb = 0;
            if (!::QueryServiceStatusEx(h, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                                        &cb))
                return ::GetLastError();
            // The state is checked before the time, so even a limit of 0 gets one real look.
            if (status.dwCurrentState == dwState)
                return 0;
            const ULONGLONG nSpent = ::GetTickCount64() - nStart;
            if (nSpent >= nLimitMs)
                return PLAT_ERROR_SERVICE_REQUEST_TIMEOUT;
            // The service manager has no event for a state change: poll at a
            // tenth of the service's own hint, within the time left.
            DWORD nPause = std::clamp<DWORD>(status.dwWaitHint / 10, 50, 500);
            // A hint of 30000 gives 3000, held to 500; a hint of 0 gives 50. With 120 ms left, 500
            // becomes 120. The subtraction cannot go below zero, because nSpent reached this line
            // smaller than nLimitMs.
            nPause = std::min<DWORD>(nPause, static_cast<DWORD>(nLimitMs - nSpent));
            ::Sleep(nPause);
        }
    }

private:
    // Returns an empty path on every failure, so one service that refuses to be read does not end
    // the whole listing.
    static std::wstring BinaryPath(SC_HANDLE hManager, const std::wstring& strName)
    {
        CServiceHandle service(::OpenServiceW(hManager, strName.c_str(), SERVICE_QUERY_CONFIG));
        if (!service.Get())
            return std::wstring();
        // The first call, with no buffer, is expected to fail and only reports the size; a size
        // still at 0 means it failed for another reason.
        DWORD cbNeeded = 0;
        ::QueryServiceConfigW(service.Get(), nullptr, 0, &cbNeeded);
        if (cbNeeded == 0)
            return std::wstring();
        std::vector<uint8_t> buffer(cbNeeded);
        auto* pConfig = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (!::QueryServiceConfigW(service.Get(), pConfig, cbNeeded, &cbNeeded) || !pConfig->lpBinaryPathName)
            return std::wstring();
        // The path lies inside buffer; the returned string is a copy made before buffer goes away.
        return pConfig->lpBinaryPathName;
    }
};

}  // namespace

IPlatFolderHolders* PlatGetHostFolderHolders()
{
    static CWin32FolderHolders s_holders;
    return &s_holders;
}
