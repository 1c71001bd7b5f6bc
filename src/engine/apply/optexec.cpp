#include "engine/apply/optexec.h"

#include <array>
#include <mutex>

namespace {

constexpr int32_t MAX_TYPE = 32;

// The real executors by type. A type whose executor is not in this build
// stays null; Execute reports it as "not available".
ExecutorFn RealExecutor(int32_t nType)
{
    switch (nType) {
    case Opt_CreatePart: return _CreatePart;
    case Opt_Format: return _Format;
    case Opt_SetLabel: return _SetLabel;
    case Opt_ChangeLetter: return _ChangeLetter;
    case Opt_SetHide: return _SetHide;
    case Opt_SetActive: return _SetActive;
    case Opt_ChangePartType: return _ChangePartType;
    case Opt_ChangeSerial: return _ChangeSerial;
    case Opt_DeletePart: return _DeletePart;
    case Opt_Convert: return _Convert;
    case Opt_ClearDisk: return _ClearDisk;
    case Opt_WipeSpace: return _WipeSpace;
    case Opt_WipeDisk: return _WipeDisk;
    case Opt_RebuildMBR: return _RebuildMBR;
    case Opt_InitDisk: return _InitDisk;
    case Opt_BackupPart: return _BackupPart;
    default:
        return nullptr;
    }
}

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
    return RealExecutor(nType);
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
