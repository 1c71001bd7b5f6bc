// Image disks read into a manager and a queue of bare records over its
// snapshots, for the tests of the apply chain's decisions. A record's layout
// is a clone of the one before, changed by the test as the operation would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/ops/optimpl.h"
#include "testenv.h"

namespace applyq {

// A queue of records the test builds; letters come from the record's layout.
class BareQueue : public COperation {
public:
    int GetCount() override { return static_cast<int>(m_vecRecs.size()); }
    OperationRecord* GetRecord(int32_t i) override
    {
        return i >= 0 && i < GetCount() ? &m_vecRecs[static_cast<size_t>(i)] : nullptr;
    }
    wchar_t GetRecordLetter(int32_t i) override
    {
        const OperationRecord& r = m_vecRecs[static_cast<size_t>(i)];
        IPart* p = FindPart(r.Snapshot, r.DiskIndex, r.StartSector);
        return p ? p->GetDirveLetter() : 0;
    }
    int GetLockBlockedFlag() override { return m_bLockBlocked; }
    int WriteBootTimeConfig(int32_t nMode) override
    {
        m_vecHandOffModes.push_back(nMode);
        return m_nHandOffResult;
    }
    void DumpUserOperations() override { ++m_nDumps; }
    int GetDisplayKind(const OperationRecord* pRec) override { return 100 + pRec->Type; }

    std::vector<OperationRecord> m_vecRecs;
    int m_bLockBlocked = 0;
    int m_nHandOffResult = 0;
    std::vector<int32_t> m_vecHandOffModes;
    int m_nDumps = 0;
};

class ApplyQueueFixture : public testing::Test {
protected:
    // Adds a disk image; options as the image list takes them.
    std::filesystem::path AddMbrDisk(uint64_t nSectors, const std::vector<zxtest::MbrEntry>& vecParts,
                                     uint32_t nSignature, const std::string& strOptions = std::string(),
                                     uint32_t nSectorSize = 512)
    {
        auto path = m_dir.Path() / ("d" + std::to_string(m_vecEntries.size()) + ".img");
        zxtest::MakeImage(path, nSectorSize, nSectors);
        zxtest::WriteSector(path, nSectorSize, 0, zxtest::MakeMbrSector(nSectorSize, vecParts, true, nSignature));
        m_vecEntries.push_back(zxtest::DiskEntry(path, strOptions));
        return path;
    }
    void AddGptDisk(uint64_t nSectors, const std::string& strGuid)
    {
        auto path = m_dir.Path() / ("d" + std::to_string(m_vecEntries.size()) + ".img");
        zxtest::MakeImage(path, 512, nSectors);
        zxtest::WriteGpt(path, 512, nSectors, {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 2048, 4095, "a"}}, strGuid);
        m_vecEntries.push_back(zxtest::DiskEntry(path));
    }
    void Load()
    {
        std::wstring strList;
        for (const auto& e : m_vecEntries)
            strList += (strList.empty() ? L"" : L";") + e;
        m_pList = std::make_unique<zxtest::ImageDiskList>(strList);
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        m_op.Init(m_pMgr.get());
    }
    // A record of the type on (disk, start) whose layout is a fresh clone of
    // the last one; the test changes the clone through the returned record.
    OperationRecord& Queue(int32_t nType, int32_t nDisk, int64_t nStart, int32_t nValue = 0)
    {
        IDiskMgr* pClone = m_pMgr->GetLast()->Clone();
        m_pMgr->Add(pClone);
        OperationRecord rec;
        rec.Type = nType;
        rec.Snapshot = pClone;
        rec.DiskIndex = nDisk;
        rec.StartSector = nStart;
        rec.NewStartSector = nStart;
        rec.Value = nValue;
        m_op.m_vecRecs.push_back(rec);
        return m_op.m_vecRecs.back();
    }
    IPart* PartIn(const OperationRecord& rec, int64_t nStart) { return FindPart(rec.Snapshot, rec.DiskIndex, nStart); }
    // Changes a partition in every snapshot.
    template <typename F>
    void EveryLayout(int32_t nDisk, int64_t nStart, F f)
    {
        for (IDiskMgr* p = m_pMgr->GetFirst(); p; p = m_pMgr->GetNext())
            if (IPart* pPart = FindPart(p, nDisk, nStart))
                f(pPart);
    }
    void TearDown() override
    {
        m_op.m_vecRecs.clear();
        m_pMgr.reset();
        m_pList.reset();
    }

    zxtest::TempDir m_dir;
    zxtest::LogCapture m_log;
    std::vector<std::wstring> m_vecEntries;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    BareQueue m_op;
    ManagerPtr m_pMgr;
};

} // namespace applyq
