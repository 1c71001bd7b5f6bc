// The split-position bar: two boxes side by side with a disc-shaped handle
// on their boundary. One partition is divided in two, or (the two-part mode)
// the boundary between a partition and its neighbour moves. Every drag step
// sends WM_SPLIT_POSCHANGED with the first part's size in sectors. The
// decisions live in uim::SplitModel; this window paints it and routes the
// mouse.
#pragma once

#include "afx/afxwin.h"
#include "uimodel/splitmodel.h"

constexpr UINT WM_SPLIT_POSCHANGED = uim::kMsgSplitPosChanged;

typedef uim::SplitPartInfo SplitPartInfo;
typedef uim::SplitSideInfo SplitSideInfo;

class CSplit : public CButton {
    DECLARE_DYNAMIC(CSplit)
public:
    static constexpr UINT kResizeCursor = 426;

    // The move/resize dialog's form; SetParts chooses the two-part mode.
    CSplit() = default;
    explicit CSplit(const SplitPartInfo& rec) : m_model(rec) {}

    void SetParts(const SplitSideInfo& first, const SplitSideInfo& second) { m_model.SetParts(first, second); }
    void SetSplitPos(int64_t a);
    void SetPosition(int64_t a);
    int64_t GetPosition() const { return m_model.GetPosition(); }
    int64_t GetFirstSize() const { return m_model.GetFirstSize(); }
    int64_t GetFirstMax() const { return m_model.GetFirstMax(); }
    int64_t GetSecondFree() const { return m_model.GetSecondFree(); }
    void SetSecondLetter(wchar_t ch);
    void SetSecondName(const CString& s);
    void SetSecondLabel(const CString& s);
    void SetSecondPrimary(BOOL b);
    // Sends WM_SPLIT_POSCHANGED with the current position, as a drag step does.
    void NotifyParent();
    uim::SplitModel& Model() { return m_model; }
    const uim::SplitModel& Model() const { return m_model; }
    // The two lines of a box as painted (0 the first part, 1 the second).
    CString LineOne(int i) const;
    CString LineTwo(int i) const;

protected:
    void Send(int64_t nValue);

    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();

    uim::SplitModel m_model;

    DECLARE_MESSAGE_MAP()
};
