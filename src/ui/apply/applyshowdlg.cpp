#include "ui/apply/applyshowdlg.h"

#include <richedit.h>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"
#include "services/powerstate.h"
#include "ui/apply/restartwnd.h"
#include "ui/apply/richtext.h"
#include "ui/reboot/rebootmsgdlg.h"
#include "uimodel/applyplan.h"
#include "uimodel/applytext.h"
#include "uimodel/restarthost.h"

IMPLEMENT_DYNAMIC(CApplyShowDlg, COpDialog)

BEGIN_MESSAGE_MAP(CApplyShowDlg, COpDialog)
    ON_BN_CLICKED(IDC_APPLY_PROCEED, OnProceed)
    ON_BN_CLICKED(IDC_APPLY_CHECK, OnCheckBox)
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kSummaryListBack = RGB(0xF4, 0xF8, 0xFE);   // colour value 0xFEF8F4
constexpr COLORREF kSummaryNoteColour = RGB(0x00, 0x00, 0xFF); // colour value 0xFF0000
constexpr COLORREF kSummaryLine = RGB(0xE6, 0xEB, 0xF2);       // colour value 0xF2EBE6
constexpr COLORREF kSummaryListFrame = RGB(0xDF, 0xE4, 0xEC);  // colour value 0xECE4DF

constexpr OpDialogLook kSummaryLook{.nTemplate = IDD_APPLY_SHOW_DLG, .cx = 700, .cy = 500, .pszCaptionKey = L"0102",
                                    .pszHeaderKey = L"0103", .nHeaderIcon = 184, .pszHelpPage = "properties.html",
                                    .bCancelIsMinusOne = false, .nOkId = IDC_APPLY_PROCEED, .pszOkKey = L"0123"};

std::wstring SummaryText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

} // namespace

CApplyShowDlg::CApplyShowDlg(const std::vector<int32_t>& vecFailed, CWnd* pParent, int bUseVss)
    : COpDialog(kSummaryLook, pParent), m_vecFailed(vecFailed), m_bUseVss(bUseVss)
{
    LoadRichEditClass();
}

BOOL CApplyShowDlg::InitControls()
{
    SetDlgItemText(IDC_APPLY_NOTE, SummaryText(L"0104").c_str());
    SetDlgItemText(IDC_APPLY_CHECK, SummaryText(L"1058").c_str());

    uim::ApplySummaryInput in;
    in.vecFailed = m_vecFailed;
    in.bUseVss = m_bUseVss != 0;
    in.bWinPE = GetObjectSys()->IsWinPE() != 0;
    in.chWindows = GetObjectVol()->GetWindowsDriveLetter();
    const uim::ApplySummaryPlan plan = uim::PlanApplySummary(Operation(), Manager(), in);
    m_bRestart = plan.bRestart;
    m_bSystemTouched = plan.bSystemTouched;
    m_bRemovable = plan.bRemovable;
    m_bHasBitlockerOff = plan.bHasBitlockerOff;
    m_bCheckBeforeApply = plan.bCheckWanted && !in.bWinPE;
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_APPLY_CHECK), m_bCheckBeforeApply ? SW_SHOW : SW_HIDE);
    ::CheckDlgButton(m_hWnd, IDC_APPLY_CHECK, m_bCheckBeforeApply ? BST_CHECKED : BST_UNCHECKED);

    HWND hList = ::GetDlgItem(m_hWnd, IDC_APPLY_LIST);
    ::SendMessageW(hList, EM_SETBKGNDCOLOR, 0, kSummaryListBack);
    const uim::MarkedText text = uim::BuildSummaryText(uim::SummaryEntries(Operation(), plan.vecNeedsRestart));
    SetRichText(hList, text, kSummaryNoteColour);
    ::SendMessageW(hList, EM_SETSEL, 0, 0);

    const int64_t nSeconds = uim::EstimateApplyTime(Operation(), Manager(), m_bCheckBeforeApply != 0);
    SetDlgItemText(IDC_APPLY_ESTIMATE, FormatCheckedKey(L"0114", "s", L"Estimated time: %s",
                                                        uim::FormatApplyEstimate(nSeconds))
                                           .c_str());
    m_btnOK.SetFocus();
    return FALSE;
}

bool CApplyShowDlg::CheckInput()
{
    OnProceed();
    return false;
}

void CApplyShowDlg::OnCheckBox()
{
    m_bCheckBeforeApply = ::IsDlgButtonChecked(m_hWnd, IDC_APPLY_CHECK) == BST_CHECKED;
}

void CApplyShowDlg::OnCancel()
{
    if (IOperation* pOperation = Operation())
        pOperation->UnlockAllTasks();
    EndDialog(IDCANCEL);
}

