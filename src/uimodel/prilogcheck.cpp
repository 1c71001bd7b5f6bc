#include "uimodel/prilogcheck.h"

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "uimodel/pendingrecord.h"

namespace uim {

int64_t PrilogFreeLimit(uint32_t nBytesPerSector)
{
    return 0x10000000 / (nBytesPerSector ? nBytesPerSector : 512);
}

PrilogExplanation ExplainPrilog(bool bToLogical, int64_t nTotal, int64_t nUsed, uint32_t nBytesPerSector,
                                const std::wstring& strLabel, wchar_t chLetter)
{
    PrilogExplanation e;
    const wchar_t ch = chLetter && chLetter != L'*' ? chLetter : L'*';
    if (bToLogical && nTotal - nUsed < PrilogFreeLimit(nBytesPerSector)) {
        e.strKey = L"0172";
        e.strText = GetObjectLang()->GetString(L"0172");
        return e;
    }
    e.bOk = true;
    if (bToLogical) {
        e.strKey = L"0171";
        e.strText = FormatCheckedKey(L"0171", "sc", L"The partition %s (%c:) will become a logical partition.",
                                     strLabel, ch);
    } else {
        e.strKey = L"0173";
        e.strText = FormatCheckedKey(L"0173", "sc", L"The partition %s (%c:) will become a primary partition.",
                                     strLabel, ch);
    }
    return e;
}

int QueuePrilog(IOperation& op, CPendingOpList& list, int32_t nDisk, int64_t nStart, bool bToLogical)
{
    int64_t nNewStart = 0;
    const int nResult = op.ConvertPrilog(nDisk, nStart, bToLogical ? 1 : 0, &nNewStart, 0);
    if (!nResult)
        return 0;
    PendingOpRecord rec = MakePendingRecord(Opt_ConvertPrilog, nDisk, nStart);
    PutI32(rec, pendoff::kPrilogToLogical, bToLogical ? 1 : 0);
    PutI32(rec, pendoff::kPrilogMode, 0);
    PutI64(rec, pendoff::kPrilogNewStart, nNewStart);
    list.Push(rec);
    return nResult;
}

} // namespace uim
