// Work on several disks at once. A scan waits on its disks, and a disk (or
// several) answers more than one read at a time: items that each read one
// disk are handed to a few threads, each item to one of them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

class CSideBySide {
public:
    CSideBySide() = default;
    ~CSideBySide() { Join(); }
    CSideBySide(const CSideBySide&) = delete;
    CSideBySide& operator=(const CSideBySide&) = delete;

    // Runs fnItem(0) .. fnItem(nItems - 1) on up to nMaxThreads threads and
    // returns at once. False when no thread could start: then nothing runs.
    bool Start(size_t nItems, size_t nMaxThreads, std::function<void(size_t)> fnItem);
    // Returns when every item has run.
    void Join();

private:
    std::function<void(size_t)> m_fnItem;
    size_t m_nItems = 0;
    std::atomic<size_t> m_nNext {0};
    std::vector<std::thread> m_vecThreads;
};
