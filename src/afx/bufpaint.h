// Painting through a memory bitmap of the window's client size, copied to
// the screen in one piece when the object goes, so that a repaint never
// flickers. Made in a window's WM_PAINT (it begins and ends the paint).
#pragma once

#include "afx/afxgdi.h"
#include "afx/afxwnd.h"

class CBufferedPaint {
public:
    explicit CBufferedPaint(CWnd* pWnd);
    ~CBufferedPaint();
    CBufferedPaint(const CBufferedPaint&) = delete;
    CBufferedPaint& operator=(const CBufferedPaint&) = delete;

    // Draw here, in client coordinates.
    CDC& DC() { return m_mem; }
    CDC& ScreenDC() { return m_dc; }
    const CRect& Client() const { return m_rc; }
    // False when there is nothing to paint: an empty client area, or no
    // memory DC to be had (then nothing is copied either).
    bool Ready() const { return m_mem.m_hDC != nullptr && !m_rc.IsRectEmpty(); }

private:
    CPaintDC m_dc;
    CDC m_mem;
    CBitmap m_bmp;
    CBitmap* m_pOld = nullptr;
    CRect m_rc;
};
