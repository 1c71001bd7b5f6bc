// The NTFS parsers on one input; shared by the fuzz target (built alone,
// with clang) and the replay test, so it needs nothing of the test support.
#include "fuzzseeds.h"

#include "ntfs/attrlist.h"
#include "ntfs/datarun.h"
#include "ntfs/mftfile.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsgetrootdir.h"

namespace ntfstest {

void FuzzOne(const uint8_t* pData, size_t nLen)
{
    std::vector<DataRunEntry> runs;
    DataRun::DecodeBytes(pData, nLen, runs);
    std::vector<AttrListEntry> entries;
    AttrList::ParseEntries(pData, nLen, entries);
    std::vector<CNtfsRootDir::IndexName> names;
    CNtfsRootDir::ParseIndexEntries(pData, pData + nLen, names);
    for (int32_t nSize : {1024, 4096}) {
        if (nLen < static_cast<size_t>(nSize))
            continue;
        MftFile f;
        f.SetBaseOnly();
        if (f.Attach(pData, nSize, 0, false)) {
            for (uint8_t* a = f.FirstAttribute(); a; a = f.NextAttribute()) {
                DataRun dr;
                dr.Init(a);
            }
            AttrList al(0, 0, 1, INVALID_HANDLE_VALUE);
            if (al.Init(pData, nSize) && al.HasAttrList() && al.IsResident())
                al.GetCount();
        }
    }
    if (nLen >= 512) {
        CNtfsDBR dbr;
        NtfsDbrInfo info;
        if (dbr.IsValid(pData))
            dbr.Parse(pData, &info);
    }
}

} // namespace ntfstest
