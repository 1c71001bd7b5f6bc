#include "uimodel/peresume.h"

#include "engine/core/engine.h"

namespace uim {

namespace {

std::wstring OnLetter(wchar_t chLetter, const wchar_t* pszRelative)
{
    return std::wstring(1, chLetter) + L":\\" + pszRelative;
}

// Calls pfnVolume with each lettered partition's letter in disk and
// partition order until it answers true; that letter, or 0.
wchar_t FirstLetteredVolume(IDiskMgr* pFirst, const std::function<bool(wchar_t)>& pfnVolume)
{
    if (!pFirst)
        return 0;
    for (IDisk* pDisk = pFirst->GetFirstDisk(); pDisk; pDisk = pFirst->GetNextDisk()) {
        IPartMgr* pParts = pDisk->GetPartMgr();
        if (!pParts)
            continue;
        for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart()) {
            const wchar_t ch = p->GetDirveLetter();
            if (ch >= L'A' && ch <= L'Z' && pfnVolume(ch))
                return ch;
        }
    }
    return 0;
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

} // namespace uim
