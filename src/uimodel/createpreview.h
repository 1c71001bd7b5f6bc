// What the create dialog shows of the new partition and what it sends for
// it. The dialog holds the extent the user set (the candidate); the request
// for it goes to the operation object's own fitting (FitCreateRequest), and
// the dialog shows the fitted extent with the free space it leaves in its
// region, so the numbers shown are the numbers queued. On a GPT disk the
// request carries one sector more than the candidate: the operation object
// takes a GPT request's last sector away, and the shown size is what stays.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ops/operation.h"
#include "uimodel/sizefields.h"

namespace uim {

struct CreatePreview {
    bool bFits = false;
    CreatePartRequest req{};   // disk, start, sectors, kind, file system and alignment to send
    SizeExtent ext;            // the extent the new partition will have
    int64_t nFreeBefore = 0;   // sectors of its free region before its table entry
    int64_t nFreeAfter = 0;    // and after it
    std::wstring strRefusal;   // why the operation object would refuse it
};

// pLastParts: the partition list of the disk in the manager's last layout
// (the new partition not in it). nAlign: the alignment unit in sectors, 0
// for none. The file-system code is sent as the dialog sends it (a small
// FAT16 as FAT12).
CreatePreview PreviewCreate(IPartMgr* pLastParts, const SizeExtent& candidate, int32_t nAlign);

} // namespace uim
