// The surface test's map: a grey grid of small cells, each standing for an
// equal share of the target; cells behind the scan's position turn green,
// the cell of a bad sector red. Everything here runs on the window's thread:
// the scan's worker never calls it, its dialog hands over what the worker
// found (the position, the bad sectors) when it polls.
//
//     m_map.SetTotal(nSectors);
//     m_map.SetPos(nPos);          // read up to there
//     m_map.MarkBad(nSector);      // from the target's start
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "afx/afxwin.h"

#define IDC_SURFACE_MAP 10880

class CAdvProgress : public CWnd {
public:
    CAdvProgress() = default;
    ~CAdvProgress() override;

    static constexpr COLORREF kGrey = RGB(128, 128, 128);
    static constexpr COLORREF kGreen = RGB(0, 255, 0);
    static constexpr COLORREF kRed = RGB(255, 0, 0);
    static constexpr COLORREF kLine = RGB(40, 40, 40);

    // A visible child of the dialog at rc (the dialog's client pixels).
    BOOL Create(CWnd* pParent, const RECT& rc, UINT nId = IDC_SURFACE_MAP);

    void SetTotal(int64_t nTotal);
    int64_t GetTotal() const { return m_nTotal; }
    // Cells before the one holding nPos are read; at the total all are.
    void SetPos(int64_t nPos);
    // The cell holding this sector (from the target's start) is bad.
    void MarkBad(int64_t nSector);
    // Nothing read, nothing bad; the grid is drawn afresh at the client's
    // present size.
    void Reset();
    // Cells of the grid at the present client size (the cell-size label uses
    // the same count).
    int CellCount() const;
    // Cell of a position; the last cell for the total or past it.
    int CellOf(int64_t nPos) const;
    // 0 grey, 1 green, 2 red.
    int CellState(int nCell) const;
    // Client rectangle of a cell (for tests and the painter).
    RECT CellRect(int nCell) const;

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();

private:
    void Layout();
    void PaintChanged(HDC hdc);

    int64_t m_nTotal = 0;
    int64_t m_nPos = -1;
    int m_nColumns = 1;
    int m_nRows = 1;
    std::vector<uint8_t> m_vecState;     // what each cell should show
    std::vector<uint8_t> m_vecPainted;   // what the image shows
    HDC m_hdcImage = nullptr;
    HBITMAP m_hbmImage = nullptr;
    HGDIOBJ m_hbmOld = nullptr;
    int m_cxImage = 0;
    int m_cyImage = 0;

    DECLARE_MESSAGE_MAP()
};
