/*
 * Makes disk images on the spot and reads them through the engine's disk and partition manager
 * objects. Load writes the file, keeps its path and options and hands over to Reload, which sets
 * up a new disk list and opens disk 0 from it; the old disk object is dropped before the old list.
 * The free functions gather a manager's parts into vectors, and WriteMbrLayout lays an MBR and its
 * EBR chain into an existing image.
 */
#include "layouttest.h"

namespace fs = std::filesystem;
using namespace zxtest;

namespace layouttest {

TestDisk::~TestDisk()
{
    m_pDisk.reset();
    m_pList.reset();
}

IDisk* TestDisk::Load(uint32_t nSectorSize, uint64_t nSectors, const std::function<void(const fs::path&)>& build,
                      const std::string& strOptions, bool bBuildLayout)
{
    m_pDisk.reset();
    m_pList.reset();
    m_path = m_dir / "disk.img";
    MakeImage(m_path, nSectorSize, nSectors);
    if (build)
        build(m_path);
    m_strOptions = strOptions;
    // An "&" is put in only when other options precede it: "a=1" becomes "a=1&sector=4096", an
    // empty string just "sector=4096".
    if (nSectorSize == 4096)
        m_strOptions += (m_strOptions.empty() ? "" : "&") + std::string("sector=4096");
    return Reload(bBuildLayout);
}

IDisk* TestDisk::Reload(bool bBuildLayout)
{
    m_pDisk.reset();
    // The old list must go first: its end restores the environment's list.
    m_pList.reset();
    m_pList = std::make_unique<ImageDiskList>(DiskEntry(m_path, m_strOptions));
    m_pDisk.reset(CreateObjectDisk());
    // On failure the disk object stays in m_pDisk, and m_nInit keeps the value of an earlier load.
    if (!m_pDisk->InitDisk(0))
        return nullptr;
    if (bBuildLayout) {
        IPartMgr* pMgr = CreateObjectPartMgr();
        // From here DiskDeleter frees the manager: it gets it back through GetPartMgr, so the raw
        // pointer needs no owner of its own.
        m_pDisk->SetPartMgr(pMgr);
        m_nInit = pMgr->InitPartManager(m_pDisk.get());
    }
    return m_pDisk.get();
}

std::vector<IPart*> Parts(IPartMgr* pMgr)
{
    std::vector<IPart*> vec;
    for (IPart* p = pMgr->GetFirstPart(); p; p = pMgr->GetNextPart())
        vec.push_back(p);
    return vec;
}

std::vector<IPart*> Typed(IPartMgr* pMgr)
{
    std::vector<IPart*> vec;
    for (IPart* p : Parts(pMgr))
        if (p->GetSystemId() != 0)
            vec.push_back(p);
    return vec;
}

std::vector<std::pair<int64_t, int64_t>> Regions(IPartMgr* pMgr)
{
    std::vector<std::pair<int64_t, int64_t>> vec;
    for (IPart* p : Parts(pMgr))
        if (p->GetSystemId() == 0)
            vec.emplace_back(p->GetStartSector(), p->GetTotalSector());
    return vec;
}

void WriteMbrLayout(const fs::path& path, uint32_t nSectorSize, const std::vector<MbrEntry>& vecPrimaries,
                    const std::vector<Logical>& vecLogicals, uint32_t nDiskSignature)
{
    std::vector<MbrEntry> vecMbr = vecPrimaries;
    if (!vecLogicals.empty()) {
        // The first logical fixes the start of the extended partition and the last one its end, so
        // the list must be in disk order. Logicals at 4096 and 8192, each 1000 long with nRelative
        // 2048, give start 2048 and size 8192 + 1000 - 2048 = 7144.
        uint32_t nExtStart = vecLogicals.front().nStart - vecLogicals.front().nRelative;
        const Logical& last = vecLogicals.back();
        vecMbr.push_back({0, 0x0F, nExtStart, last.nStart + last.nCount - nExtStart});
        for (size_t i = 0; i < vecLogicals.size(); ++i) {
            const Logical& l = vecLogicals[i];
            uint32_t nEbr = l.nStart - l.nRelative;
            std::vector<MbrEntry> vecEbr = {{0, l.nType, l.nRelative, l.nCount}};
            if (i + 1 < vecLogicals.size()) {
                const Logical& n = vecLogicals[i + 1];
                uint32_t nNextEbr = n.nStart - n.nRelative;
                // The link counts from the start of the extended partition, while a logical's own
                // entry counts from its EBR. With those numbers the next EBR is at 6144, so the
                // link is 4096 with size 3048.
                vecEbr.push_back({0, 0x05, nNextEbr - nExtStart, n.nRelative + n.nCount});
            }
            WriteSector(path, nSectorSize, nEbr, MakeMbrSector(nSectorSize, vecEbr));
        }
    }
    WriteSector(path, nSectorSize, 0, MakeMbrSector(nSectorSize, vecMbr, true, nDiskSignature));
}

} // namespace layouttest
