#include "services/checkupdate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "platform/detached.h"
#include "platform/http.h"
#include "platform/plainfile.h"
#include "platform/profile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "platform/window.h"
#include "services/appcfg.h"
#include "services/gasend.h"

struct CUpdateCheck::Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool bClosed = false;
    bool bRunning = false;
};

namespace {

int ReadNumber(const std::wstring& strFile, const wchar_t* pszKey)
{
    // atoi of the text: leading digits, 0 for none.
    return PlatProfileGetInt(strFile, L"version", pszKey, 0);
}

} // namespace

ProgramVersion ReadUpgradeVersion(const std::wstring& strFile)
{
    return ProgramVersion{ReadNumber(strFile, L"maj"), ReadNumber(strFile, L"min"), ReadNumber(strFile, L"thrid")};
}

bool IsUpdateNoticeDue(const ProgramVersion& release, const ProgramVersion& dismissed, int nPopUp,
                       const ProgramVersion& program)
{
    const bool bDismissed = nPopUp == 0 && release.nMajor == dismissed.nMajor && release.nMinor == dismissed.nMinor &&
                            release.nThird == dismissed.nThird;
    return !bDismissed && IsVersionNewer(release, program);
}

UpdateOutcome TakeUpdateNotice(ProgramVersion* pRelease, bool bKeepWhenDue)
{
    const std::wstring strFile = CUpdateCheck::InfoFile();
    if (!PlatPathExists(strFile))
        return UPDATE_NOT_READ;
    const ProgramVersion release = ReadUpgradeVersion(strFile);
    const std::wstring strCfg = BesideProgram(L"cfg.ini");
    const ProgramVersion dismissed{PlatProfileGetInt(strCfg, L"ZX", L"maj", 0),
                                   PlatProfileGetInt(strCfg, L"ZX", L"min", 0),
                                   PlatProfileGetInt(strCfg, L"ZX", L"thrid", 0)};
    const int nPopUp = PlatProfileGetInt(strCfg, L"ZX", L"POPUPMESSAGE", 1);
    const bool bDue = IsUpdateNoticeDue(release, dismissed, nPopUp, GetProgramVersion());
    GetObjectLog()->Write("%s: release %d.%d.%d, dismissed %d.%d.%d, pop-up %d: notice %s.", ZX_LOC, release.nMajor,
                          release.nMinor, release.nThird, dismissed.nMajor, dismissed.nMinor, dismissed.nThird, nPopUp,
                          bDue ? "due" : "not due");
    if (!bDue || !bKeepWhenDue)
        PlatDeleteFile(strFile);
    if (pRelease)
        *pRelease = release;
    return bDue ? UPDATE_NEWER : UPDATE_CURRENT;
}

CUpdateCheck::CUpdateCheck(HWND hWnd) : m_pShared(std::make_shared<Shared>()), m_hWnd(hWnd) {}

CUpdateCheck::~CUpdateCheck()
{
    Close();
}

std::wstring CUpdateCheck::InfoFile()
{
    return BesideProgram(L"ZXupgrade.ini");
}

bool CUpdateCheck::Start()
{
    return StartDownload(GetObjectLang()->GetString(L"3147"), InfoFile(), kUpdateInfoArrived);
}

bool CUpdateCheck::StartDownload(const std::wstring& strUrl, const std::wstring& strTarget, WPARAM nArrivedId)
{
    const std::wstring strFolder = PlatGetModuleFolderW();
    if (strFolder.empty())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_pShared->mutex);
        if (m_pShared->bRunning || m_pShared->bClosed)
            return false;
        m_pShared->bRunning = true;
    }
    std::shared_ptr<Shared> pShared = m_pShared;
    const HWND hWnd = m_hWnd;
    const bool bStarted = PlatStartDetachedThread([pShared, hWnd, strUrl, strTarget, nArrivedId]() {
        bool bArrived = false;
        if (!IsAllowedTransportUrl(strUrl)) {
            GetObjectLog()->Write("%s: update address refused (https only): %s", ZX_LOC,
                                  PlatWideToNarrow(strUrl).c_str());
        } else {
            const PlatHttpResult result = PlatGetHttp()->Download(strUrl, strTarget, kUpdateTimeoutMs);
            bArrived = result.bSent && result.nStatus == 200;
            if (!bArrived)
                GetObjectLog()->Write("%s: update information not downloaded: status %d, error %u.", ZX_LOC,
                                      result.nStatus, static_cast<unsigned>(result.dwError));
        }
        std::lock_guard<std::mutex> lock(pShared->mutex);
        // Posted under the lock that Close takes, so nothing reaches a closed window.
        if (!pShared->bClosed)
            PlatPostMessage(hWnd, kMsgDownloadProgress, bArrived ? nArrivedId : kUpdateDownloadFailed, 0);
        pShared->bRunning = false;
        pShared->cv.notify_all();
    });
    if (!bStarted) {
        GetObjectLog()->Write("%s: the update download's thread did not start.", ZX_LOC);
        std::lock_guard<std::mutex> lock(m_pShared->mutex);
        m_pShared->bRunning = false;
        m_pShared->cv.notify_all();
    }
    return bStarted;
}

void CUpdateCheck::Close(DWORD dwWaitMs)
{
    std::unique_lock<std::mutex> lock(m_pShared->mutex);
    m_pShared->bClosed = true;
    m_pShared->cv.wait_for(lock, std::chrono::milliseconds(dwWaitMs), [this] { return !m_pShared->bRunning; });
}

UpdateOutcome CUpdateCheck::OnInfoArrived()
{
    const std::wstring strFile = InfoFile();
    if (!PlatPathExists(strFile))
        return UPDATE_NOT_READ;
    const ProgramVersion d = ReadUpgradeVersion(strFile);
    GetObjectLog()->Write("%s: Majver: %d, Minver: %d, Thridver: %d", ZX_LOC, d.nMajor, d.nMinor, d.nThird);
    const bool bNewer = IsVersionNewer(d, GetProgramVersion());
    GetObjectLog()->Write("%s: %s", ZX_LOC,
                          bNewer ? "a newer version is available." : "the program is up to date.");
    PlatDeleteFile(strFile);
    return bNewer ? UPDATE_NEWER : UPDATE_CURRENT;
}
