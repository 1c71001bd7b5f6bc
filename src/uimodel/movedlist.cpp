#include "uimodel/movedlist.h"

#include <algorithm>
#include <cwctype>

#include "engine/lang/langfmt.h"

namespace {

int CompareNoCase(const wchar_t* a, const wchar_t* b)
{
    for (;; ++a, ++b) {
        const wint_t ca = std::towlower(*a), cb = std::towlower(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

} // namespace

std::wstring AppMoverSizeText(int64_t llKiB)
{
    const double d = static_cast<double>(llKiB);
    if (llKiB < 2048)
        return FormatLangText(L"%4.2lfKB", d);
    if (llKiB < 2097152)
        return FormatLangText(L"%4.2lfMB", d / 1024);
    return FormatLangText(L"%4.2lfGB", d / 1048576);
}

std::vector<std::wstring> CMovedItemsModel::Load(const std::vector<TaskRecord>& vecTasks,
                                                 const MovedPathExists& fnExists)
{
    std::vector<std::wstring> vecGone;
    m_vecTasks.clear();
    m_vecRows.clear();
    m_setChecked.clear();
    for (const TaskRecord& task : vecTasks) {
        if (CompareNoCase(task.brwcsOrignPath, task.brwcsCurrentPath) == 0) {
            vecGone.push_back(task.brwcsOrignPath);
            continue;
        }
        MovedRow row;
        row.nTask = m_vecTasks.size();
        row.bOrigMissing = !fnExists(task.brwcsOrignPath);
        row.bCurMissing = !fnExists(task.brwcsCurrentPath);
        m_vecTasks.push_back(task);
        m_vecRows.push_back(row);
    }
    return vecGone;
}

bool CMovedItemsModel::Sort(int nColumn, int nDirection)
{
    m_setChecked.clear();
    if (nColumn != 0 && nColumn != 1)
        return false;
    std::vector<MovedRow> rows = m_vecRows;
    std::vector<TaskRecord> tasks;
    std::stable_sort(rows.begin(), rows.end(), [&](const MovedRow& a, const MovedRow& b) {
        const TaskRecord& ta = m_vecTasks[a.nTask];
        const TaskRecord& tb = m_vecTasks[b.nTask];
        if (nColumn == 0)
            return CompareNoCase(ta.brwcsAppName, tb.brwcsAppName) < 0;
        return ta.llFileSize > tb.llFileSize;
    });
    if (nDirection == 1)
        std::reverse(rows.begin(), rows.end());
    // Rows carry their own task, so a row always names the task it shows.
    for (MovedRow& row : rows) {
        tasks.push_back(m_vecTasks[row.nTask]);
        row.nTask = tasks.size() - 1;
    }
    m_vecTasks = std::move(tasks);
    m_vecRows = std::move(rows);
    return true;
}

void CMovedItemsModel::Check(size_t nRow, bool bChecked)
{
    if (nRow >= m_vecRows.size())
        return;
    if (bChecked)
        m_setChecked[nRow] = true;
    else
        m_setChecked.erase(nRow);
}

void CMovedItemsModel::ClearChecks()
{
    m_setChecked.clear();
}

int64_t CMovedItemsModel::CheckedKiB() const
{
    int64_t ll = 0;
    for (const auto& [nRow, b] : m_setChecked)
        ll += TaskOfRow(nRow).llFileSize;
    return ll;
}

size_t CMovedItemsModel::BrokenCount() const
{
    size_t n = 0;
    for (const auto& [nRow, b] : m_setChecked)
        n += m_vecRows[nRow].Broken() ? 1 : 0;
    return n;
}

std::wstring CMovedItemsModel::SummaryText() const
{
    if (m_setChecked.empty())
        return FormatCheckedKey(L"1855", "", L"Check the items to move back.");
    return FormatCheckedKey(L"1856", "ds", L"%d items checked, %s", static_cast<int>(m_setChecked.size()),
                            AppMoverSizeText(CheckedKiB()));
}

std::vector<size_t> CMovedItemsModel::CheckedRows(bool bBroken) const
{
    std::vector<size_t> vec;
    for (const auto& [nRow, b] : m_setChecked)
        if (!bBroken || m_vecRows[nRow].Broken())
            vec.push_back(nRow);
    return vec;
}

std::vector<TaskRecord> CMovedItemsModel::CheckedTasks() const
{
    std::vector<TaskRecord> vec;
    for (const auto& [nRow, b] : m_setChecked)
        vec.push_back(TaskOfRow(nRow));
    return vec;
}

void CMovedItemsModel::MarkRepaired(size_t nRow, const std::wstring& strNewCurrent)
{
    if (nRow >= m_vecRows.size())
        return;
    MovedRow& row = m_vecRows[nRow];
    if (!strNewCurrent.empty())
        SetTaskText(m_vecTasks[row.nTask].brwcsCurrentPath, strNewCurrent);
    row.bOrigMissing = false;
    row.bCurMissing = false;
}

std::wstring RestoreShortage(const std::vector<TaskRecord>& vecTasks,
                             const std::function<bool(const std::wstring&, uint64_t*)>& fnFree)
{
    std::map<wchar_t, int64_t> mapNeed;
    for (const TaskRecord& task : vecTasks)
        mapNeed[static_cast<wchar_t>(std::towupper(task.brwcsOrignPath[0]))] += task.llFileSize;
    std::wstring strShort;
    for (const auto& [chDrive, llKiB] : mapNeed) {
        const std::wstring strRoot = std::wstring(1, chDrive) + L":\\";
        uint64_t nFree = 0;
        const bool bKnown = fnFree(strRoot, &nFree);
        if (!bKnown || nFree <= static_cast<uint64_t>(llKiB) * 1024)
            strShort += strRoot + L", ";
    }
    return strShort;
}

RestoreSummary RestoreSummaryKeys(int nFailed, int nCount)
{
    if (nFailed > 0 && nFailed < nCount)
        return {L"1850", L"1863", L"1863"};
    if (nFailed > 0)
        return {L"1845", L"1884", L"1884"};
    return {L"1845", L"1861", L"1862"};
}

RestoreUsage RestoreUsageOf(int nDone, int nFailed, int64_t llRestoredKiB, int64_t llFailedKiB)
{
    RestoreUsage usage;
    usage.vecLabels = {
        "move success count = " + std::to_string(nDone - nFailed),
        "move success size = " + std::to_string(llRestoredKiB >> 10),
        "move failed count = " + std::to_string(nFailed),
        "move failed size = " + std::to_string(llFailedKiB >> 10),
    };
    usage.strValue = nDone == nFailed ? "0" : "1";
    return usage;
}
