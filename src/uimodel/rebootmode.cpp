#include "uimodel/rebootmode.h"

#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "uimodel/optfront.h"

namespace uim {

RebootDlgState PlanRebootDialog(const RebootDlgFlags& f)
{
    RebootDlgState s;
    s.bRetryShown = !f.bRestartOnly;
    s.bRetryChecked = !f.bRestartOnly;
    s.pszHeading = f.bRestartOnly ? L"1668" : L"1669";
    if (f.bAllowPe) {
        s.bPeChecked = true;
        s.pszDescription = L"1661";
    } else {
        s.bPeEnabled = false;
        s.bPreOsChecked = true;
        s.pszDescription = L"1670";
    }
    if (f.bAlignOnBootDisk) {
        s.bPreOsAllowed = false;
        s.bPeChecked = true;
        s.bPreOsChecked = false;
        s.bPreOsEnabled = false;
        s.bPreOsShown = false;
        if (!f.bAllowPe)
            s.bOkEnabled = false;
    }
    if (f.bPreOsHidden) {
        s.bPreOsEnabled = false;
        s.bPreOsShown = false;
        s.bRetryShown = false;
        s.pszHeading = L"1784";
        if (!f.bAllowPe)
            s.bOkEnabled = false;
    }
    if (f.bForcePreOs) {
        s.bPeEnabled = false;
        s.bPreOsChecked = true;
        s.bPeChecked = false;
        s.bRetryShown = false;
        s.pszHeading = L"1668";
    }
    if (f.bWin10 && f.bBootDiskChanged && f.bAllowPe) {
        s.bPreOsEnabled = false;
        s.bPeChecked = true;
        s.bPreOsChecked = false;
        s.pszHeading = L"1668";
    }
    return s;
}

bool AlignmentNeedsWinPE(IOperation* pOpt, IDiskMgr* pLast, uint32_t nMajor, uint32_t nMinor, uint32_t nBuild)
{
    const bool bOldSp1 = nMajor == 6 && ((nMinor == 1 && nBuild == 7601) || (nMinor == 0 && nBuild == 6001));
    if (!bOldSp1 || !pOpt || !pLast)
        return false;
    std::vector<int32_t> vecAligned;
    for (int32_t i = 0; i < pOpt->GetCount(); ++i) {
        const OperationRecord* pRec = pOpt->GetRecord(i);
        if (pRec && OptFrontOf(pRec->Type).eDiskList == DiskList_AlignAll)
            vecAligned.push_back(pRec->DiskIndex);
    }
    for (IDisk* pDisk = pLast->GetFirstDisk(); pDisk; pDisk = pLast->GetNextDisk()) {
        IPartMgr* pParts = pDisk->GetPartMgr();
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart()) {
            if (!p->IsBoot())
                continue;
            for (int32_t n : vecAligned)
                if (n == pDisk->GetDiskIndex())
                    return true;
            return false;
        }
    }
    return false;
}

RebootOkAction DecideRebootOk(bool bRestartOnly, bool bRetryChecked, const std::vector<wchar_t>& vecLetters,
                              wchar_t chProgram, wchar_t chWindows)
{
    RebootOkAction a;
    if (bRestartOnly) {
        a.bPrepareBootStore = true;
        a.bSendEvent = true;
        return a;
    }
    // Every road that restarts carries the queue over, and a queued copy or
    // conversion needs the boot store's template on each of them.
    a.bPrepareBootStore = true;
    if (!bRetryChecked) {
        a.bSendEvent = true;
        return a;
    }
    // The volume the program runs from cannot be locked while it runs:
    // locking again cannot help, so the retry box gives way to the restart.
    const auto upper = [](wchar_t ch) { return ch >= L'a' && ch <= L'z' ? static_cast<wchar_t>(ch - 32) : ch; };
    for (wchar_t ch : vecLetters) {
        if (ch && ch != L'*' && upper(ch) == upper(chProgram) && upper(ch) != upper(chWindows))
            return a;
    }
    a.nResult = kRebootDlgTryAgain;
    a.bPrepareBootStore = false;
    return a;
}

int RebootNoteAfterLockPrompt(int nPromptResult)
{
    if (nPromptResult == kLockPromptRetry)
        return kRebootDlgTryAgain;
    if (nPromptResult == kLockPromptClosed)
        return 0;
    return kRebootNoteGoOn;
}

RebootNoteState PlanRebootNote(bool bAllowPe, uint32_t nMajor, uint32_t nMinor)
{
    RebootNoteState s;
    const bool bSeven = nMajor > 6 || (nMajor == 6 && nMinor >= 1);
    s.bPeBoxShown = bAllowPe && bSeven;
    s.pszModeText = RebootNoteModeText(s.bPeBoxShown);
    return s;
}

std::wstring RebootNoteVolumes(const std::wstring& strVolumes)
{
    const size_t nFirst = strVolumes.find_first_not_of(L" \t");
    if (nFirst == std::wstring::npos)
        return L"*";
    const size_t nLast = strVolumes.find_last_not_of(L" \t");
    return strVolumes.substr(nFirst, nLast - nFirst + 1);
}

} // namespace uim
