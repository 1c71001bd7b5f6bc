/*
 * Fills the fields of one usage event, cutting label and value to their limits, and writes a sent
 * event to the log. Callers reach the tracker through GetObjGATrackingData, which prefers an
 * installed replacement to the built-in object.
 */
#include "engine/report/usage.h"

#include <atomic>

#include "engine/report/logfile.h"

namespace {

// Builds the cut text in a local string first, so pszText may point into the field being replaced.
// Null gives an empty field.
void AssignCut(std::string* pField, const char* pszText, size_t nMax)
{
    std::string str = pszText ? pszText : "";
    if (str.size() > nMax)
        str.resize(nMax);
    *pField = std::move(str);
}

std::atomic<CUsageTracker*> g_pReplacement{nullptr};

} // namespace

void CUsageTracker::SetLabel(const char* pszLabel)
{
    AssignCut(&m_event.strLabel, pszLabel, kLabelChars);
}

// The limit applies to the joined label, so a long label loses the end of the newly added text.
void CUsageTracker::AppendLabel(const char* pszText)
{
    std::string str = m_event.strLabel;
    if (!str.empty())
        str += "/";
    str += pszText ? pszText : "";
    AssignCut(&m_event.strLabel, str.c_str(), kLabelChars);
}

void CUsageTracker::SetValue(const char* pszValue)
{
    AssignCut(&m_event.strValue, pszValue, kValueChars);
}

void CUsageTracker::Deliver(const UsageEvent& event)
{
    GetObjectLog()->Write("%s: Usage event %d: group \"%s\", feature \"%s\", label \"%s\", value \"%s\".", ZX_LOC,
                          event.nFamily, event.strGroup.c_str(), event.strFeature.c_str(), event.strLabel.c_str(),
                          event.strValue.c_str());
}

CUsageTracker* GetObjGATrackingData()
{
    static CUsageTracker s_tracker;
    CUsageTracker* p = g_pReplacement.load();
    return p ? p : &s_tracker;
}

CUsageTracker* SetObjGATrackingData(CUsageTracker* pTracker)
{
    return g_pReplacement.exchange(pTracker);
}
