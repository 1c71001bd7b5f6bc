// The pick-ups of a start inside WinPE: the queue a Windows installation
// carried over (shown, asked and run here), a Windows To Go restore job
// (handed to the Windows To Go program) and a shred job, which runs only
// when this program wrote it for the volume it lies on and the user says so.
#include <cstdio>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "app/mainfrm.h"

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/handoff.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "platform/plainfile.h"
#include "ui/apply/progressdlg.h"
#include "ui/disktools/shreddlg.h"
#include "ui/reboot/penotice.h"
#include "uimodel/peresume.h"
#include "uimodel/shredjob.h"
#include "uimodel/toolpanel.h"

namespace {

std::wstring ResumeLang(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

// The lettered volumes are the system's own drives (in image mode, the
// host folders their letters map to).
class CFrameResumeHost final : public uim::IPeResumeHost {
public:
    explicit CFrameResumeHost(CMainFrame* pFrame) : m_pFrame(pFrame) {}

    bool Exists(const std::wstring& strPath) override { return PlatPathExists(strPath) != 0; }
    bool ReadBytes(const std::wstring& strPath, uint8_t* pData, size_t nBytes) override
    {
        FILE* f = PlatFileOpen(strPath, "rb");
        if (!f)
            return false;
        const size_t nRead = std::fread(pData, 1, nBytes, f);
        std::fclose(f);
        return nRead == nBytes;
    }
    bool CopyOver(const std::wstring& strFrom, const std::wstring& strTo) override
    {
        return PlatCopyFile(strFrom, strTo, false) != 0;
    }
    void Delete(const std::wstring& strPath) override
    {
        if (!PlatDeleteFile(strPath))
            GetObjectLog()->Write("%s: %ls could not be deleted.", ZX_LOC, strPath.c_str());
    }
    void ShowMain(bool bShow) override { m_pFrame->ShowWindow(bShow ? SW_SHOW : SW_HIDE); }
    void ShowDisksDiffer() override
    {
        // Its first button comes back to the program; the other and the
        // end of its count end the program without a restart.
        CPeOperationsCompletedDlg notice(ResumeLang(L"1639"), ResumeLang(L"5550"), true);
        notice.SetNoReboot();
        notice.DoModal();
    }
    bool AskToRun(const std::vector<std::wstring>& vecOperations) override
    {
        std::wstring strText = ResumeLang(L"5551") + L"\n";
        for (size_t i = 0; i < vecOperations.size(); ++i)
            strText += L"\n" + std::to_wstring(i + 1) + L". " + vecOperations[i];
        return ::MessageBoxW(m_pFrame->m_hWnd, strText.c_str(), ResumeLang(L"1639").c_str(),
                             MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    void RunQueue() override
    {
        CWnd* pParent = m_pFrame->GetParent();
        CProgressDlg progress(pParent);
        progress.SetOperation(m_pFrame->Operation());
        progress.SetManager(m_pFrame->Manager());
        progress.m_bResume = 1;
        m_pFrame->m_bApplying = 1;
        progress.DoModal();
        m_pFrame->m_bApplying = 0;
    }
    void Reload() override { m_pFrame->OnReload(); }

private:
    CMainFrame* m_pFrame;
};

} // namespace

void CMainFrame::ResumeCarriedQueue()
{
    IManager* pManager = Manager();
    std::wstring strWorking;
    if (!HandoffFilePath(&strWorking))
        strWorking.clear();
    CFrameResumeHost host(this);
    const uim::PeResumeResult result =
        uim::RunWinPEResume(pManager ? pManager->GetFirst() : nullptr, Operation(), strWorking, &host);
    GetObjectLog()->Write("%s: WinPE resume ended with %d.", ZX_LOC, static_cast<int>(result));
}

void CMainFrame::PickUpWtgRestore()
{
    m_bWinPeChecked = 1;
    IManager* pManager = Manager();
    const wchar_t ch = uim::FindVolumeWithFile(pManager ? pManager->GetFirst() : nullptr, uim::kWtgRestoreJob,
                                               [](const std::wstring& str) { return PlatPathExists(str) != 0; });
    // The Windows To Go program does the restore; the window stays hidden
    // until it has run (it comes back when the program cannot be started).
    if (ch) {
        GetObjectLog()->Write("%s: A Windows To Go restore job on %lc:.", ZX_LOC, static_cast<wint_t>(ch));
        ShowWindow(SW_HIDE);
        PostMessage(uim::kMsgWindowsToGo, 0, 0);
    }
}

void CMainFrame::PickUpCarriedShred()
{
    if (!GetObjectSys()->IsWinPE())
        return;
    IManager* pManager = Manager();
    const wchar_t ch = uim::FindVolumeWithFile(pManager ? pManager->GetFirst() : nullptr, uim::kCarriedShredJob,
                                               [](const std::wstring& str) { return PlatPathExists(str) != 0; });
    if (!ch)
        return;
    const std::wstring strFile = std::wstring(1, ch) + L":\\" + uim::kCarriedShredJob;
    std::vector<uint8_t> bytes;
    if (FILE* f = PlatFileOpen(strFile, "rb")) {
        // A job is a few lines a file; anything larger is not one of ours.
        uint8_t buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < (1u << 20))
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    const uim::ShredJob job = uim::DecodeShredJob(bytes.data(), bytes.size());
    const std::vector<uim::ShredJobVolume> vecVolumes = ShredFilesDlg::VolumesNow();
    std::wstring strFoundOn;
    for (const uim::ShredJobVolume& v : vecVolumes)
        if (std::towupper(v.chLetter) == std::towupper(ch))
            strFoundOn = v.strVolumeName;
    const uim::ShredJobVerdict verdict = uim::JudgeShredJob(job, strFoundOn);
    const std::vector<std::wstring> vecPaths =
        verdict == uim::ShredJob_Run ? uim::ResolveShredJob(job, vecVolumes) : std::vector<std::wstring>();
    // Only our own job, for this very volume, with paths that stay below
    // their roots, is ever offered; anything else is left where it is.
    if (vecPaths.empty()) {
        GetObjectLog()->Write("%s: The shred job on %lc: is left alone (%d).", ZX_LOC, static_cast<wint_t>(ch),
                              static_cast<int>(verdict));
        return;
    }
    std::wstring strText = ResumeLang(L"1764") + L"\n";
    for (size_t i = 0; i < vecPaths.size() && i < 20; ++i)
        strText += L"\n" + vecPaths[i];
    if (vecPaths.size() > 20)
        strText += L"\n...";
    if (::MessageBoxW(m_hWnd, strText.c_str(), ResumeLang(L"1752").c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        GetObjectLog()->Write("%s: The shred job on %lc: was not confirmed.", ZX_LOC, static_cast<wint_t>(ch));
        return;
    }
    auto pJob = std::make_shared<ShredCarriedJob>();
    pJob->nMethod = job.nMethod;
    pJob->vecPaths = vecPaths;
    pJob->strJobFile = strFile;
    m_pCarriedShred = pJob;
    PostMessage(uim::kMsgShredFiles, 1, 0);
}
