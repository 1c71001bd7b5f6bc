#include "uimodel/captionmodel.h"

namespace uim {

void CCaptionButtons::Clear()
{
    m_entries.clear();
    m_entries.reserve(kCaptionMaxButtons);  // entry addresses stay put: the last hot entry is one
    m_bHot = false;
}

bool CCaptionButtons::Add(int nId, int nState, int nStripWidth, int nHeight)
{
    if (m_entries.capacity() < static_cast<size_t>(kCaptionMaxButtons))
        m_entries.reserve(kCaptionMaxButtons);
    if (Count() >= kCaptionMaxButtons)
        return false;
    CaptionButtonModel e;
    e.nId = nId;
    e.nState = nState;
    e.nStripWidth = nStripWidth > 0 ? nStripWidth : 0;
    e.nHeight = nHeight > 0 ? nHeight : 0;
    m_entries.push_back(e);
    return true;
}

bool CCaptionButtons::SetHidden(int nId, bool bHidden)
{
    int i = IndexOfId(nId);
    if (i < 0)
        return false;
    m_entries[static_cast<size_t>(i)].bHidden = bHidden;
    return true;
}

Rc CCaptionButtons::EntryRect(int i, int nWindowWidth, int nBorderWidth) const
{
    if (i < 0 || i >= Count() || At(i).bHidden)
        return {};
    int x = nWindowWidth - nBorderWidth;
    for (int k = 0; k <= i; ++k) {
        if (At(k).bHidden)
            continue;
        x -= At(k).FrameWidth();
    }
    return {x, 0, x + At(i).FrameWidth(), At(i).nHeight};
}

int CCaptionButtons::HitIndex(Pt ptWindow, int nWindowWidth, int nBorderWidth) const
{
    for (int i = 0; i < Count(); ++i) {
        if (EntryRect(i, nWindowWidth, nBorderWidth).Contains(ptWindow))
            return i;
    }
    return -1;
}

int CCaptionButtons::IndexOfId(int nId) const
{
    for (int i = 0; i < Count(); ++i) {
        if (At(i).nId == nId)
            return i;
    }
    return -1;
}

int CCaptionButtons::PressedIndex() const
{
    for (int i = 0; i < Count(); ++i) {
        if (At(i).nState == kCaptionStatePressed)
            return i;
    }
    return -1;
}

bool CCaptionButtons::SetAllNormal()
{
    bool bChanged = false;
    for (CaptionButtonModel& e : m_entries) {
        if (e.nState != kCaptionStateNormal) {
            e.nState = kCaptionStateNormal;
            bChanged = true;
        }
    }
    return bChanged;
}

void CCaptionButtons::MouseMove(int nHit, const void*& rpLastHot)
{
    if (nHit < 0 || nHit >= Count()) {
        SetAllNormal();
        m_bHot = false;
        return;
    }
    m_bHot = true;
    CaptionButtonModel& e = m_entries[static_cast<size_t>(nHit)];
    if (rpLastHot == &e) {
        if (e.nState != kCaptionStatePressed)
            e.nState = kCaptionStateHover;
    } else {
        SetAllNormal();
        e.nState = kCaptionStateHover;
    }
    rpLastHot = &e;
}

void CCaptionButtons::MouseLeave()
{
    SetAllNormal();
}

void CCaptionButtons::LButtonDown(int nHit)
{
    SetAllNormal();
    if (nHit >= 0 && nHit < Count())
        m_entries[static_cast<size_t>(nHit)].nState = kCaptionStatePressed;
}

CaptionClick CCaptionButtons::LButtonUp(int nHit, bool bZoomed)
{
    CaptionClick click;
    if (nHit < 0 || nHit >= Count())
        return click;
    CaptionButtonModel& e = m_entries[static_cast<size_t>(nHit)];
    bool bPressedHere = e.nState == kCaptionStatePressed;
    if (bPressedHere) {
        if (e.nId == kCaptionIdMax) {
            click.nSysCommand = bZoomed ? kScRestore : kScMaximize;
            return click;
        }
        if (e.nId == kCaptionIdMin) {
            click.nSysCommand = kScMinimize;
            return click;
        }
        if (e.nId == kCaptionIdClose) {
            click.nSysCommand = kScClose;
            return click;
        }
    }
    SetAllNormal();
    e.nState = kCaptionStateHover;
    click.nClickId = bPressedHere ? e.nId : 0;
    return click;
}

void CCaptionButtons::CursorOverOtherWindow()
{
    SetAllNormal();
}

bool CCaptionButtons::OwnsEntry(const void* p) const
{
    for (const CaptionButtonModel& e : m_entries) {
        if (&e == p)
            return true;
    }
    return false;
}

int CaptionFrameIndex(int nState)
{
    if (nState == kCaptionStateHover)
        return 1;
    if (nState == kCaptionStatePressed)
        return 2;
    return 0;
}

int64_t CaptionHitTestResult(int nYFromTop)
{
    return (nYFromTop >= 3 && nYFromTop <= 32) ? kHtCaption : 0;
}

int64_t CaptionPressResult(bool bOnEntry, int nHitCode)
{
    if (bOnEntry)
        return -1;
    if (nHitCode == kHtSysMenu || nHitCode == kHtMinButton || nHitCode == kHtMaxButton || nHitCode == kHtClose)
        return 1;
    return 0;
}

int64_t CaptionDblClkResult(bool bOnEntry, int nHitCode)
{
    if (bOnEntry)
        return -1;
    if (nHitCode == kHtSysMenu)
        return 1;
    return 0;
}

Rc CaptionClientRect(Rc rcWindow, int nCaptionHeight, int nBorderWidth)
{
    return {rcWindow.left + nBorderWidth, rcWindow.top + nCaptionHeight,
            rcWindow.right - nBorderWidth, rcWindow.bottom - nBorderWidth};
}

std::wstring CaptionTitle(const std::wstring& strWindowText, const std::wstring& strStyleTitle)
{
    const std::wstring& src = strWindowText.empty() ? strStyleTitle : strWindowText;
    return src.substr(0, kCaptionTitleMax);
}

CaptionLayout LayoutCaption(int nWindowWidth, int nCaptionHeight, int nBorderWidth, int nIconLeft, Sz szIcon)
{
    CaptionLayout l;
    l.rcFill = {nBorderWidth, nBorderWidth, nWindowWidth, nCaptionHeight};
    int y = szIcon.cy > nCaptionHeight ? 0 : (nCaptionHeight - szIcon.cy) / 2;
    l.ptIcon = {nIconLeft, y};
    l.rcTitle = {nIconLeft + nBorderWidth + szIcon.cx + 6, 0, nWindowWidth, nCaptionHeight};
    return l;
}

int CaptionTitleFontHeight(int nStyleHeight, int nCaptionHeight)
{
    return nStyleHeight != 0 ? nStyleHeight : nCaptionHeight - 12;
}

BorderStrips CaptionBorderStrips(int nWindowWidth, int nWindowHeight, int nBorderWidth)
{
    BorderStrips s;
    s.rc[0] = {0, 0, nBorderWidth, nWindowHeight};
    s.rc[1] = {nWindowWidth - nBorderWidth, 0, nWindowWidth, nWindowHeight};
    s.rc[2] = {0, 0, nWindowWidth, nBorderWidth};
    s.rc[3] = {0, nWindowHeight - nBorderWidth, nWindowWidth, nWindowHeight};
    return s;
}

} // namespace uim
