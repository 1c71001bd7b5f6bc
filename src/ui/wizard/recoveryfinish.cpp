#include "ui/wizard/recoverydlg.h"

#include <process.h>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "services/appcfg.h"
#include "services/gadata.h"
#include "ui/apply/progressdlg.h"
#include "ui/apply/uimarshal.h"
#include "uimodel/recoverwrite.h"

namespace {

constexpr int IDC_FINISH_PROGRESS = 5022;
constexpr int IDC_FINISH_NOTE = 1350;
constexpr int IDC_FINISH_STATUS = 1128;

} // namespace

BEGIN_MESSAGE_MAP(CRecoveryPartFinish, CRecoveryPage)
    ON_MESSAGE(WM_RECOVERY_STEP, OnStep)
    ON_MESSAGE(WM_RECOVERY_ASK_ACTIVE, OnAskActive)
END_MESSAGE_MAP()

CRecoveryPartFinish::CRecoveryPartFinish(CRecoveryPartitionDlg* pWizard) : CRecoveryPage(IDD_RECOVERY_FINISH, pWizard)
{
}

CRecoveryPartFinish::~CRecoveryPartFinish()
{
    m_bStop = 1;
    if (m_hWorker) {
        WaitThreadPumping(m_hWorker);
        ::CloseHandle(m_hWorker);
    }
}

BOOL CRecoveryPartFinish::OnInitDialog()
{
    CRecoveryPage::OnInitDialog();
    m_pWizard->EnableNext(false);
    Place(IDC_FINISH_STATUS, 50, 40, 600, 20);
    Place(IDC_FINISH_PROGRESS, 50, 70, 600, 12);
    Place(IDC_FINISH_NOTE, 50, 100, 600, 80);
    ::SendDlgItemMessageW(m_hWnd, IDC_FINISH_PROGRESS, PBM_SETRANGE32, 0, 100);
    m_skinProgress.Attach(::GetDlgItem(m_hWnd, IDC_FINISH_PROGRESS), m_hWnd);
    m_note.SubclassDlgItem(IDC_FINISH_NOTE, this);
    m_note.SetBkColor(RGB(255, 255, 255));
    m_nDiskIndex = Data()->pDisk ? Data()->pDisk->GetDiskIndex() : -1;
    IDiskMgr* pSet = Layout();
    if (pSet && pSet->GetDisk(m_nDiskIndex)) {
        m_hWorker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RecoverWriteThread, this, 0, nullptr));
    } else {
        ::SendDlgItemMessageW(m_hWnd, IDC_FINISH_PROGRESS, PBM_SETPOS, 100, 0);
        m_nOutcome = 1;
        m_pWizard->EnableNext(true);
    }
    AppendInfoCode(31);
    m_note.SetWindowText(Lang(L"1404").c_str());
    return TRUE;
}

void CRecoveryPartFinish::OnSetActive()
{
    m_pWizard->SetNextText(Lang(L"0498").c_str());
    m_pWizard->EnableBack(false);
    m_strTitle = Lang(L"0438").c_str();
    m_strSubTitle = Lang(L"0567").c_str();
    if (m_nOutcome == 0)
        SetNote(IDC_FINISH_STATUS, L"0567");
}

unsigned __stdcall CRecoveryPartFinish::RecoverWriteThread(void* pParam)
{
    static_cast<CRecoveryPartFinish*>(pParam)->WriteAndGiveLetters();
    return 0;
}

