#include "uimodel/peresume.h"

#include <cwchar>

#include "engine/core/engine.h"
#include "engine/core/tagfile.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"

namespace uim {

namespace {

std::wstring OnLetter(wchar_t chLetter, const wchar_t* pszRelative)
{
    return std::wstring(1, chLetter) + L":\\" + pszRelative;
}

// Calls pfnVolume with each lettered partition in disk and partition order
// until it answers true; that partition's letter, or 0.
wchar_t FirstLetteredPart(IDiskMgr* pFirst, const std::function<bool(IPart*, wchar_t)>& pfnVolume)
{
    if (!pFirst)
        return 0;
    for (IDisk* pDisk = pFirst->GetFirstDisk(); pDisk; pDisk = pFirst->GetNextDisk()) {
        IPartMgr* pParts = pDisk->GetPartMgr();
        if (!pParts)
            continue;
        for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart()) {
            const wchar_t ch = p->GetDirveLetter();
            if (ch >= L'A' && ch <= L'Z' && pfnVolume(p, ch))
                return ch;
        }
    }
    return 0;
}

wchar_t FirstLetteredVolume(IDiskMgr* pFirst, const std::function<bool(wchar_t)>& pfnVolume)
{
    return FirstLetteredPart(pFirst, [&](IPart*, wchar_t ch) { return pfnVolume(ch); });
}

} // namespace

std::wstring CarriedTagPath(wchar_t chLetter) { return OnLetter(chLetter, L"KVTAG.BIN"); }
std::wstring CarriedMarkerPath(wchar_t chLetter) { return OnLetter(chLetter, L"ZxExeInPe.dat"); }
std::wstring CarriedHandOffPath(wchar_t chLetter) { return OnLetter(chLetter, L"windows\\kvzx.ini"); }

wchar_t FindCarriedQueueVolume(IDiskMgr* pFirst, const FileExistsFn& pfnExists)
{
    return FirstLetteredVolume(pFirst, [&](wchar_t ch) {
        return pfnExists(CarriedTagPath(ch)) && pfnExists(CarriedMarkerPath(ch)) && pfnExists(CarriedHandOffPath(ch));
    });
}

wchar_t FindVolumeWithFile(IDiskMgr* pFirst, const wchar_t* pszRelative, const FileExistsFn& pfnExists)
{
    return FirstLetteredVolume(pFirst, [&](wchar_t ch) { return pfnExists(OnLetter(ch, pszRelative)); });
}

wchar_t FindResumeVolume(IDiskMgr* pFirst, IPeResumeHost* pHost)
{
    const auto exists = [pHost](const std::wstring& str) { return pHost->Exists(str); };
    return FirstLetteredPart(pFirst, [&](IPart* pPart, wchar_t ch) {
        if (!exists(CarriedTagPath(ch)) || !exists(CarriedMarkerPath(ch)) || !exists(CarriedHandOffPath(ch)))
            return false;
        uint8_t tag[tagfile::kFileBytes] = {};
        if (pHost->ReadBytes(CarriedTagPath(ch), tag, sizeof(tag)) && TagFileNamesBootPart(tag, pPart))
            return true;
        GetObjectLog()->Write("%s: %lc: holds a carried queue, but its tag file does not name this volume.", ZX_LOC,
                              static_cast<wint_t>(ch));
        return false;
    });
}

PeResumeResult RunWinPEResume(IDiskMgr* pFirst, IOperation* pOpt, const std::wstring& strWorkingCopy,
                              IPeResumeHost* pHost)
{
    const wchar_t ch = pOpt ? FindResumeVolume(pFirst, pHost) : 0;
    if (!ch)
        return PeResumeResult::NoQueue;
    const std::wstring strHandOff = CarriedHandOffPath(ch);
    GetObjectLog()->Write("%s: A carried queue on %lc:.", ZX_LOC, static_cast<wint_t>(ch));
    // Nothing leaves the volume before the queue has been run: a copy that
    // failed, a queue that does not fit or one the user declines stays
    // where the carrying installation put it.
    if (strWorkingCopy.empty() || !pHost->CopyOver(strHandOff, strWorkingCopy)) {
        GetObjectLog()->Write("%s: The carried queue could not be copied to %ls.", ZX_LOC, strWorkingCopy.c_str());
        return PeResumeResult::NotCopied;
    }
    pHost->ShowMain(false);
    if (!pOpt->CheckConfigFile()) {
        // Disks that are not those the queue was made for are never
        // written: no loading anyway.
        GetObjectLog()->Write("%s: The carried queue does not fit the disks present.", ZX_LOC);
        pHost->Delete(strWorkingCopy);
        pHost->Delete(CarriedMarkerPath(ch));
        pHost->ShowDisksDiffer();
        pHost->ShowMain(true);
        return PeResumeResult::DisksDiffer;
    }
    const int nLoad = pOpt->LoadConfigOperations2();
    if (nLoad != 0) {
        GetObjectLog()->Write("%s: The carried queue could not be loaded: %d.", ZX_LOC, nLoad);
        while (pOpt->GetCount() > 0 && pOpt->Undo())
            ;
        pHost->Delete(strWorkingCopy);
        pHost->Delete(CarriedMarkerPath(ch));
        pHost->ShowMain(true);
        pHost->Reload();
        return PeResumeResult::NotLoaded;
    }
    std::vector<std::wstring> vecOperations;
    for (int32_t i = 0; i < pOpt->GetCount(); ++i) {
        std::vector<wchar_t> name(1024, L'\0');
        pOpt->GetTaskName(i, name.data(), static_cast<uint32_t>(name.size()));
        name.back() = L'\0';
        vecOperations.emplace_back(name.data());
    }
    if (!pHost->AskToRun(vecOperations)) {
        GetObjectLog()->Write("%s: The carried queue was not run.", ZX_LOC);
        while (pOpt->GetCount() > 0 && pOpt->Undo())
            ;
        pHost->Delete(strWorkingCopy);
        pHost->ShowMain(true);
        return PeResumeResult::Declined;
    }
    pHost->Delete(strHandOff);
    pHost->Delete(CarriedMarkerPath(ch));
    pHost->RunQueue();
    return PeResumeResult::Ran;
}

} // namespace uim
