// The system's own shadow copies: one non-persistent volume shadow copy per
// view, made through the volume shadow copy service's backup interface and
// released with the view. The service's library is loaded when a view is
// first asked for, so the program starts where it is missing.
#include "platform/shadowcopy.h"

#include <windows.h>
#include <objbase.h>
#include <vss.h>
#include <vswriter.h>
#include <vsbackup.h>

#include <map>
#include <mutex>
#include <string>

namespace {

typedef HRESULT(STDAPICALLTYPE* CreateBackupFn)(IVssBackupComponents**);
typedef void(APIENTRY* FreePropFn)(VSS_SNAPSHOT_PROP*);

// How long one step of the service may take; a snapshot normally takes seconds.
constexpr DWORD kStepMilliseconds = 10 * 60 * 1000;

struct VssLibrary {
    CreateBackupFn pCreate = nullptr;
    FreePropFn pFree = nullptr;
};

const VssLibrary& Library()
{
    static const VssLibrary s_lib = [] {
        VssLibrary lib;
        if (HMODULE h = LoadLibraryW(L"vssapi.dll")) {
            lib.pCreate = reinterpret_cast<CreateBackupFn>(
                reinterpret_cast<void*>(GetProcAddress(h, "CreateVssBackupComponentsInternal")));
            lib.pFree = reinterpret_cast<FreePropFn>(
                reinterpret_cast<void*>(GetProcAddress(h, "VssFreeSnapshotPropertiesInternal")));
        }
        return lib;
    }();
    return s_lib;
}

struct OpenView {
    IVssBackupComponents* pBackup;
    bool bComInitialized;  // this view initialized COM on its thread
};

struct Views {
    std::mutex lock;
    std::map<HANDLE, OpenView> map;
};

Views& OpenViews()
{
    static Views s_views;
    return s_views;
}

// Waits for one asynchronous step; its own result.
HRESULT Finish(HRESULT hr, IVssAsync* pAsync)
{
    if (FAILED(hr) || !pAsync)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    hr = pAsync->Wait(kStepMilliseconds);
    HRESULT hrStep = E_UNEXPECTED;
    if (SUCCEEDED(hr))
        hr = pAsync->QueryStatus(&hrStep, nullptr);
    pAsync->Release();
    if (FAILED(hr))
        return hr;
    return hrStep == VSS_S_ASYNC_FINISHED ? S_OK : (FAILED(hrStep) ? hrStep : E_UNEXPECTED);
}

// The snapshot's device name, e.g. "\\?\GLOBALROOT\Device\HarddiskVolumeShadowCopy3".
HRESULT TakeSnapshot(IVssBackupComponents* p, const std::wstring& strVolume, std::wstring* pDevice)
{
    HRESULT hr = p->InitializeForBackup(nullptr);
    if (SUCCEEDED(hr))
        hr = p->SetContext(VSS_CTX_BACKUP);
    if (SUCCEEDED(hr))
        hr = p->SetBackupState(false, false, VSS_BT_COPY, false);
    IVssAsync* pAsync = nullptr;
    if (SUCCEEDED(hr))
        hr = Finish(p->GatherWriterMetadata(&pAsync), pAsync);
    VSS_ID setId = GUID_NULL;
    VSS_ID snapId = GUID_NULL;
    if (SUCCEEDED(hr))
        hr = p->StartSnapshotSet(&setId);
    std::wstring strName = strVolume;
    if (SUCCEEDED(hr))
        hr = p->AddToSnapshotSet(&strName[0], GUID_NULL, &snapId);
    if (SUCCEEDED(hr))
        hr = Finish(p->PrepareForBackup(&pAsync), pAsync);
    if (SUCCEEDED(hr))
        hr = Finish(p->DoSnapshotSet(&pAsync), pAsync);
    VSS_SNAPSHOT_PROP prop {};
    if (SUCCEEDED(hr))
        hr = p->GetSnapshotProperties(snapId, &prop);
    if (SUCCEEDED(hr)) {
        *pDevice = prop.m_pwszSnapshotDeviceObject ? prop.m_pwszSnapshotDeviceObject : L"";
        Library().pFree(&prop);
        if (pDevice->empty())
            hr = E_UNEXPECTED;
    }
    return hr;
}

}  // namespace

HANDLE PlatSystemShadowOpen(const PlatShadowSource& source, DWORD* pError)
{
    const VssLibrary& lib = Library();
    if (!lib.pCreate || !lib.pFree) {
        *pError = ERROR_NOT_SUPPORTED;
        return INVALID_HANDLE_VALUE;
    }
    if (source.strVolumeName.empty()) {
        *pError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    // The apartment of the calling thread stays as it was when it had one.
    const HRESULT hrInit = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IVssBackupComponents* p = nullptr;
    HRESULT hr = lib.pCreate(&p);
    std::wstring strDevice;
    if (SUCCEEDED(hr))
        hr = TakeSnapshot(p, source.strVolumeName, &strDevice);
    HANDLE h = INVALID_HANDLE_VALUE;
    if (SUCCEEDED(hr)) {
        h = CreateFileW(strDevice.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            hr = HRESULT_FROM_WIN32(GetLastError());
    }
    if (FAILED(hr)) {
        // Releasing the components lets a snapshot that was made go.
        if (p)
            p->Release();
        if (SUCCEEDED(hrInit))
            CoUninitialize();
        *pError = static_cast<DWORD>(hr);
        return INVALID_HANDLE_VALUE;
    }
    {
        std::lock_guard<std::mutex> guard(OpenViews().lock);
        OpenViews().map[h] = OpenView {p, SUCCEEDED(hrInit)};
    }
    *pError = ERROR_SUCCESS;
    return h;
}

void PlatSystemShadowClose(HANDLE hView)
{
    OpenView view {};
    {
        std::lock_guard<std::mutex> guard(OpenViews().lock);
        auto it = OpenViews().map.find(hView);
        if (it == OpenViews().map.end())
            return;
        view = it->second;
        OpenViews().map.erase(it);
    }
    CloseHandle(hView);
    // A snapshot of the backup context lives as long as its components.
    view.pBackup->Release();
    if (view.bComInitialized)
        CoUninitialize();
}