void CRecoveryPartFinish::WriteAndGiveLetters()
{
    const HWND hPage = m_hWnd;
    g_bDisksBusy = 1;
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 3, "wizards");
    pGa->SetField(GA_EXCUTE, 7, "partrec");
    IDiskMgr* pLayout = Layout();
    const uim::RecoverWriteResult res =
        uim::WriteRecoveredParts(pLayout, m_nDiskIndex, g_vecRecoverParts, [hPage](int64_t nStart) {
            return ::SendMessageW(hPage, WM_RECOVERY_ASK_ACTIVE, 0, static_cast<LPARAM>(nStart)) != 0;
        });
    if (!res.bOk) {
        m_strError = res.strError;
        pGa->SetField(GA_EXCUTE, 8, "faild");
        StartGASendThread();
        ::PostMessageW(hPage, WM_RECOVERY_STEP, 0, 0);
        return;
    }
    pGa->SetValue("1");
    StartGASendThread();
    ::PostMessageW(hPage, WM_RECOVERY_STEP, 1, 0);
    // Letters, on the disk of the current layout (it holds the previews).
    IDisk* pDisk = pLayout->GetDisk(m_nDiskIndex);
    IPartMgr* pParts = pDisk ? pDisk->GetPartMgr() : nullptr;
    std::vector<IPart*> parts;
    std::vector<uim::LetterNeed> needs;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
        parts.push_back(p);
        const wchar_t ch = p->GetDirveLetter();
        needs.push_back({p->GetSystemId() != 0, ch ? ch : L'*', p->GetFileSystem()});
    }
    const std::vector<wchar_t> letters = uim::AssignLetters(pLayout->GetUsedLetters(), needs);
    const bool bRemovable = pDisk && pDisk->IsRemovable();
    for (size_t i = 0; i < parts.size(); ++i)
        if (letters[i])
            uim::AssignRecoveredLetter(uim::SystemRecoverVolumes(), letters[i], static_cast<uint32_t>(m_nDiskIndex),
                                       parts[i]->GetStartSector(), bRemovable, m_bStop);
    // An ext volume keeps no letter, even one Windows gave it.
    for (const LostPartInfo& r : g_vecRecoverParts) {
        if (r.nFsKind != LPK_EXT2 && r.nFsKind != LPK_EXT3 && r.nFsKind != LPK_EXT4)
            continue;
        for (IPart* p : parts) {
            if (p->GetStartSector() == static_cast<int64_t>(r.ullStart / 512) &&
                p->GetTotalSector() == static_cast<int64_t>(r.ullSize / 512)) {
                p->SetDriveLetter(L'*');
                uim::AssignRecoveredLetter(uim::SystemRecoverVolumes(), L'*', static_cast<uint32_t>(m_nDiskIndex),
                                           p->GetStartSector(), bRemovable, m_bStop);
            }
        }
    }
    ::PostMessageW(hPage, WM_RECOVERY_STEP, 2, 0);
}

LRESULT CRecoveryPartFinish::OnStep(WPARAM wParam, LPARAM)
{
    switch (wParam) {
    case 0:
        m_nOutcome = -1;
        ::SetDlgItemTextW(m_hWnd, IDC_FINISH_STATUS, m_strError.c_str());
        break;
    case 1:
        ::SendDlgItemMessageW(m_hWnd, IDC_FINISH_PROGRESS, PBM_SETPOS, 50, 0);
        break;
    default:
        ::SendDlgItemMessageW(m_hWnd, IDC_FINISH_PROGRESS, PBM_SETPOS, 100, 0);
        SetNote(IDC_FINISH_STATUS, L"0569");
        m_nOutcome = 1;
        m_pWizard->EnableNext(true);
        break;
    }
    return 0;
}

LRESULT CRecoveryPartFinish::OnAskActive(WPARAM, LPARAM lParam)
{
    // Which partition the firmware starts from is the user's choice.
    const std::wstring strText = FormatCheckedKey(L"8901", "d", L"Set the partition at sector %d active?",
                                                  static_cast<long long>(lParam));
    return ::MessageBoxW(m_hWnd, strText.c_str(), Lang(L"1609").c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

int CRecoveryPartFinish::OnWizardNext()
{
    m_pWizard->EndDialog(0);
    return 0;
}

int CRecoveryPartFinish::QueryCancel()
{
    m_bStop = 1;
    if (m_hWorker) {
        // The table is never left half-written: the worker ends first.
        WaitThreadPumping(m_hWorker);
        ::CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    return 0;
}
