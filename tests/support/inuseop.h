// An operation object whose volumes stay in use, as those of the running
// Windows do: every lock fails, and the tries are counted.
#pragma once

#include "engine/ops/optimpl.h"

namespace zxtest {

class InUseOperation : public COperation {
public:
    int LockTask(int32_t) override
    {
        ++m_nLockCalls;
        return 0;
    }
    int m_nLockCalls = 0;
};

}  // namespace zxtest
