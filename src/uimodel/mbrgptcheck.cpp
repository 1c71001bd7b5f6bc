#include "uimodel/mbrgptcheck.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/ops/optmbrgpt.h"
#include "uimodel/mainrules.h"

namespace uim {

int64_t MbrSectorLimit(uint32_t nBytesPerSector)
{
    const int64_t b = nBytesPerSector >= 512 ? nBytesPerSector : 512;
    return (b / 512) * (int64_t(1) << 41) / b;
}

std::wstring MbrGptVerdictText(const MbrGptVerdict& v, int32_t nDisk)
{
    if (v.strKey == L"0161")
        return FormatCheckedKey(L"0161", "s", L"A dynamic disk cannot be converted to %s here.", v.strArg);
    if (v.strKey == L"3162")
        return FormatCheckedKey(L"3162", "d",
                                L"Disk %d can be converted to GPT, so that Windows 11 can start from it in UEFI mode.",
                                nDisk);
    return v.strKey.empty() ? std::wstring() : GetObjectLang()->GetString(v.strKey.c_str());
}

bool MbrGptDiskBusy(const MainScene& scene, int nDisk, bool bConverted)
{
    if (bConverted)
        return true;
    for (const std::vector<int>& v : {CollectMigrationTargets(scene), CollectSystemCopyTargets(scene)})
        if (std::find(v.begin(), v.end(), nDisk) != v.end())
            return true;
    return false;
}

MbrGptVerdict EvaluateConvertGptMbr(IDisk* pDisk, const MbrGptFacts& facts)
{
    MbrGptVerdict v;
    IPartMgr* pPm = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pPm) {
        v.strKey = L"0164";
        v.strWhy = L"The disk is missing from the layout.";
        return v;
    }
    const bool bGpt = pDisk->IsGpt() != 0;
    if (pDisk->IsDynamic()) {
        v.strKey = L"0161";
        v.strArg = bGpt ? L"MBR" : L"GPT";
        v.bEnd = true;
        return v;
    }
    if (!bGpt && facts.bWindowsOld) {
        v.strKey = L"0166";
        return v;
    }
    bool bSystem = false, bBoot = false, bShared = false;
    int64_t nHighestEnd = 0;
    int nPrimary = 0, nLogical = 0;
    IPart* pFirst = nullptr;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
        if (!pFirst)
            pFirst = p;
        bSystem = bSystem || p->IsSystem();
        bBoot = bBoot || p->IsBoot();
        bShared = bShared || (p->IsSystem() && p->IsBoot());
        if (p->GetSystemId() == 0)
            continue;
        nHighestEnd = std::max(nHighestEnd, p->GetStartSector() + p->GetEntryTotalSector() - 1);
        (p->IsPrimary() ? nPrimary : nLogical) += 1;
    }
    if (bSystem != bBoot) {
        v.strKey = L"1070";
        v.bEnd = true;
        return v;
    }
    if (bGpt) {
        if (nHighestEnd >= MbrSectorLimit(pDisk->GetBytesPerSector())) {
            v.strKey = L"0790";
            return v;
        }
        v.bOk = FindConvertInterval(v.nConvertStart, v.nConvertEnd, pDisk, &v.strWhy);
        v.strKey = v.bOk ? L"0165" : L"0164";
    } else {
        if (!facts.bWindows64 && (bSystem || bBoot)) {
            v.strKey = L"1079";
        } else if (facts.bWindowsOld) {
            v.strKey = L"0166";
        } else {
            v.strKey = facts.bWin11Mode ? L"3162" : L"0167";
            v.bOk = true;
        }
        // Windows sharing its partition with its boot files gets a system
        // partition of its own first, which needs a primary entry.
        if (bShared && ((nLogical > 0 && nPrimary > 2) || (nLogical == 0 && nPrimary > 3))) {
            v.strKey = L"0795";
            v.bOk = false;
            return v;
        }
        if (v.bOk && !CanConvertToGpt(pDisk, &v.strWhy)) {
            v.strKey = L"0164";
            v.bOk = false;
        }
    }
    // The primary GPT takes the first 34 sectors on both sides of the conversion.
    if (pFirst && pFirst->IsPrimary() && pFirst->GetSystemId() != 0 && pFirst->GetRelativeSector() < 34) {
        v.strKey = L"0168";
        v.bOk = false;
    }
    if (facts.bBusy) {
        v.strKey = L"0343";
        v.bOk = false;
    }
    return v;
}

} // namespace uim
