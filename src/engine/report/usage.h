// Usage events: what the engine reports of the operations it ran. The engine
// fills one event through the tracker (family, group, feature, label, value)
// and sends it; what becomes of a sent event belongs to the application
// services. Until they deliver events anywhere, the only delivery writes the
// event to the log. Tests install a tracker that records the events.
#pragma once

#include <cstdint>
#include <string>

// One event as it leaves the tracker.
struct UsageEvent {
    int32_t nFamily = 0;
    std::string strGroup;
    std::string strFeature;
    std::string strLabel;
    std::string strValue;
};

// Event families.
constexpr int32_t USAGE_FAMILY_EXECUTE = 1;  // operations the queue ran

class CUsageTracker {
public:
    static constexpr size_t kLabelChars = 127;
    static constexpr size_t kValueChars = 31;

    virtual ~CUsageTracker() = default;

    void SetFamily(int32_t nFamily) { m_event.nFamily = nFamily; }
    void SetGroup(const char* pszGroup) { m_event.strGroup = pszGroup ? pszGroup : ""; }
    void SetFeature(const char* pszFeature) { m_event.strFeature = pszFeature ? pszFeature : ""; }
    // Replaces the label.
    void SetLabel(const char* pszLabel);
    // Adds "/" and the text, or only the text when the label is empty.
    void AppendLabel(const char* pszText);
    // The event value; "0" until set.
    void SetValue(const char* pszValue);
    const UsageEvent& GetEvent() const { return m_event; }
    // Hands the current fields on as one event. Group and feature stay as
    // they are for the next event (callers only ever overwrite them).
    void Send() { Deliver(m_event); }

protected:
    // Where a sent event goes.
    virtual void Deliver(const UsageEvent& event);

private:
    UsageEvent m_event{0, "", "", "", "0"};
};

// The process-wide tracker (or the replacement a test installed).
CUsageTracker* GetObjGATrackingData();
// Installs a replacement; null restores the real one. Returns the previous replacement.
CUsageTracker* SetObjGATrackingData(CUsageTracker* pTracker);
