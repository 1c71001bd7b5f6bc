#include "uimodel/applytext.h"

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/errcode.h"

namespace uim {

namespace {

std::wstring ApplyTextKey(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

int32_t TextPos(const std::wstring& str) { return static_cast<int32_t>(str.size()); }

std::wstring StepLine(int nStep, int nCount)
{
    return FormatCheckedKey(L"0105", "dd", L"Operation %d of %d", nStep + 1, nCount);
}

} // namespace

void QueueEntryTexts(IOperation* pOpt, int32_t nIndex, std::wstring* pName, std::wstring* pDetail)
{
    wchar_t szName[128] = {};
    std::vector<wchar_t> vecDetail(1024, 0);
    if (pOpt) {
        pOpt->GetTaskName(nIndex, szName, 128);
        pOpt->GetDetail(nIndex, vecDetail.data(), 1024);
    }
    szName[127] = 0;
    vecDetail[1023] = 0;
    *pName = szName;
    *pDetail = vecDetail.data();
}

std::vector<SummaryEntry> SummaryEntries(IOperation* pOpt, const std::vector<bool>& vecNeedsRestart)
{
    std::vector<SummaryEntry> vec;
    const int32_t n = pOpt ? pOpt->GetCount() : 0;
    for (int32_t j = 0; j < n; ++j) {
        SummaryEntry e;
        QueueEntryTexts(pOpt, j, &e.strName, &e.strDetail);
        e.bNeedsRestart = static_cast<size_t>(j) < vecNeedsRestart.size() && vecNeedsRestart[static_cast<size_t>(j)];
        vec.push_back(std::move(e));
    }
    return vec;
}

MarkedText BuildSummaryText(const std::vector<SummaryEntry>& vecEntries)
{
    MarkedText t;
    const int nCount = static_cast<int>(vecEntries.size());
    const std::wstring strNote = ApplyTextKey(L"0106");
    for (int j = 0; j < nCount; ++j) {
        const SummaryEntry& e = vecEntries[static_cast<size_t>(j)];
        t.str += L"\n   " + StepLine(j, nCount) + L"\n  ";
        const int32_t nBold = TextPos(t.str);
        t.str += L" " + e.strName;
        t.vecBold.push_back({nBold, TextPos(t.str)});
        if (e.bNeedsRestart) {
            const int32_t nNote = TextPos(t.str);
            t.str += strNote;
            // The note's own brackets (or blanks) around it stay plain.
            if (strNote.size() > 4)
                t.vecColour.push_back({nNote + 3, nNote + static_cast<int32_t>(strNote.size()) - 1});
        }
        t.str += L"\n" + e.strDetail + L"\n";
    }
    return t;
}

MarkedText BuildCountDownText(const std::vector<SummaryEntry>& vecEntries)
{
    MarkedText t;
    const int nCount = static_cast<int>(vecEntries.size());
    for (int j = 0; j < nCount; ++j) {
        const SummaryEntry& e = vecEntries[static_cast<size_t>(j)];
        t.str += StepLine(j, nCount) + L" ";
        const int32_t nBold = TextPos(t.str);
        t.str += e.strName;
        t.vecBold.push_back({nBold, TextPos(t.str)});
        t.str += L"\n" + e.strDetail + L"\n";
    }
    return t;
}

MarkedText BuildStepHeader(int nStep, int nCount, int nKind, const std::wstring& strName,
                           const std::wstring& strDetail)
{
    MarkedText t;
    if (nKind != kTaskKindQuickPartition)
        t.str += StepLine(nStep, nCount);
    t.str += L"\n";
    const int32_t nBold = TextPos(t.str);
    t.str += L" " + (nKind == kTaskKindCheckPhase ? ApplyTextKey(L"0135") : strName);
    t.vecBold.push_back({nBold, TextPos(t.str)});
    t.str += L"\n" + strDetail + L"\n";
    return t;
}

std::wstring BuildFinishReport(int32_t nCode, const std::wstring& strCodeText, const wchar_t* pszLog)
{
    std::wstring str = FormatCheckedKey(L"0205", "d", L"The operations ended with error %d.\n", nCode);
    str += ApplyTextKey(L"0206") + strCodeText;
    if (pszLog && *pszLog)
        str += ApplyTextKey(L"0207") + pszLog;
    if (nCode != ErrCode_Cancelled)
        str += ApplyTextKey(L"1087");
    return str;
}

std::wstring DismountList(const std::vector<wchar_t>& vecLetters)
{
    std::wstring str;
    std::wstring strSeen;
    for (wchar_t ch : vecLetters) {
        if (ch >= L'a' && ch <= L'z')
            ch = static_cast<wchar_t>(ch - L'a' + L'A');
        if (ch < L'A' || ch > L'Z' || strSeen.find(ch) != std::wstring::npos)
            continue;
        strSeen += ch;
        if (!str.empty())
            str += L' ';
        str += ch;
        str += L':';
    }
    return str;
}

} // namespace uim
