// The FAT32 copy with resize: writes into another partition, on the same
// disk or another one, the volume that resizing the source in place would
// give. Runs the resize would leave in place are copied to the same offset
// from the partition start, relocated runs to their new places; directory
// entries, the FAT copies and the reserved area are written at the
// destination only. The source is only ever read, and the copy can be
// cancelled until its last stage; the destination holds a volume only once
// its boot sector, the last thing written, is there.
#pragma once

#include "fat/fatresize.h"

class FatCopyResizeEngine : public FatResizeEngine {
public:
    FatCopyResizeEngine();
    int CopyResize(const FatResizeParam& param, IProgress* pProgress);
    int RelocateAndRewrite();
    int CopyNoNeedMoveClus();

protected:
    bool CancelToEnd() const override { return true; }
    bool PollCancelWhileMoving() override;

    uint32_t m_nLastPoll = 0;
};
