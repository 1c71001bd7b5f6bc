// The used/free pie of the usage page: a tilted pie drawn as a circle with a
// 22-pixel rim on its front half, then squeezed to half its height. The
// owner adds one slice per quantity with a top and a rim colour before the
// first paint; the angles are worked out at each paint (uimodel/propmodel.h).
#pragma once

#include <vector>

#include "afx/afxwin.h"

class CPieCtrl : public CWnd {
    DECLARE_DYNAMIC(CPieCtrl)
public:
    CPieCtrl() = default;
    ~CPieCtrl() override = default;

    // The index of the new slice.
    int AddSlice(int64_t nValue, COLORREF crTop, COLORREF crRim);

    struct PieSlice {
        int64_t nValue = 0;
        int nAngle = 0;
        COLORREF crTop = 0;
        COLORREF crRim = 0;
        POINT ptStart{0, 0};
        POINT ptEnd{0, 0};
    };
    const std::vector<PieSlice>& Slices() const { return m_slices; }
    int Radius() const { return m_nRadius; }

protected:
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);

    int m_nRadius = 0;
    int m_nCentreX = 0;
    int m_nCentreY = 0;
    std::vector<PieSlice> m_slices;

    DECLARE_MESSAGE_MAP()
};
