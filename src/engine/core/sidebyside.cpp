#include "engine/core/sidebyside.h"

#include <algorithm>
#include <system_error>

bool CSideBySide::Start(size_t nItems, size_t nMaxThreads, std::function<void(size_t)> fnItem)
{
    Join();
    m_fnItem = std::move(fnItem);
    m_nItems = nItems;
    m_nNext = 0;
    const size_t nThreads = std::min(nItems, std::max<size_t>(nMaxThreads, 1));
    m_vecThreads.reserve(nThreads);
    for (size_t n = 0; n < nThreads; ++n) {
        try {
            m_vecThreads.emplace_back([this] {
                for (size_t i; (i = m_nNext.fetch_add(1)) < m_nItems;)
                    m_fnItem(i);
            });
        } catch (const std::system_error&) {
            // The threads started take every item between them.
            break;
        }
    }
    return !m_vecThreads.empty();
}

void CSideBySide::Join()
{
    for (std::thread& t : m_vecThreads)
        t.join();
    m_vecThreads.clear();
}
