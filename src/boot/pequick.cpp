#include "boot/pequick.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "baselib/volumectl.h"
#include "boot/bcdhive.h"
#include "engine/report/logfile.h"
#include "platform/plainfile.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"

#ifdef _WIN32
#include "boot/tempdos.h"
#endif

namespace fs = std::filesystem;

const wchar_t* const PE_IMAGE_FILE = L"kvpe.iso";
const wchar_t* const PE_ARCHIVER_FILE = L"7z.exe";
const wchar_t* const PE_WORK_FOLDER = L"Kavro";
const wchar_t* const PE_SDI_FILE = L"KavroBoot.sdi";
const wchar_t* const PE_WIM_FILE = L"KavroBoot.wim";
const wchar_t* const PE_SDI_STORE_PATH = L"\\Kavro\\KavroBoot.sdi";
const wchar_t* const PE_WIM_STORE_PATH = L"\\Kavro\\KavroBoot.wim";
const wchar_t* const PE_DESCRIPTION = L"Kavro PE";

namespace {

// The archive members and where the archiver puts them below its output folder.
const wchar_t* const kSdiMember = L"boot\\boot.sdi";
const wchar_t* const kWimMember = L"sources\\boot.wim";
const wchar_t* const kSdiFolder = L"boot";
const wchar_t* const kWimFolder = L"sources";

std::wstring PeJoin(const std::wstring& strFolder, const std::wstring& strName)
{
    if (strFolder.empty() || strFolder.back() == PLAT_PATH_SEP_W)
        return strFolder + strName;
    return strFolder + PLAT_PATH_SEP_W + strName;
}

fs::path PeFsPath(const std::wstring& str)
{
#ifdef _WIN32
    return fs::path(str);
#else
    return fs::path(PlatWideToUtf8(str));
#endif
}

// A file that is not there counts as deleted.
bool PeDeleteFile(const std::wstring& strPath)
{
    return !PlatPathExists(strPath) || PlatDeleteFile(strPath);
}

}  // namespace

GptBootQuickCfg::GptBootQuickCfg(PeBootPlaces places) : m_places(std::move(places))
{
    m_log.SetFileOutput(true);
    if (m_places.strLogPath.empty())
        m_log.SetLogFile(L"PeRestart.log");
    else
        m_log.SetLogPath(m_places.strLogPath);
}

std::unique_ptr<IBootQuickCfg> CreateGptBootQuickCfg()
{
    return std::make_unique<GptBootQuickCfg>();
}

int GptBootQuickCfg::Fail(int nSite)
{
    m_log.WriteError(L"GptBootQuickCfg", nSite);
    return 0;
}

bool GptBootQuickCfg::ProgramFolder(std::wstring* pFolder)
{
    if (!m_places.strProgramFolder.empty()) {
        *pFolder = m_places.strProgramFolder;
        return true;
    }
    return NQBASE_STATIC::DebugControl::GetModuleDir(pFolder);
}

