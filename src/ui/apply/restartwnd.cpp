/*
 * Puts the restart road's questions to the user as windows owned by m_pOwner. Texts come from the
 * language table by key, and each box returns its answer straight to the caller. RunRestartDialog
 * hides the owner for the dialog's lifetime and hands back both the dialog result and the chosen
 * mode.
 */
#include "ui/apply/restartwnd.h"

#include <string>

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "ui/reboot/rebootmsgdlg.h"
#include "uimodel/applyroad.h"

namespace {

// The string is returned by value, so c_str() on it is good only until the end of the calling
// statement.
std::wstring RestartWndText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

} // namespace

void CWindowRestartHost::ShowDiskIdConflict(int32_t nLaterDisk, int32_t nEarlierDisk)
{
    // The "dd" lists the arguments, one letter for each %d; keep it in step with the text.
    const std::wstring strText = FormatCheckedKey(L"1220", "dd", L"Disk %d and disk %d have the same disk identity.",
                                                  nLaterDisk, nEarlierDisk);
    ::MessageBoxW(m_pOwner->m_hWnd, strText.c_str(), RestartWndText(L"1609").c_str(), MB_OK | MB_ICONWARNING);
}

int CWindowRestartHost::RunRestartDialog(bool bModeChoice, bool bWinPEHint, uint8_t* pMode)
{
    m_pOwner->ShowWindow(SW_HIDE);
    // Restart-only: the boot-time mode alone, with the owner as parent.
    CRebootMsgDlg dlg(m_bRestartOnly ? false : bModeChoice, m_bRestartOnly ? m_pOwner : nullptr);
    dlg.SetEngine(m_pMgr, m_pOperation);
    if (m_bRestartOnly) {
        dlg.SetRestartOnly();
    } else if (bModeChoice) {
        dlg.SetRestartOnly();
        dlg.SetBootDiskChanged(bWinPEHint);
    }
    const int nResult = static_cast<int>(dlg.DoModal());
    // The owner comes back whatever the answer; *pMode is also written after a cancel, so nResult
    // must be looked at first.
    m_pOwner->ShowWindow(SW_SHOW);
    *pMode = dlg.IsPeMode() ? uim::kRestartModeWinPE : uim::kRestartModeBootTime;
    return nResult;
}

bool CWindowRestartHost::AskClearDestination(int32_t nDestDisk)
{
    const std::wstring strText =
        FormatCheckedKey(L"1090", "d", L"Every partition of disk %d will be deleted. Continue?", nDestDisk);
    // Anything but Yes, including a box that could not be shown, counts as a refusal.
    return ::MessageBoxW(m_pOwner->m_hWnd, strText.c_str(), RestartWndText(L"1609").c_str(), MB_YESNO) == IDYES;
}

void CWindowRestartHost::ShowText(const wchar_t* pszKey)
{
    ::MessageBoxW(m_pOwner->m_hWnd, RestartWndText(pszKey).c_str(), RestartWndText(L"1609").c_str(), MB_OK);
}
