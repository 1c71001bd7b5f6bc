#include "afx/bufpaint.h"

CBufferedPaint::CBufferedPaint(CWnd* pWnd) : m_dc(pWnd)
{
    pWnd->GetClientRect(&m_rc);
    if (!m_mem.CreateCompatibleDC(&m_dc))
        return;
    // A bitmap of no size would be the stock monochrome one.
    m_bmp.CreateCompatibleBitmap(&m_dc, m_rc.Width() > 0 ? m_rc.Width() : 1, m_rc.Height() > 0 ? m_rc.Height() : 1);
    m_pOld = m_mem.SelectObject(&m_bmp);
}

CBufferedPaint::~CBufferedPaint()
{
    if (!m_mem.m_hDC)
        return;
    m_dc.BitBlt(0, 0, m_rc.Width(), m_rc.Height(), &m_mem, 0, 0, SRCCOPY);
    m_mem.SelectObject(m_pOld);
}
