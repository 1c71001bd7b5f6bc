/*
 * Decides what the tools panel shows, where it stands and what its entries start, from plain
 * values only. The kinds of the rows from ToolPanelRows go into LayoutToolPanel, which makes one
 * rectangle for each in the same order. The hit test and the keyboard move read kinds and
 * rectangles by one shared index, so neither list may be sorted or filtered alone. ToolPanelWindow
 * takes the height the layout found, and KeepToolPanelInside shifts a window without resizing it.
 */
#include "uimodel/toolpanel.h"

#include <algorithm>
#include <cstdlib>

#include "uimodel/maincmds.h"

namespace uim {

namespace {

// Apart from WhenAlways, each condition also demands that WinPE is not running; WhenNotPE asks
// nothing more.
enum ToolWhen { WhenAlways, WhenNotPE, WhenWinToGo, WhenExtend, WhenWin7, WhenNtfs2Fat, WhenDynConv, WhenJqm };

struct ToolTableRow {
    ToolRow row;
    ToolWhen when;
};

// The sections and their tiles in the order the panel shows them.
const ToolTableRow kToolTable[] = {
    {{ToolHeading, L"1612", 0, 0}, WhenAlways},
    {{ToolSeparator, nullptr, 0, 0}, WhenAlways},
    {{ToolTile, L"0742", 32146, 5296}, WhenNotPE},
    {{ToolTile, L"0045", 32139, 5297}, WhenAlways},
    {{ToolTile, L"0800", kMsgWindowsToGo, 5302}, WhenWinToGo},
    {{ToolTile, L"1752", kMsgShredFiles, 5492}, WhenAlways},
    {{ToolTile, L"4031", kMsgCreatePortable, 5549}, WhenNotPE},
    {{ToolHeading, L"1613", 0, 0}, WhenAlways},
    {{ToolSeparator, nullptr, 0, 0}, WhenAlways},
    {{ToolTile, L"0436", 32111, 5292}, WhenAlways},
    {{ToolTile, L"0437", 32112, 5299}, WhenAlways},
    {{ToolTile, L"0435", 32110, 5294}, WhenExtend},
    {{ToolTile, L"0438", 32138, 5300}, WhenAlways},
    {{ToolTile, L"2200", 32983, 5544}, WhenAlways},
    {{ToolTile, L"5119", 32989, 5658}, WhenWin7},
    {{ToolHeading, L"5456", 0, 0}, WhenNotPE},
    {{ToolSeparator, nullptr, 0, 0}, WhenNotPE},
    {{ToolTile, L"5300", 32164, 5664}, WhenNotPE},
    {{ToolTile, L"5400", 32165, 5946}, WhenNotPE},
    {{ToolTile, L"5012", 32161, 5525}, WhenNotPE},
    {{ToolHeading, L"1614", 0, 0}, WhenNotPE},
    {{ToolSeparator, nullptr, 0, 0}, WhenNotPE},
    {{ToolTile, L"0777", kMsgNtfsToFat32, 5298}, WhenNtfs2Fat},
    {{ToolTile, L"0778", kMsgDynamicDiskConverter, 5293}, WhenDynConv},
    {{ToolTile, L"1320", 32154, 5301}, WhenNotPE},
    {{ToolTile, L"0903", kMsgRecoveryEnvBuilder, 5295}, WhenNotPE},
    {{ToolTile, L"1622", 9744, 5432}, WhenJqm},
};

bool ToolRowHolds(ToolWhen when, const ToolPanelFacts& f)
{
    if (when == WhenAlways)
        return true;
    if (f.bWinPE)
        return false;
    switch (when) {
    case WhenWinToGo:
        return f.bWinToGoTool;
    case WhenExtend:
        return f.bExtendWizardTool;
    case WhenWin7:
        return f.bWin7OrLater;
    case WhenNtfs2Fat:
        return f.bNtfsToFat32Tool;
    case WhenDynConv:
        return f.bDynDiskConverterTool;
    case WhenJqm:
        return f.bJqmTool;
    // WhenNotPE ends here: the WinPE test above has already answered it.
    default:
        return true;
    }
}

// The id and the way it arrived form the key together. CmdDefrag therefore has two rows, one for
// each way, while 32154 is answered only as a posted message.
struct ToolActionRow {
    unsigned nId;
    bool bMessage;
    ToolAction action;
};

const ToolActionRow kToolActions[] = {
    {CmdAllTools, false, ToolAction::ShowPanelRight},
    {32158, true, ToolAction::ShowPanelLeft},
    {CmdExtendWizard, false, ToolAction::ExtendWizard},
    {32110, true, ToolAction::ExtendWizard},
    {9744, true, ToolAction::DynamicDiskProduct},
    {kMsgDynamicDiskConverter, true, ToolAction::DynamicDiskConverter},
    {kMsgNtfsToFat32, true, ToolAction::NtfsToFat32},
    {CmdWindowsToGo, false, ToolAction::WindowsToGo},
    {kMsgWindowsToGo, true, ToolAction::WindowsToGo},
    {CmdDefrag, false, ToolAction::Defrag},
    {CmdDefrag, true, ToolAction::Defrag},
    {kMsgOpenCommandPrompt, true, ToolAction::CommandPrompt},
    {CmdOpenLink32936, false, ToolAction::OpenLink},
    {CmdRecoveryEnvBuilder, false, ToolAction::RecoveryEnvBuilder},
    {kMsgRecoveryEnvBuilder, true, ToolAction::RecoveryEnvBuilder},
    {kMsgCreatePortable, true, ToolAction::CreatePortable},
    {32154, true, ToolAction::WinPEMedia},
    {kMsgShredFiles, true, ToolAction::ShredFiles},
};

} // namespace

std::vector<ToolRow> ToolPanelRows(const ToolPanelFacts& facts)
{
    std::vector<ToolRow> v;
    // Each row is judged alone. A section leaves no stray heading or rule behind only because
    // those rows carry a fitting condition themselves, so a new section needs the same care.
    for (const ToolTableRow& r : kToolTable)
        if (ToolRowHolds(r.when, facts))
            v.push_back(r.row);
    return v;
}

ToolAction ToolActionFor(unsigned nId, bool bMessage)
{
    for (const ToolActionRow& a : kToolActions)
        if (a.nId == nId && a.bMessage == bMessage)
            return a.action;
    return ToolAction::None;
}

int ToolPanelScaled(int n, int nDpi)
{
    // Adding 48, half of 96, rounds to the nearest pixel: 11 at 120 DPI is 13.75 and gives 14. A
    // DPI of 0 or less leaves the length as it is.
    return nDpi <= 0 || nDpi == 96 ? n : (n * nDpi + 48) / 96;
}

ToolLayout LayoutToolPanel(const std::vector<int>& vecKinds, int nColumns, int nDpi)
{
    auto S = [nDpi](int n) { return ToolPanelScaled(n, nDpi); };
    ToolLayout out;
    const int nWidth = S(kToolPanelWidth);
    const int nRow = S(kToolRowHeight);
    const int nCols = std::max(1, nColumns);
    // At 96 DPI two columns get (420 - 2) / 2 = 209 pixels each, so the tiles span 1 to 210 and
    // 210 to 419. What the division leaves over stays free at the right.
    const int w = (nWidth - 2) / nCols;
    int y = S(12);
    int nColumn = 0;
    for (size_t i = 0; i < vecKinds.size(); ++i) {
        const int nKind = vecKinds[i];
        if (nKind == ToolHeading) {
            out.items.push_back({S(10), y, nWidth - 2, y + S(16)});
            y += S(20);
            nColumn = 0;
        } else if (nKind == ToolSeparator) {
            out.items.push_back({S(10), y, nWidth - 2, y + 1});
            y += S(11);
        } else {
            // The row is advanced only when a further tile needs it, so a section whose last row
            // is exactly full gets no empty row below.
            if (nColumn == nCols) {
                y += nRow;
                nColumn = 0;
            }
            out.items.push_back({w * nColumn + 1, y, w * nColumn + w + 1, y + nRow});
            ++nColumn;
            // The heading after a section starts below its last row and a gap.
            if (i + 1 < vecKinds.size() && vecKinds[i + 1] == ToolHeading) {
                // After a tile y still holds the top of its row, and only a following heading
                // moves it on. A rule placed straight after a tile would be drawn over that row,
                // so a heading must come between.
                y += nRow + S(10);
                nColumn = 0;
            }
        }
    }
    // A final heading or rule ends at its own bottom, a final tile at its row's.
    int nEnd = y;
    // Heading, rule and one tile at 96 DPI start at 12, 32 and 43; the tile ends at 83 and the
    // height is 84. Without entries only the top margin and one pixel remain, 13.
    if (!vecKinds.empty())
        nEnd = vecKinds.back() == ToolTile ? y + nRow : out.items.back().bottom;
    out.nHeight = nEnd + 1;
    return out;
}

Rc ToolPanelWindow(const Rc& rcParent, bool bAtLeft, int nHeight, int nDpi)
{
    // Width and offsets are scaled here, but nHeight is used as it comes, so it must already be in
    // pixels of this DPI, as LayoutToolPanel returns it.
    const int nWidth = ToolPanelScaled(kToolPanelWidth, nDpi);
    if (bAtLeft) {
        const int x = rcParent.left + ToolPanelScaled(230, nDpi), y = rcParent.top + ToolPanelScaled(220, nDpi);
        return {x, y, x + nWidth, y + nHeight};
    }
    const int y = rcParent.top + ToolPanelScaled(91, nDpi);
    return {rcParent.right - nWidth, y, rcParent.right, y + nHeight};
}

Rc KeepToolPanelInside(const Rc& rcWindow, const Rc& rcWork)
{
    if (rcWork.IsEmpty())
        return rcWindow;
    int dx = 0, dy = 0;
    if (rcWindow.right > rcWork.right)
        dx = rcWork.right - rcWindow.right;
    // Tested last and with the first shift added, so the left edge wins when both cannot hold: a
    // window from 0 to 500 in a work area from 100 to 400 first gets -100, then 100.
    if (rcWindow.left + dx < rcWork.left)
        dx = rcWork.left - rcWindow.left;
    if (rcWindow.bottom > rcWork.bottom)
        dy = rcWork.bottom - rcWindow.bottom;
    if (rcWindow.top + dy < rcWork.top)
        dy = rcWork.top - rcWindow.top;
    return {rcWindow.left + dx, rcWindow.top + dy, rcWindow.right + dx, rcWindow.bottom + dy};
}

int ToolPanelHitTest(const std::vector<int>& vecKinds, const std::vector<Rc>& vecItems, Pt pt)
{
    for (size_t i = 0; i < vecItems.size() && i < vecKinds.size(); ++i)
        if (vecKinds[i] == ToolTile && vecItems[i].Contains(pt))
            return static_cast<int>(i);
    return -1;
}

std::wstring ToolItemText(const std::wstring& strText)
{
    return strText.substr(0, 127);
}

int ToolPanelMove(const std::vector<int>& vecKinds, const std::vector<Rc>& vecItems, int nFrom, ToolKey key)
{
    std::vector<int> tiles;
    for (size_t i = 0; i < vecKinds.size() && i < vecItems.size(); ++i)
        if (vecKinds[i] == ToolTile)
            tiles.push_back(static_cast<int>(i));
    if (tiles.empty())
        return -1;
    // A start that is no tile, such as -1 or a heading's index, enters the panel at the last tile
    // for the backward keys and at the first for the others.
    const auto it = std::find(tiles.begin(), tiles.end(), nFrom);
    if (it == tiles.end())
        return key == ToolKey::Previous || key == ToolKey::Up || key == ToolKey::Left ? tiles.back() : tiles.front();
    const size_t k = static_cast<size_t>(it - tiles.begin());
    const size_t n = tiles.size();
    switch (key) {
    case ToolKey::Next:
        return tiles[(k + 1) % n];
    case ToolKey::Previous:
        // Adding n first keeps the unsigned index from dropping below zero at the first tile,
        // which leads on to the last.
        return tiles[(k + n - 1) % n];
    case ToolKey::Left:
    case ToolKey::Right: {
        // The neighbour on the same row, if there is one.
        const Rc& rc = vecItems[static_cast<size_t>(nFrom)];
        for (int t : tiles) {
            const Rc& o = vecItems[static_cast<size_t>(t)];
            // Tiles from LayoutToolPanel share an edge, 210 in the two-column case; an overlap of
            // one pixel is accepted as well. At the end of a row nothing matches and the tile
            // stays.
            if (o.top == rc.top && (key == ToolKey::Right ? o.left == rc.right - 1 || o.left == rc.right
                                                          : o.right == rc.left + 1 || o.right == rc.left))
                return t;
        }
        return nFrom;
    }
    case ToolKey::Up:
    case ToolKey::Down: {
        // The nearest row above or below, the tile closest to this column.
        const Rc& rc = vecItems[static_cast<size_t>(nFrom)];
        int nBest = nFrom, nBestRow = 0, nBestDx = 0;
        for (int t : tiles) {
            const Rc& o = vecItems[static_cast<size_t>(t)];
            const int dy = key == ToolKey::Down ? o.top - rc.top : rc.top - o.top;
            if (dy <= 0)
                continue;
            const int dx = std::abs(o.left - rc.left);
            // nBest still equal to nFrom means nothing was found yet, because the start tile has a
            // distance of 0 and is skipped above. On a full tie the earlier tile is kept.
            if (nBest == nFrom || dy < nBestRow || (dy == nBestRow && dx < nBestDx)) {
                nBest = t;
                nBestRow = dy;
                nBestDx = dx;
            }
        }
        return nBest;
    }
    }
    return nFrom;
}

} // namespace uim
