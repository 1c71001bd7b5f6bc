// The partition size bar: one partition as a light-green extent on a track
// that stands for the free range around it; the user drags either edge or
// the whole extent, and the owner hears every step with the aligned start
// and sizes. The decisions live in uim::SizeBarModel; this window paints it
// and routes the mouse.
#pragma once

#include "afx/afxwin.h"
#include "uimodel/sizebarmodel.h"

class IPart;

// The payload of WM_RESIZEBAR_CHANGING (0x1029) and WM_RESIZEBAR_ENDDRAG (0x1028).
typedef uim::ResizeBarInfo ResizeBarInfo;

class CResizeBar : public CButton {
    DECLARE_DYNAMIC(CResizeBar)
public:
    // The program's cursors over the grips and over the extent.
    static constexpr UINT kResizeCursor = 426;
    static constexpr UINT kMoveCursor = 153;

    void SetOwner(CWnd* pOwner) { m_pOwner = pOwner; }
    void SetPart(IPart* pPart);
    void UpdateFromPart();
    void SetMovable(BOOL bMovable);
    // Shows this size (sectors) on the extent instead of the bar's rounded one.
    void ShowExactSize(int64_t nSectors)
    {
        m_model.SetReportedSize(nSectors);
        if (m_hWnd)
            Invalidate(FALSE);
    }
    int64_t GetMinStart() const { return m_model.MinStart(); }
    int64_t GetMaxEnd() const { return m_model.MaxEnd(); }
    int GetDragKind() const { return m_model.DragKind(); }
    void ClearDragKind() { m_model.ClearDragKind(); }
    uim::SizeBarModel& Model() { return m_model; }
    // The owner flags.
    void SetFat16Limit(bool b) { m_model.m_bFat16Limit = b; }
    void SetPanelMode(bool b) { m_model.m_bPanelMode = b; }
    void SetFatRetype(bool b) { m_model.m_bFatRetype = b; }
    void SetFixedEdges(bool b) { m_model.m_bFixedEdges = b; }
    // The texts of the extent as painted.
    CString LineOne() const;
    CString LineTwo() const;

protected:
    uim::SizeBarPart ReadPart(IPart* pPart) const;
    void Send(UINT nMsg, const ResizeBarInfo& info);

    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseHover(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point) {}
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point) {}
    afx_msg void OnCaptureChanged(CWnd* pWnd);

    uim::SizeBarModel m_model;
    IPart* m_pPart = nullptr;
    CWnd* m_pOwner = nullptr;
    bool m_bHover = false;
    bool m_bOverGrip = false;
    bool m_bTracking = false;
    bool m_bReleasing = false;

    DECLARE_MESSAGE_MAP()
};
