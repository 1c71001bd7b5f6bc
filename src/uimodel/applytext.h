// The texts the apply dialogs show, built as plain text with the character
// ranges set in bold or in colour: the summary's list of operations, the
// progress dialog's header of the running operation and the report of a
// failed run. Line breaks are single "\n" so that a range counts characters
// the way a rich-edit control does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IOperation;

namespace uim {

struct TextRange {
    int32_t nFirst = 0;
    int32_t nEnd = 0;   // one past the last character
    bool operator==(const TextRange&) const = default;
};

struct MarkedText {
    std::wstring str;
    std::vector<TextRange> vecBold;
    std::vector<TextRange> vecColour;   // bold too, in the note colour
};

// One queued operation as the summary lists it.
struct SummaryEntry {
    std::wstring strName;
    std::wstring strDetail;
    bool bNeedsRestart = false;
};

// The name and detail of queue position nIndex (128 and 1024 characters at most).
void QueueEntryTexts(IOperation* pOpt, int32_t nIndex, std::wstring* pName, std::wstring* pDetail);

// The queue's names and details.
std::vector<SummaryEntry> SummaryEntries(IOperation* pOpt, const std::vector<bool>& vecNeedsRestart);

// The summary's list: per record the line "n of m", the name in bold, the
// restart note (text 0106) coloured from its fourth to its second-to-last
// character, and the detail.
MarkedText BuildSummaryText(const std::vector<SummaryEntry>& vecEntries);

// The countdown note's list: per record the line "n of m", one blank and the
// name in bold, then the detail, each ending its line.
MarkedText BuildCountDownText(const std::vector<SummaryEntry>& vecEntries);

// The progress dialog's header of step nStep (from 0) of nCount; the check
// phase (kind 30) names itself, quick partition (kind 31) shows no step line.
MarkedText BuildStepHeader(int nStep, int nCount, int nKind, const std::wstring& strName,
                           const std::wstring& strDetail);

// The volumes a retry will dismount before it locks again, as the question
// before the run names them ("E: F:"): each lettered volume once, in queue
// order; empty when none has a letter.
std::wstring DismountList(const std::vector<wchar_t>& vecLetters);

constexpr int kTaskKindCheckPhase = 30;
constexpr int kTaskKindQuickPartition = 31;

// The report of a run that ended with nCode: text 0205 with the code, text
// 0206 and the code's text, text 0207 and the log when there is one, and
// text 1087 unless the user stopped the run.
std::wstring BuildFinishReport(int32_t nCode, const std::wstring& strCodeText, const wchar_t* pszLog);

} // namespace uim
