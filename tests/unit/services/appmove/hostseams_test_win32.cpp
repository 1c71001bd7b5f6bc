// The real registry and handle-table seams under Wine: an application
// registered in the test prefix is catalogued, and this program's own open
// file is found in the system's handle table and named. What Wine cannot
// show is skipped with its reason.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <fstream>

#include "platform/holders.h"
#include "services/appmove/appmgr.h"
#include "services/appmove/release.h"
#include "testenv.h"

namespace {

// Lowers each character, because Windows paths that differ only in case name the same file and the
// sources compared here may spell them differently.
std::wstring Folded(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

std::wstring LongPath(const std::wstring& strPath)
{
    // The call returns the length without the terminator on success, 0 on failure, and the size
    // needed when the buffer is too small. Only a length below the buffer size is a result;
    // otherwise the path comes back unchanged.
    wchar_t szLong[MAX_PATH * 4] = {};
    const DWORD n = ::GetLongPathNameW(strPath.c_str(), szLong, MAX_PATH * 4);
    return n > 0 && n < MAX_PATH * 4 ? std::wstring(szLong, n) : strPath;
}

TEST(AppMoverHostSeams, AnApplicationRegisteredForTheUserIsCatalogued)
{
    zxtest::TempDir dir;
    const std::wstring strFolder = LongPath(zxtest::NativePath(dir.Path()));
    std::ofstream(dir / "app.exe", std::ios::binary) << std::string(3000, 'a');
    // The process id keeps two runs at the same time from sharing a key or finding each other's
    // entry.
    const std::wstring strKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZxCatalogue" +
                                std::to_wstring(::GetCurrentProcessId());
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, strKey.c_str(), 0, nullptr, 0,
                                               KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h, nullptr));
    const std::wstring strName = L"Catalogue Probe " + std::to_wstring(::GetCurrentProcessId());
    // The key gets no value that names the install folder, so the folder expected below has to be
    // worked out from this quoted command line. The sizes passed to RegSetValueExW count bytes and
    // include the terminating null.
    const std::wstring strUninstall = L"\"" + strFolder + L"\\app.exe\" /S";
    ::RegSetValueExW(h, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(strName.c_str()),
                     static_cast<DWORD>((strName.size() + 1) * sizeof(wchar_t)));
    ::RegSetValueExW(h, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(strUninstall.c_str()),
                     static_cast<DWORD>((strUninstall.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(h);

    CAppLicationsManager manager(new CApplicationList);
    // The result is kept and the key deleted before the first check, so a failing assertion cannot
    // leave the entry in the user's registry.
    const DWORD dwResult = manager.EnumApplications();
    ::RegDeleteKeyW(HKEY_CURRENT_USER, strKey.c_str());
    EXPECT_EQ(dwResult, 0u);
    AppRecord* p = manager.GetApplicationList()->FindByName(strName);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Folded(p->strInstallFolder), Folded(strFolder));
    // 3000 / 1024 is 2.93, so the size is in whole KiB, rounded down.
    EXPECT_EQ(p->ullSize, 2u);  // 3000 bytes counted
}

TEST(AppMoverHostSeams, OwnOpenFileIsFoundInTheHandleTableAndNeverChosen)
{
    zxtest::TempDir dir;
    const std::wstring strFolder = LongPath(zxtest::NativePath(dir.Path()));
    const std::wstring strFile = strFolder + L"\\held.dat";
    // The handle stays open through the whole test, since it is the entry to be found in the
    // table; each way out after the table is read closes it.
    const HANDLE hFile = ::CreateFileW(strFile.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    IPlatFolderHolders* pHost = PlatGetHostFolderHolders();

    std::vector<PlatProcessEntry> processes;
    ASSERT_TRUE(pHost->ListProcesses(&processes));
    std::vector<std::pair<std::wstring, std::wstring>> drives;
    ASSERT_TRUE(pHost->QueryDosDevices(&drives));
    // The pairs come with the drive first and go into the map with the device first, because
    // TranslateDevicePath looks up the device part of a name to get its drive.
    DeviceMap devices;
    for (const auto& d : drives)
        devices.emplace_back(d.second, d.first);
    // Points into the vector, so processes must not change while pSelf is in use.
    const PlatProcessEntry* pSelf = nullptr;
    for (const PlatProcessEntry& e : processes)
        if (e.dwProcessId == ::GetCurrentProcessId())
            pSelf = &e;
    ASSERT_NE(pSelf, nullptr);
    // Our own program path, from its device form, is the module's.
    std::wstring strImage;
    EXPECT_TRUE(TranslateDevicePath(devices, pSelf->strImage, &strImage)) << pSelf->strImage;
    EXPECT_EQ(Folded(LongPath(strImage)), Folded(LongPath(pHost->OwnModulePath()))) << pSelf->strImage;

    std::vector<PlatHandleEntry> handles;
    // 0xFFFF marks a file type that was not determined; if it is still there after the query, the
    // test is skipped.
    uint16_t nFileType = 0xFFFF;
    const bool bTable = pHost->QueryHandles(&handles, &nFileType);
    // A handle value is unique only within its process, so the entry must match both the process
    // id and the value.
    const PlatHandleEntry* pOwn = nullptr;
    for (const PlatHandleEntry& e : handles)
        if (e.dwProcessId == ::GetCurrentProcessId() && e.nHandle == reinterpret_cast<uintptr_t>(hFile))
            pOwn = &e;
    if (!bTable || !pOwn || nFileType == 0xFFFF) {
        ::CloseHandle(hFile);
        // GTEST_SKIP returns from the test, which is why the handle is closed just before it.
        GTEST_SKIP() << "this system's handle table does not list the process's own handles (read: " << bTable
                     << ", entries: " << handles.size() << ")";
    }
    EXPECT_EQ(pOwn->nTypeIndex, nFileType);

    std::wstring strNtName;
    ASSERT_TRUE(pHost->QueryHandleName(::GetCurrentProcessId(), pOwn->nHandle, 100, &strNtName));
    std::wstring strDos;
    // The name comes in device form, like the program path above, and needs the same translation
    // before it can be compared with the path the file was opened by.
    EXPECT_TRUE(TranslateDevicePath(devices, strNtName, &strDos)) << strNtName;
    EXPECT_EQ(Folded(strDos), Folded(strFile)) << strNtName;

    // This program is never a holder, whatever it has open.
    std::vector<FolderHolder> holders;
    // The call has to succeed even though a file in the folder is open; an empty list is a good
    // answer here.
    EXPECT_EQ(FindFolderHolders(strFolder, &holders), 0u);
    for (const FolderHolder& holder : holders)
        EXPECT_NE(holder.dwProcessId, ::GetCurrentProcessId());
    ::CloseHandle(hFile);
}

TEST(AppMoverHostSeams, ServicesAreListedWithTheirPrograms)
{
    std::vector<PlatServiceEntry> services;
    const DWORD dwList = PlatGetHostFolderHolders()->ListServices(&services);
    if (dwList != 0)
        GTEST_SKIP() << "the service manager cannot be asked here (error " << dwList << ")";
    size_t nWithPath = 0;
    // Not every service has to show a program path; one that does is enough.
    for (const PlatServiceEntry& s : services)
        nWithPath += s.strBinaryPath.empty() ? 0 : 1;
    EXPECT_GT(nWithPath, 0u);
    // Test runs are in image mode: no service is stopped for real.
    EXPECT_NE(PlatGetHostFolderHolders()->StopNamedService(L"ZxNoSuchService"), 0u);
}

}  // namespace