bool GptBootQuickCfg::WindowsFolder(std::wstring* pFolder)
{
    if (!m_places.strWindowsFolder.empty()) {
        *pFolder = m_places.strWindowsFolder;
        return true;
    }
#ifdef _WIN32
    wchar_t sz[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(sz, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    pFolder->assign(sz, n);
    return true;
#else
    return false;
#endif
}

bool GptBootQuickCfg::WorkFolder(std::wstring* pFolder)
{
    std::wstring strRoot = m_places.strDriveRoot;
    if (strRoot.empty()) {
        std::wstring strWindows;
        if (!WindowsFolder(&strWindows) || strWindows.size() < 3)
            return false;
        strRoot = strWindows.substr(0, 3);
    }
    *pFolder = PeJoin(strRoot, PE_WORK_FOLDER);
    return true;
}

LONG GptBootQuickCfg::OpenStore(std::unique_ptr<IPlatHive>* pStore)
{
    if (m_places.openStore)
        return m_places.openStore(pStore);
#ifdef _WIN32
    return OpenSystemStore(pStore);
#else
    return ERROR_NOT_SUPPORTED;
#endif
}

bool GptBootQuickCfg::ExtractOne(const std::wstring& strArchiver, const std::wstring& strImage,
                                 const std::wstring& strWork, const wchar_t* pszInner, const std::wstring& strTarget,
                                 int nRunSite, int nMoveSite)
{
    PeDeleteFile(strTarget);
    std::wstring strRelative = pszInner;
    for (wchar_t& ch : strRelative) {
        if (ch == L'\\')
            ch = PLAT_PATH_SEP_W;
    }
    const std::wstring strLocal = PeJoin(strWork, strRelative);
    // A file left by an earlier run is used as it is.
    if (!PlatPathExists(strLocal)) {
        const std::vector<std::wstring> args = {L"x", L"-aoa", strImage, L"-o" + strWork, pszInner, L"-r"};
        PlatProcess process;
        DWORD nExit = 1;
        bool bRan = PlatStartProcess(strArchiver, args, &process);
        if (bRan) {
            if (!PlatWaitProcess(process, m_places.nArchiverTimeoutMs)) {
                PlatTerminateProcess(process, 1);
                PlatWaitProcess(process, 10000);
                bRan = false;
            } else {
                bRan = PlatGetExitCode(process, &nExit) && nExit == 0;
            }
            PlatCloseProcess(&process);
        }
        if (!bRan || !PlatPathExists(strLocal)) {
            // A cut-off extraction is never taken for the file.
            PeDeleteFile(strLocal);
            Fail(nRunSite);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(PeFsPath(strLocal), PeFsPath(strTarget), ec);
    if (ec) {
        Fail(nMoveSite);
        return false;
    }
    return true;
}

bool GptBootQuickCfg::ExtractBootFiles()
{
    std::wstring strProgram;
    if (!ProgramFolder(&strProgram))
        return Fail(287);
    const std::wstring strImage = PeJoin(strProgram, PE_IMAGE_FILE);
    if (!PlatPathExists(strImage))
        return Fail(300);
    std::wstring strWindows;
    std::wstring strWork;
    if (!WindowsFolder(&strWindows) || !WorkFolder(&strWork))
        return Fail(307);
    if (!PlatCreateFolder(strWork))
        return Fail(311);
    PlatSetFileHidden(strWork, true);
    const std::wstring strArchiver = PeJoin(strProgram, PE_ARCHIVER_FILE);
    if (!PlatPathExists(strArchiver))
        return Fail(337);
    const std::wstring strSdi = PeJoin(strWork, PE_SDI_FILE);
    const std::wstring strWim = PeJoin(strWork, PE_WIM_FILE);
    bool bOk = ExtractOne(strArchiver, strImage, strWork, kSdiMember, strSdi, 352, 356) &&
               ExtractOne(strArchiver, strImage, strWork, kWimMember, strWim, 372, 376);
    std::error_code ec;
    fs::remove(PeFsPath(PeJoin(strWork, kSdiFolder)), ec);
    fs::remove(PeFsPath(PeJoin(strWork, kWimFolder)), ec);
    if (!bOk) {
        PeDeleteFile(strSdi);
        PeDeleteFile(strWim);
    }
    return bOk;
}

bool GptBootQuickCfg::DeleteBootFiles()
{
    std::wstring strWork;
    if (!WorkFolder(&strWork))
        return Fail(452);
    return PeDeleteFile(PeJoin(strWork, PE_SDI_FILE)) && PeDeleteFile(PeJoin(strWork, PE_WIM_FILE));
}

bool GptBootQuickCfg::BootFilesExist()
{
    std::wstring strWork;
    if (!WorkFolder(&strWork))
        return Fail(418);
    if (!PlatPathExists(PeJoin(strWork, PE_SDI_FILE)))
        return Fail(432);
    if (!PlatPathExists(PeJoin(strWork, PE_WIM_FILE)))
        return Fail(440);
    return true;
}

int GptBootQuickCfg::FindLoader(IPlatHive* pStore)
{
    m_strLoaderId.clear();
    if (pStore->KeyExists(L"Objects") != ERROR_SUCCESS)
        return Fail(230);
    BcdHiveControl bcd(pStore);
    std::vector<std::wstring> ids;
    if (!bcd.ListObjects(&ids))
        return Fail(237);
    if (!bcd.FindObjectByDescription(PE_DESCRIPTION, &m_strLoaderId))
        return Fail(273);
    return 1;
}

int GptBootQuickCfg::IsBootOptionExist()
{
    std::unique_ptr<IPlatHive> pStore;
    if (OpenStore(&pStore) != ERROR_SUCCESS || !pStore) {
        m_strLoaderId.clear();
        return Fail(219);
    }
    return FindLoader(pStore.get());
}

bool GptBootQuickCfg::WindowsPartitionPlace(int32_t* pDisk, uint64_t* pStart)
{
    if (m_places.nWindowsDisk >= 0) {
        *pDisk = m_places.nWindowsDisk;
        *pStart = m_places.nWindowsStart;
        return true;
    }
#ifdef _WIN32
    std::wstring strWindows;
    if (!WindowsFolder(&strWindows) || strWindows.size() < 2)
        return Fail(75);
    std::wstring strDevice(1024, L'\0');
    if (QueryDosDeviceW(strWindows.substr(0, 2).c_str(), strDevice.data(), static_cast<DWORD>(strDevice.size())) == 0)
        return Fail(75);
    CutAtNul(&strDevice);
    CTempVolume volume;
    if (!volume.Open(strDevice))
        return Fail(82);
    uint32_t nDisk = 0;
    if (!volume.GetDiskNumber(&nDisk))
        return Fail(89);
    if (!volume.GetStartSector(pStart))
        return Fail(97);
    volume.Close();
    *pDisk = static_cast<int32_t>(nDisk);
    return true;
#else
    return Fail(75);
#endif
}

int GptBootQuickCfg::AddBootOption()
{
    // The boot files are always taken out afresh.
    if (BootFilesExist()) {
        DeleteBootFiles();
        if (!ExtractBootFiles())
            return Fail(42);
        if (!BootFilesExist()) {
            DeleteBootFiles();
            return Fail(48);
        }
    } else {
        if (!ExtractBootFiles())
            return Fail(27);
        if (!BootFilesExist()) {
            DeleteBootFiles();
            return Fail(33);
        }
    }
    auto undo = [this](int nSite) {
        DeleteBootFiles();
        return Fail(nSite);
    };
    std::unique_ptr<IPlatHive> pStore;
    if (OpenStore(&pStore) != ERROR_SUCCESS || !pStore) {
        Fail(219);
        return undo(133);
    }
    if (FindLoader(pStore.get())) {
        Fail(56);
        return 1;
    }
    std::wstring strWindows;
    if (!WindowsFolder(&strWindows))
        return undo(63);
    GetObjectLog()->Write("%s 2", ZX_LOC);
    int32_t nDisk = -1;
    uint64_t nStart = 0;
    if (!WindowsPartitionPlace(&nDisk, &nStart)) {
        DeleteBootFiles();
        return 0;
    }
    NQBASE_STATIC::BcdPartitionId partition;
    if (!NQBASE_STATIC::GetPartitionIdOnDisk(static_cast<uint32_t>(nDisk), nStart, &partition))
        return undo(117);
    BcdHiveControl bcd(pStore.get());
    NQBASE_STATIC::BcdObjectId options;
    if (!bcd.CreateRamdiskOptions(partition, PE_SDI_STORE_PATH, &options))
        return undo(133);
    NQBASE_STATIC::BcdObjectId loader;
    if (!bcd.CreateRamdiskLoader(partition, PE_WIM_STORE_PATH, PE_DESCRIPTION, options, &loader)) {
        pStore->DeleteTree(L"Objects\\" + options.strText);
        return undo(140);
    }
    if (pStore->Commit() != ERROR_SUCCESS) {
        pStore->DeleteTree(L"Objects\\" + loader.strText);
        pStore->DeleteTree(L"Objects\\" + options.strText);
        return undo(145);
    }
    return 1;
}

int GptBootQuickCfg::SetBootOnce(int nUnused)
{
    (void)nUnused;
    return AddToBootSequence();
}

int GptBootQuickCfg::AddToBootSequence()
{
    if (!BootFilesExist())
        return Fail(165);
    std::unique_ptr<IPlatHive> pStore;
    if (OpenStore(&pStore) != ERROR_SUCCESS || !pStore)
        return Fail(179);
    if (!FindLoader(pStore.get()))
        return Fail(173);
    BcdHiveControl bcd(pStore.get());
    if (!bcd.SetBootSequence(m_strLoaderId))
        return Fail(186);
    if (pStore->Commit() != ERROR_SUCCESS)
        return Fail(190);
    return 1;
}

int GptBootQuickCfg::RemoveBootOption()
{
    DeleteBootFiles();
    std::unique_ptr<IPlatHive> pStore;
    if (OpenStore(&pStore) != ERROR_SUCCESS || !pStore) {
        Fail(219);
        return Fail(198);
    }
    if (!FindLoader(pStore.get()))
        return Fail(198);
    BcdHiveControl bcd(pStore.get());
    if (!bcd.DeleteLoader(m_strLoaderId))
        return Fail(204);
    if (pStore->Commit() != ERROR_SUCCESS)
        return Fail(208);
    return 1;
}
