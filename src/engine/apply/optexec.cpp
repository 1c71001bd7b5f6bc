#include "engine/apply/optexec.h"

#include <array>
#include <mutex>

#include "engine/ops/opttype.h"

namespace {

constexpr int32_t MAX_TYPE = 32;

std::mutex g_lock;
std::array<ExecutorFn, MAX_TYPE> g_arrOverride{};

}  // namespace

ExecutorFn GetExecutor(int32_t nType)
{
    if (nType < 0 || nType >= MAX_TYPE)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_arrOverride[static_cast<size_t>(nType)])
            return g_arrOverride[static_cast<size_t>(nType)];
    }
    // A type whose executor is not in this build has none in its row;
    // Execute reports it as "not available".
    const OptTypeRow* pRow = FindOptType(nType);
    return pRow ? pRow->pfnExecutor : nullptr;
}

void SetExecutorForTest(int32_t nType, ExecutorFn fn)
{
    if (nType < 0 || nType >= MAX_TYPE)
        return;
    std::lock_guard<std::mutex> guard(g_lock);
    g_arrOverride[static_cast<size_t>(nType)] = fn;
}

void ResetExecutors()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_arrOverride.fill(nullptr);
}
