// The jobs the main window starts once it is shown and that look outside the
// program: the download of the update information. It talks to the window by
// posted messages only, and posts nothing more once stopped, before the
// window goes. (The watchers of Windows' BitLocker programs belong to the
// window's rescan.)
#pragma once

#ifdef _WIN32
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win.h"

class CUpdateCheck;

class COutwardJobs {
public:
    // pbApplying: the window's busy flag, read without a lock.
    COutwardJobs(HWND hFrame, int* pbApplying);
    ~COutwardJobs();
    COutwardJobs(const COutwardJobs&) = delete;
    COutwardJobs& operator=(const COutwardJobs&) = delete;

    // Downloads the update information; the window hears of it through
    // kMsgDownloadProgress.
    void StartUpdateCheck();
    // Closes the download's road.
    void Stop();

private:
    HWND m_hFrame;
    int* m_pbApplying;
    std::unique_ptr<CUpdateCheck> m_pUpdate;
};
#endif
