// Stand-ins for the tests of the apply step: volume services that lock by
// letter and count, a usage tracker that keeps the events it is sent, and a
// progress viewer that keeps every notification it receives.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/report/progress.h"
#include "engine/report/usage.h"
#include "engine/winsvc/vol.h"

namespace applytest {

// Locks are numbered from 100; letters in m_setRefused cannot be locked, and
// a letter cannot be locked twice at once (as with Windows' volume lock).
class LockVol : public CVol {
public:
    LockVol() { m_pPrevious = SetObjectVol(this); }
    ~LockVol() { SetObjectVol(m_pPrevious); }
    int LockVolumeByLetter(HANDLE* phLock, wchar_t chLetter) override
    {
        m_vecLockTries.push_back(chLetter);
        if (m_setRefused.count(chLetter) || m_setHeld.count(chLetter)) {
            *phLock = INVALID_HANDLE_VALUE;
            return 0;
        }
        const intptr_t n = m_nNext++;
        m_vecHandles.push_back({n, chLetter});
        m_setHeld.insert(chLetter);
        *phLock = reinterpret_cast<HANDLE>(n);
        return 1;
    }
    int ReleaseLock(HANDLE h) override
    {
        const intptr_t n = reinterpret_cast<intptr_t>(h);
        bool bOurs = false;
        for (const auto& e : m_vecHandles)
            if (e.first == n) {
                m_setHeld.erase(e.second);
                bOurs = true;
            }
        m_vecReleased.push_back(n);
        // A lock taken through the disk position is a real handle of the
        // image volume: it is given back as the program does.
        if (!bOurs)
            CVol::ReleaseLock(h);
        return 1;
    }
    int DismountPartition(uint32_t nDisk, int64_t nStart) override
    {
        m_vecDismounts.push_back({static_cast<int32_t>(nDisk), nStart});
        return 1;
    }
    int GetVolumeGuid(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStart) override
    {
        if (!m_bGuids || nCapacity < 2)
            return 0;
        pszBuf[0] = L'{';
        pszBuf[1] = 0;
        return 1;
    }
    bool Held(wchar_t ch) const { return m_setHeld.count(ch) != 0; }

    std::set<wchar_t> m_setRefused;
    std::set<wchar_t> m_setHeld;
    std::vector<wchar_t> m_vecLockTries;
    std::vector<std::pair<intptr_t, wchar_t>> m_vecHandles;
    std::vector<intptr_t> m_vecReleased;
    std::vector<std::pair<int32_t, int64_t>> m_vecDismounts;
    bool m_bGuids = true;
    intptr_t m_nNext = 100;
    IVol* m_pPrevious = nullptr;
};

class RecordingTracker : public CUsageTracker {
public:
    RecordingTracker() { m_pPrevious = SetObjGATrackingData(this); }
    ~RecordingTracker() { SetObjGATrackingData(m_pPrevious); }
    std::vector<UsageEvent> m_vecSent;

protected:
    void Deliver(const UsageEvent& event) override { m_vecSent.push_back(event); }

private:
    CUsageTracker* m_pPrevious = nullptr;
};

// What a viewer sees at one notification.
struct Seen {
    int nKind;
    int nStep;
    int nStepCount;
    int nTaskKind;
    int nPercent;
    int nError;
    int bCancelable;
    int bFinished;
    int nAskCode;
    std::wstring strDescription;
    std::wstring strStatus;
};

// A progress object in callback mode whose viewer keeps what it saw and
// answers a yes/no question with m_nAnswer.
class WatchedProgress {
public:
    WatchedProgress()
    {
        m_notify = {reinterpret_cast<uintptr_t>(&WatchedProgress::Callback), &m_progress, this, 0};
        m_progress.EnableCallbackMode();
        m_progress.SetNotifyTarget(&m_notify);
    }
    CProgress& operator*() { return m_progress; }
    CProgress* operator->() { return &m_progress; }
    CProgress* get() { return &m_progress; }

    std::vector<Seen> m_vecSeen;
    int m_nAnswer = PRG_ANSWER_YES;
    int m_nQuestions = 0;

private:
    static void Callback(ProgressNotify* pNotify)
    {
        auto* pSelf = static_cast<WatchedProgress*>(pNotify->Context);
        IProgress* p = pNotify->Progress;
        const wchar_t* pszDesc = p->GetDescription();
        const wchar_t* pszStatus = p->GetStatusText();
        pSelf->m_vecSeen.push_back({pNotify->Kind, p->GetStep(), p->GetStepCount(), p->GetTaskKind(),
                                    p->GetPercent(), p->GetErrorCode(), p->IsCancelable(), p->IsFinished(),
                                    p->GetAskCode(), pszDesc ? pszDesc : L"",
                                    pszStatus ? pszStatus : L""});
        if (p->GetAskCode() == PRG_ASK_YESNO && p->GetAnswer() == 0) {
            ++pSelf->m_nQuestions;
            p->SetAnswer(pSelf->m_nAnswer);
        }
    }

    CProgress m_progress;
    ProgressNotify m_notify{};
};

} // namespace applytest
