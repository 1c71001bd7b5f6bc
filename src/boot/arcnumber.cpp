#include "boot/arcnumber.h"

#include <algorithm>

#include "boot/hostedit.h"
#include "engine/report/logfile.h"
#include "platform/volfiles.h"

namespace {

bool ArcIsContainer(uint8_t nType)
{
    return nType == 0x05 || nType == 0x0F || nType == 0x85;
}

}  // namespace

std::vector<uint32_t> ArcPartitionNumbers(const std::vector<ArcLayoutEntry>& layout)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < layout.size(); ++i)
        if (layout[i].nType != 0 && !ArcIsContainer(layout[i].nType))
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (layout[a].bLogical != layout[b].bLogical)
            return !layout[a].bLogical;
        return layout[a].nSlot < layout[b].nSlot;
    });
    std::vector<uint32_t> numbers(layout.size(), 0);
    for (size_t n = 0; n < order.size(); ++n)
        numbers[order[n]] = static_cast<uint32_t>(n + 1);
    return numbers;
}

std::vector<BootIniChange> ArcRenumbering(const ArcPath& disk, uint32_t nOldSignature,
                                          const std::vector<ArcLayoutEntry>& oldLayout, uint32_t nNewSignature,
                                          const std::vector<ArcLayoutEntry>& newLayout)
{
    const std::vector<uint32_t> oldNumbers = ArcPartitionNumbers(oldLayout);
    const std::vector<uint32_t> newNumbers = ArcPartitionNumbers(newLayout);
    std::vector<BootIniChange> changes;
    for (size_t i = 0; i < oldLayout.size(); ++i) {
        if (oldNumbers[i] == 0)
            continue;
        for (size_t j = 0; j < newLayout.size(); ++j) {
            if (newNumbers[j] == 0 || newLayout[j].nStart != oldLayout[i].nStart)
                continue;
            if (newNumbers[j] == oldNumbers[i] && nNewSignature == nOldSignature)
                continue;
            BootIniChange change;
            change.arc = disk;
            change.nOldSignature = nOldSignature;
            change.nNewSignature = nNewSignature;
            change.nOldNumber = oldNumbers[i];
            change.nNewNumber = newNumbers[j];
            changes.push_back(change);
        }
    }
    return changes;
}

int UpdateBootIniOnVolume(const std::wstring& strVolumeRoot, const std::vector<BootIniChange>& changes)
{
    const std::wstring strPath = PlatJoinPath(strVolumeRoot, L"boot.ini");
    DWORD dwAttr = 0;
    if (changes.empty() || !PlatGetVolFiles()->GetAttributes(strPath, &dwAttr))
        return 1;
    const HostEditResult result = EditSeamFileOnHost(
        strPath, [&](const std::wstring& strHost) { return CBootIni(strHost).UpdateBootIni(changes) == 1; });
    if (result != HostEditResult::Done) {
        GetObjectLog()->Write("%s: Failed to UpdateBootIni.", ZX_LOC);
        return 0;
    }
    return 1;
}
