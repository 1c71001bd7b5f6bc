#include "uimodel/wiznav.h"

#include <algorithm>
#include <cctype>

namespace uim {

void WizNav::AddPage(IWizNavPage* pPage, int nId)
{
    Entry e;
    e.pPage = pPage;
    e.nId = nId;
    m_pages.push_back(e);
}

int WizNav::IndexOf(int nId) const
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].nId == nId)
            return static_cast<int>(i);
    return -1;
}

int WizNav::IndexOf(const IWizNavPage* pPage) const
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].pPage == pPage)
            return static_cast<int>(i);
    return -1;
}

int WizNav::ActiveIndex() const
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].bActive)
            return static_cast<int>(i);
    return -1;
}

int WizNav::FirstPageIndex() const
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].pPage->IsFirstPage())
            return static_cast<int>(i);
    // A wizard built without a start page starts where its list starts.
    return m_pages.empty() ? -1 : 0;
}

bool WizNav::LeaveActive()
{
    const int a = ActiveIndex();
    if (a < 0)
        return true;
    Entry& e = m_pages[static_cast<size_t>(a)];
    if (!e.pPage->OnKillActive())
        return false;
    m_pHost->HidePageWindow(a);
    e.bActive = false;
    return true;
}

bool WizNav::HideActivePage()
{
    return LeaveActive();
}

bool WizNav::ShowPage(int i)
{
    if (i < 0 || i >= Count())
        return false;
    Entry& e = m_pages[static_cast<size_t>(i)];
    if (!e.bCreated) {
        if (!m_pHost->CreatePageWindow(i))
            return false;
        e.bCreated = true;
        if (!e.pPage->OnCreatePage())
            return false;
    }
    // Also when the page shown is the active one: it is asked like any other.
    if (!LeaveActive())
        return false;
    m_pHost->ShowPageWindow(i);
    e.bActive = true;
    e.pPage->OnSetActive();
    return true;
}

bool WizNav::StartFirstPage()
{
    const int i = FirstPageIndex();
    if (i < 0)
        return false;
    if (!LeaveActive())
        return false;
    m_pHost->EnableNext(Count() > 1);
    m_pHost->EnableBack(false);
    return ShowPage(i);
}

bool WizNav::Next()
{
    const int a = ActiveIndex();
    if (a < 0)
        return false;
    IWizNavPage* pPage = m_pages[static_cast<size_t>(a)].pPage;
    const int nResult = pPage->OnWizardNext();
    if (nResult == -1)
        return false;
    int nTarget = -1;
    if (nResult != 0) {
        nTarget = IndexOf(nResult);
    } else if (const int nNextId = pPage->GetNextPageId()) {
        nTarget = IndexOf(nNextId);
    } else if (a + 1 < Count()) {
        nTarget = a + 1;
    }
    if (nTarget < 0)
        return false;
    m_pHost->EnableBack(true);
    m_pages[static_cast<size_t>(nTarget)].pPage->OnEnterPage();
    return ShowPage(nTarget);
}

bool WizNav::Back()
{
    const int a = ActiveIndex();
    if (a < 0)
        return false;
    IWizNavPage* pPage = m_pages[static_cast<size_t>(a)].pPage;
    const int nResult = pPage->OnWizardBack();
    if (nResult == -1)
        return false;
    int nTarget = -1;
    if (nResult != 0) {
        nTarget = IndexOf(nResult);
    } else if (const int nPrevId = pPage->GetPrevPageId()) {
        nTarget = IndexOf(nPrevId);
    } else if (a > 0) {
        nTarget = a - 1;
    }
    if (nTarget < 0)
        return false;
    m_pHost->EnableNext(true);
    if (m_pages[static_cast<size_t>(nTarget)].pPage->IsFirstPage())
        m_pHost->EnableBack(false);
    return ShowPage(nTarget);
}

bool WizNav::CancelAllowed()
{
    const int a = ActiveIndex();
    return a < 0 || !m_pages[static_cast<size_t>(a)].pPage->QueryCancel();
}

void WizNav::DestroyPages()
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        Entry& e = m_pages[i];
        if (!e.bCreated || !e.pPage->OnKillActive())
            continue;
        e.pPage->OnDestroyPage();
        m_pHost->DestroyPageWindow(static_cast<int>(i));
        e.bCreated = false;
        e.bActive = false;
    }
}

int WizTitleTop(const std::string& strLangCode)
{
    std::string s = strLangCode;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s == "ja" || s == "zh-tw" ? 15 : 17;
}

Rc WizTitleRect(const Rc& rcClient, const std::string& strLangCode)
{
    return {64, WizTitleTop(strLangCode), rcClient.right - 20, (kWizBandHeight - rcClient.top) / 2 - 2};
}

Rc WizSubTitleRect(const Rc& rcClient)
{
    return {64, 32, rcClient.right - 20, kWizBandHeight};
}

Rc WizPageArea(const Rc& rcClient, int nHeaderBottom, int nButtonRowTop)
{
    return {rcClient.left, nHeaderBottom, rcClient.right, nButtonRowTop - rcClient.top};
}

} // namespace uim
