// The road through a wizard as decisions: which page Next and Back lead to,
// what the page being left and the page being shown are asked (and in which
// order), which buttons follow, and when Cancel may end the wizard. The
// wizard window (CWizDialog) keeps one WizNav over its pages and carries out
// what it asks of the host: making, placing, hiding and destroying page
// windows and enabling its Next and Back buttons. Pages keep their own
// windows; the road never reads them.
//
// Page answers, as the page base defines them: OnWizardNext / OnWizardBack
// give -1 (stay), a page id (go there) or 0 (the page's GetNextPageId /
// GetPrevPageId when non-zero, else the page after / before it in the list).
// An id that names no page keeps the current page.
#pragma once

#include <string>
#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

// What the road asks of one page (the page base's overridables).
class IWizNavPage {
public:
    virtual int OnCreatePage() = 0;
    virtual void OnDestroyPage() = 0;
    virtual int OnKillActive() = 0;
    virtual void OnSetActive() = 0;
    virtual int OnWizardBack() = 0;
    virtual int OnWizardNext() = 0;
    virtual int GetNextPageId() = 0;
    virtual int GetPrevPageId() = 0;
    virtual int IsFirstPage() = 0;
    virtual int OnEnterPage() = 0;
    virtual int QueryCancel() = 0;

protected:
    ~IWizNavPage() = default;
};

// What the road asks of the wizard window.
class IWizNavHost {
public:
    // Makes the window of page i (once); false when its template cannot be made.
    virtual bool CreatePageWindow(int i) = 0;
    virtual void HidePageWindow(int i) = 0;
    // Places page i in the page area, shows it and repaints the header band.
    virtual void ShowPageWindow(int i) = 0;
    virtual void DestroyPageWindow(int i) = 0;
    virtual void EnableNext(bool bEnable) = 0;
    virtual void EnableBack(bool bEnable) = 0;

protected:
    ~IWizNavHost() = default;
};

class WizNav {
public:
    explicit WizNav(IWizNavHost* pHost) : m_pHost(pHost) {}

    void AddPage(IWizNavPage* pPage, int nId);
    int Count() const { return static_cast<int>(m_pages.size()); }
    IWizNavPage* Page(int i) const { return m_pages[static_cast<size_t>(i)].pPage; }
    int PageId(int i) const { return m_pages[static_cast<size_t>(i)].nId; }
    bool IsCreated(int i) const { return m_pages[static_cast<size_t>(i)].bCreated; }
    bool IsActive(int i) const { return m_pages[static_cast<size_t>(i)].bActive; }
    // -1 when no page has the id / is active.
    int IndexOf(int nId) const;
    int IndexOf(const IWizNavPage* pPage) const;
    int ActiveIndex() const;
    // The first page that calls itself the start page; the first in the
    // list when none does; -1 without pages.
    int FirstPageIndex() const;

    // Makes page i the one shown: made on first use (its OnCreatePage may
    // refuse), the active page asked to leave (OnKillActive may refuse),
    // placed, shown, then told (OnSetActive). False when it did not show.
    bool ShowPage(int i);
    // The start: Next enabled only with more than one page, Back disabled.
    bool StartFirstPage();
    // The Next and Back commands; true when another page is shown.
    bool Next();
    bool Back();
    // Asks the active page to leave; true when it left (or none was active).
    bool HideActivePage();
    // True when the wizard may end on Cancel (the active page did not refuse).
    bool CancelAllowed();
    // The end of the wizard: each made page that agrees to leave is
    // destroyed; a page that refuses keeps its window.
    void DestroyPages();

private:
    struct Entry {
        IWizNavPage* pPage = nullptr;
        int nId = 0;
        bool bCreated = false;
        bool bActive = false;
    };
    bool LeaveActive();

    IWizNavHost* m_pHost;
    std::vector<Entry> m_pages;
};

// ---- The header band ----
constexpr int kWizBandHeight = 61;
constexpr int kWizButtonRowLine = 54;     // the separator line, above the client bottom
// The title's top: 15 for the languages "ja" and "zh-tw" (any case), else 17.
int WizTitleTop(const std::string& strLangCode);
// The title and subtitle rectangles for the client rectangle (96-DPI pixels).
Rc WizTitleRect(const Rc& rcClient, const std::string& strLangCode);
Rc WizSubTitleRect(const Rc& rcClient);
// The page area between the header control's bottom and the button row's top.
Rc WizPageArea(const Rc& rcClient, int nHeaderBottom, int nButtonRowTop);

} // namespace uim
