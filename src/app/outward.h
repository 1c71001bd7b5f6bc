// The jobs the main window starts once it is shown and that look outside the
// program: the download of the update information and the two watchers of
// Windows' BitLocker programs. They talk to the window by posted messages
// only, and stop (the watchers end, the download posts nothing more) before
// the window goes.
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
    // One watcher per test of "the program runs"; each posts the rescan
    // message after the program it watches has ended.
    void StartWatcher(std::function<bool()> pfnRunning);
    // Ends the watchers (waits for them) and closes the download's road.
    void Stop();

private:
    bool WaitOrStop(unsigned nMs);

    HWND m_hFrame;
    int* m_pbApplying;
    std::unique_ptr<CUpdateCheck> m_pUpdate;
    std::vector<std::thread> m_watchers;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bStop = false;
};
#endif
