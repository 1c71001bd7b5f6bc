// The decisions of the moved-items list and of the restoring dialog, kept
// apart from their windows: which tasks are listed and in which order, which
// rows are broken (their junction lost or their files gone), what the
// selection line says and which buttons it enables, which drives lack the
// space a restore needs, and the summary a finished run shows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/appmove/apptask.h"

// An app mover size held in KiB: "%4.2lfKB" below 2048 KiB, "%4.2lfMB" below
// 2097152 KiB, else "%4.2lfGB".
std::wstring AppMoverSizeText(int64_t llKiB);

struct MovedRow {
    size_t nTask = 0;           // index into the model's tasks
    bool bOrigMissing = false;  // the original path is gone: shown red
    bool bCurMissing = false;   // the current path is gone: shown red
    bool Broken() const { return bOrigMissing || bCurMissing; }
};

// Whether a path exists (the window passes the file system's answer).
using MovedPathExists = std::function<bool(const std::wstring&)>;

class CMovedItemsModel {
public:
    // Fills the list from the task table's rows in their stored order. A
    // task whose two paths are one (in any case) is no longer moved: it is
    // not listed, and its original path is returned so that its task goes.
    std::vector<std::wstring> Load(const std::vector<TaskRecord>& vecTasks, const MovedPathExists& fnExists);

    // A header click: column 0 by name (A to Z), column 1 by size (largest
    // first); direction 1 reverses. Other columns change nothing. Either way
    // the selection is cleared. False when the column does not sort.
    bool Sort(int nColumn, int nDirection);

    // A row's check box changed.
    void Check(size_t nRow, bool bChecked);
    void ClearChecks();

    const std::vector<TaskRecord>& Tasks() const { return m_vecTasks; }
    const std::vector<MovedRow>& Rows() const { return m_vecRows; }
    const TaskRecord& TaskOfRow(size_t nRow) const { return m_vecTasks[m_vecRows[nRow].nTask]; }
    size_t CheckedCount() const { return m_setChecked.size(); }
    int64_t CheckedKiB() const;
    // Restore: at least one row checked, none of them broken.
    bool CanRestore() const { return !m_setChecked.empty() && BrokenCount() == 0; }
    // Relocate and remove are shown while a checked row is broken.
    bool ShowRepair() const { return BrokenCount() != 0; }
    size_t BrokenCount() const;
    // The selection line: 1855 with nothing checked, else 1856 with the
    // count and the size text of their sum.
    std::wstring SummaryText() const;
    // The checked rows in row order; only broken ones when bBroken.
    std::vector<size_t> CheckedRows(bool bBroken = false) const;
    // The tasks of the checked rows in row order: what a restore is given.
    std::vector<TaskRecord> CheckedTasks() const;
    // A relocated row is whole again.
    void MarkRepaired(size_t nRow, const std::wstring& strNewCurrent);

private:
    std::vector<TaskRecord> m_vecTasks;
    std::vector<MovedRow> m_vecRows;
    std::map<size_t, bool> m_setChecked;  // row -> checked
};

// The drives whose free space does not cover what the tasks need there,
// as "C:\, D:\, " (empty when all do). Items are summed per drive letter of
// the original path; a drive whose free space cannot be read counts as too
// small. fnFree: the free bytes of a root ("C:\"), false when unknown.
std::wstring RestoreShortage(const std::vector<TaskRecord>& vecTasks,
                             const std::function<bool(const std::wstring&, uint64_t*)>& fnFree);

// The three texts a finished restore shows (heading, second line, summary).
struct RestoreSummary {
    const wchar_t* pszHeading;
    const wchar_t* pszLine;
    const wchar_t* pszSummary;
};
RestoreSummary RestoreSummaryKeys(int nFailed, int nCount);

// The usage event of a finished restore run: its labels (joined with "/"
// by the tracker) and its value, "0" when nothing came back. nDone: the
// items the run went through; sizes in KiB, reported in whole MiB.
struct RestoreUsage {
    std::vector<std::string> vecLabels;
    std::string strValue;
};
RestoreUsage RestoreUsageOf(int nDone, int nFailed, int64_t llRestoredKiB, int64_t llFailedKiB);