bool CApplyShowDlg::AskBeforeRunNow()
{
    const std::wstring strTitle = SummaryText(L"1609");
    const PowerState power = ReadPowerState();
    switch (uim::BatteryRule(power.nAcLine, power.nPercent)) {
    case uim::BatteryVerdict::Refuse:
        ::MessageBoxW(m_hWnd, SummaryText(L"1226").c_str(), strTitle.c_str(), MB_OK | MB_ICONWARNING);
        return false;
    case uim::BatteryVerdict::Ask:
        if (::MessageBoxW(m_hWnd, SummaryText(L"1227").c_str(), strTitle.c_str(), MB_YESNO | MB_ICONQUESTION) !=
            IDYES)
            return false;
        break;
    case uim::BatteryVerdict::Proceed:
        break;
    }
    return ::MessageBoxW(m_hWnd, SummaryText(L"0108").c_str(), SummaryText(L"1639").c_str(),
                         MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CApplyShowDlg::OnProceed()
{
    IOperation* pOperation = Operation();
    switch (uim::SelectApplyRoad(m_bUseVss != 0, m_bRestart != 0, m_bHasBitlockerOff != 0)) {
    case uim::ApplyRoad::SnapshotCopy:
        // The boot store of a migrated system is repaired by the copy itself
        // in this build; the queue runs now.
        GetObjectLog()->Write("UseVSS");
        m_bRunNow = 1;
        EndDialog(IDOK);
        return;
    case uim::ApplyRoad::BitlockerFirst:
        m_bRunNow = 1;
        EndDialog(IDOK);
        return;
    case uim::ApplyRoad::Restart:
        RestartRoad();
        return;
    case uim::ApplyRoad::RunNow:
        break;
    }
    GetObjectLog()->Write("PE");
    if (!AskBeforeRunNow())
        return;
    if (m_bRemovable && !m_vecFailed.empty() && pOperation) {
        // A dismount closes what other programs hold open on the volume: the
        // user sees which volumes first.
        std::vector<wchar_t> vecLetters;
        for (int32_t i : m_vecFailed)
            vecLetters.push_back(pOperation->GetRecordLetter(i));
        const std::wstring strVolumes = uim::DismountList(vecLetters);
        if (!strVolumes.empty()) {
            const std::wstring strText = FormatCheckedKey(L"1247", "s", L"These volumes are dismounted first: %s. Go on?",
                                                          strVolumes.c_str());
            if (::MessageBoxW(m_hWnd, strText.c_str(), SummaryText(L"1609").c_str(), MB_YESNO | MB_ICONWARNING) !=
                IDYES)
                return;
        }
    }
    m_bRunNow = 1;
    if (m_bRemovable && !m_vecFailed.empty() && pOperation) {
        // Volumes of removable disks that refused the lock are dismounted
        // and locked again; the run takes only what is locked.
        pOperation->UnlockAllTasks();
        bool bAllLocked = true;
        for (int32_t i : m_vecFailed) {
            const wchar_t ch = pOperation->GetRecordLetter(i);
            if (ch && ch != L'*')
                GetObjectVol()->DismountVolume(nullptr, ch);
            if (!pOperation->LockTask(i))
                bAllLocked = false;
        }
        if (!bAllLocked) {
            // Nothing runs on a volume another program still holds.
            GetObjectLog()->Write("%s: A volume could not be locked again; the queue does not run.", ZX_LOC);
            pOperation->UnlockAllTasks();
            m_bRunNow = 0;
            ::MessageBeep(MB_ICONWARNING);
            return;
        }
    }
    EndDialog(IDOK);
}

void CApplyShowDlg::RestartRoad()
{
    CWindowRestartHost host(this, Manager(), Operation(), false);
    uim::RestartRoadInput in;
    in.vecFailed = m_vecFailed;
    in.bSystemTouched = m_bSystemTouched != 0;
    in.bRetried = m_bRetried != 0;
    const uim::RestartRoadResult result = uim::RunRestartRoad(Operation(), Manager(), in, &host);
    GetObjectLog()->Write("%s: The restart road ended with %d.", ZX_LOC, static_cast<int>(result));
    switch (result) {
    case uim::RestartRoadResult::TryAgain:
        EndDialog(kApplyLockAgain);
        break;
    case uim::RestartRoadResult::Restarting:
        // Windows ends the program; the queue stays as it is until then.
        m_bRestarting = 1;
        EndDialog(IDOK);
        break;
    case uim::RestartRoadResult::Stopped:
    case uim::RestartRoadResult::RestartFailed:
        break;
    }
}

void CApplyShowDlg::PaintBody(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    const int y = rc.bottom - OpDlgScaled(54, m_nDpi);
    pDC->FillSolidRect(0, y, rc.Width(), 1, kSummaryLine);
    HWND hList = ::GetDlgItem(m_hWnd, IDC_APPLY_LIST);
    RECT r;
    ::GetWindowRect(hList, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    const RECT rcFrame = {r.left - 2, r.top - 2, r.right + 1, r.bottom + 1};
    EUI::CUIPaint paint;
    paint.DrawRect(pDC->m_hDC, &rcFrame, kSummaryListFrame, 1);
}
