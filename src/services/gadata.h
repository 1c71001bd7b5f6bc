// The usage-analytics object: the context of the next event in four trackers
// (one per family), the record built from them, the send with its probe, the
// offline queue GA_OF.dat and the next-start record GA_NT.dat under the work
// folder's "Windows". Nothing is recorded, queued or sent without the user's
// consent. Each event is copied when it is sent, so a sender thread never
// reads fields that the next event is filling.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win.h"
#include "services/garecord.h"

enum GAEventFamily { GA_NONE = 0, GA_EXCUTE = 1, GA_SETTINGS = 2, GA_ACTIVE = 3, GA_RUN = 4 };

// One family's text fields (numbered as the family's table numbers them).
class CGATrackerFields {
public:
    static constexpr size_t kFieldChars = 127;
    void Set(size_t nField, const char* pszText);
    // "/" and the text, or the text alone on an empty field.
    void Append(size_t nField, const char* pszText);
    const std::string& Get(size_t nField) const { return m_fields[nField]; }

private:
    std::array<std::string, 9> m_fields;
};

// The events of one send, copied from the object when it was asked.
struct GASendJob {
    bool bFlush = false;
    bool bMustSend = false;
    GARecord record;
    std::wstring strWorkFolder;
};

class CGATrackingData {
public:
    CGATrackingData();

    void SetFamily(int nFamily);
    void SetMustSend();
    void SetFlushQueue(bool bFlush);
    void SetValue(const char* pszValue);
    void SetWorkDir(const std::wstring& strFolder);
    std::wstring GetWorkDir();
    // The field of a family's tracker.
    void SetField(int nFamily, size_t nField, const char* pszText);
    void AppendField(int nFamily, size_t nField, const char* pszText);
    // The context fields every family carries (edition, language, OS name,
    // vendor, product code, version), by name.
    void SetContext(const char* pszEdition, const char* pszLanguage, const char* pszVendor, const char* pszProduct,
                    const char* pszVersion);
    void SetOsName(const char* pszOsName);

    // Copies the current event (or the flush request) and clears the two flags.
    GASendJob TakeJob();
    // Fills an Excute event's caller fields and copies it, in one step.
    GASendJob TakeExcuteJob(const char* pszGroup, const char* pszFeature, const char* pszLabel, const char* pszValue);
    // Sends the current event on this thread: the probe, then the event or
    // the flush; an event that cannot go out is queued. FALSE when nothing
    // left or was kept (no consent: nothing is kept).
    bool Send();
    static bool RunJob(const GASendJob& job);

    GARecord BuildRecord();
    bool SaveOffline(const GARecord& record, const std::wstring& strWorkFolder);
    static bool LoadOfflineQueue(const std::wstring& strWorkFolder, std::vector<GARecord>* pQueue);
    bool SaveNextStartEvent();
    // Nothing is registered to run at logon for a deferred send: events that
    // could not go out wait in the queue for the program's next start.
    bool RegisterDeferredSend(const std::wstring& strFolder);
    // Deletes the offline queue (consent withdrawn).
    void ClearQueue();
    bool InitOsName();

    std::wstring QueuePath();

private:
    std::mutex m_mutex;
    bool m_bMustSend = false;
    bool m_bFlushQueue = false;
    std::string m_strValue = "0";
    std::wstring m_strWorkFolder;
    int m_nFamily = GA_NONE;
    CGATrackerFields m_trackers[5];  // by family; 0 unused
};

// The process-wide object, made on first use.
CGATrackingData* GetGAData();

// Fills the context fields at start-up and hands the engine's usage events
// to this object.
void InitGATrackers();
// Copies the current event and sends it on a short thread of its own; the
// thread is remembered as the last sender.
void StartGASendThread();
// A Settings event of the user's choice of a window or a link: the item,
// an empty label, sent on a thread of its own (only with the user's consent).
void SendSettingsEvent(const char* pszItem);
// The settings event of a restart chosen for the queue ("re-boot", and
// which mode: WinPE or the boot-time program), sent at once.
void SendRestartModeEvent(bool bPeMode);
// Waits at most the time for the last sender; TRUE when none runs any more.
BOOL WaitForGASendThread(DWORD dwMilliseconds);
// The engine's event, taken over as an Excute event and sent on a thread.
void DeliverUsageEvent(const struct UsageEvent& event);
