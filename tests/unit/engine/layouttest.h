// A disk read into the engine from an image made on the spot, for the tests
// of the table readers, the partition manager and the summaries.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "testenv.h"

namespace layouttest {

struct DiskDeleter {
    void operator()(IDisk* p) const
    {
        delete p->GetPartMgr();
        p->SetPartMgr(nullptr);
        delete p;
    }
};
using DiskPtr = std::unique_ptr<IDisk, DiskDeleter>;

// One image disk (disk 0) in a private folder; Load builds the image, reads
// it into a disk object and, unless told not to, builds its partition manager.
class TestDisk {
public:
    TestDisk() = default;
    ~TestDisk();
    TestDisk(const TestDisk&) = delete;
    TestDisk& operator=(const TestDisk&) = delete;

    IDisk* Load(uint32_t nSectorSize, uint64_t nSectors, const std::function<void(const std::filesystem::path&)>& build,
                const std::string& strOptions = std::string(), bool bBuildLayout = true);
    // Reads the same image again into a new disk object.
    IDisk* Reload(bool bBuildLayout = true);
    IDisk* Disk() { return m_pDisk.get(); }
    IPartMgr* Mgr() { return m_pDisk ? m_pDisk->GetPartMgr() : nullptr; }
    const std::filesystem::path& Path() const { return m_path; }
    int InitResult() const { return m_nInit; }

private:
    zxtest::TempDir m_dir;
    std::filesystem::path m_path;
    std::string m_strOptions;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    DiskPtr m_pDisk;
    int m_nInit = 0;
};

// The parts of a manager in list order (GetFirstPart / GetNextPart).
std::vector<IPart*> Parts(IPartMgr* pMgr);
// Only the parts with a table entry (type byte nonzero).
std::vector<IPart*> Typed(IPartMgr* pMgr);
// (start, size) of every unallocated region.
std::vector<std::pair<int64_t, int64_t>> Regions(IPartMgr* pMgr);

// An MBR image: primaries in the MBR and logicals chained through EBRs, each
// logical's EBR nRelative sectors before it.
struct Logical {
    uint8_t nType;
    uint32_t nStart;
    uint32_t nCount;
    uint32_t nRelative;
};
void WriteMbrLayout(const std::filesystem::path& path, uint32_t nSectorSize,
                    const std::vector<zxtest::MbrEntry>& vecPrimaries, const std::vector<Logical>& vecLogicals,
                    uint32_t nDiskSignature = 0x11223344);

// A request for one new partition as the layout writers take it.
inline NewPartParam Param(int64_t nStart, int64_t nSize, int32_t nFs, int bPrimary, int bActive = 0,
                          uint8_t nType = 0)
{
    NewPartParam p;
    std::memset(&p, 0, sizeof(p));
    p.nStartSector = nStart;
    p.nSectors = nSize;
    p.nFileSystem = nFs;
    p.bPrimary = bPrimary;
    p.bActive = bActive;
    p.nSystemId = nType;
    return p;
}

} // namespace layouttest
