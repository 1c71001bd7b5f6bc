// Image disks with options (sector size, removable, bus), read into a
// manager with an operation object bound to it, a progress object that can
// cancel after a number of checks, and helpers to read sectors back: the
// ground the executor tests stand on.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "opttest.h"
#include "platform/clock.h"
#include "platform/image/imagedisks.h"
#include "engine/report/progress.h"

namespace sectortest {

// A progress object that counts what the executors tell it and can cancel
// after a given number of abort checks.
class TestProgress : public CProgress {
public:
    int IsAborted() override
    {
        ++m_nChecks;
        if (m_fnOnCheck)
            m_fnOnCheck(m_nChecks);
        if (m_nAbortAfter >= 0 && m_nChecks > m_nAbortAfter)
            return 1;
        return CProgress::IsAborted();
    }
    void SetStatusText(const wchar_t* pszText) override
    {
        ++m_nStatusTexts;
        m_strLastStatus = pszText ? pszText : L"";
        CProgress::SetStatusText(pszText);
    }
    int m_nAbortAfter = -1;
    int m_nChecks = 0;
    int m_nStatusTexts = 0;
    std::wstring m_strLastStatus;
    std::function<void(int)> m_fnOnCheck;
};

class ExecFixture : public testing::Test {
protected:
    ExecFixture() : m_lang(opttest::DefaultTexts()), m_clockScope(&m_clock) {}
    ~ExecFixture() override
    {
        m_pMgr.reset();
        m_pList.reset();
    }

    // A sparse image of nSectors sectors of nBps bytes; returns its disk number.
    int32_t NewImage(uint32_t nBps, uint64_t nSectors, const std::string& strOptions = std::string())
    {
        std::filesystem::path path = m_dir.Path() / ("d" + std::to_string(m_vecDisks.size()) + ".img");
        zxtest::MakeImage(path, nBps, nSectors);
        std::string strOpt = strOptions;
        if (nBps != 512)
            strOpt = "sector=" + std::to_string(nBps) + (strOpt.empty() ? "" : "&" + strOpt);
        m_vecDisks.push_back({path, strOpt, nBps});
        return static_cast<int32_t>(m_vecDisks.size() - 1);
    }
    const std::filesystem::path& PathOf(int32_t nDisk) const { return m_vecDisks[static_cast<size_t>(nDisk)].path; }
    uint32_t BpsOf(int32_t nDisk) const { return m_vecDisks[static_cast<size_t>(nDisk)].nBps; }

    // Sets the disk list only (no manager): enough for raw-disk services.
    void Attach()
    {
        std::wstring strList;
        for (const auto& d : m_vecDisks) {
            if (!strList.empty())
                strList += L";";
            strList += zxtest::DiskEntry(d.path, d.strOptions);
        }
        m_pMgr.reset();
        m_pList.reset();
        m_pList = std::make_unique<zxtest::ImageDiskList>(strList);
    }
    // Reads every image into a manager and binds the operation object.
    void Load()
    {
        Attach();
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        ASSERT_EQ(m_op.Init(m_pMgr.get()), 1);
        m_log.Clear();
    }
    IDiskMgr* Last() { return m_pMgr->GetLast(); }
    IDisk* DiskOf(IDiskMgr* pSnapshot, int32_t nDisk)
    {
        IPartMgr* pPm = FindPartMgr(pSnapshot, nDisk);
        return pPm ? pPm->GetDisk() : nullptr;
    }

    std::vector<uint8_t> ReadSectors(int32_t nDisk, int64_t nSector, int64_t nCount)
    {
        uint32_t nBps = BpsOf(nDisk);
        return zxtest::ReadAt(PathOf(nDisk), static_cast<uint64_t>(nSector) * nBps,
                              static_cast<size_t>(nCount * nBps));
    }
    void WriteSectors(int32_t nDisk, int64_t nSector, const std::vector<uint8_t>& data)
    {
        zxtest::WriteAt(PathOf(nDisk), static_cast<uint64_t>(nSector) * BpsOf(nDisk), data.data(), data.size());
    }
    // Bytes that depend on the position, so that a shifted copy shows.
    static std::vector<uint8_t> Numbered(size_t nBytes, uint32_t nSeed)
    {
        std::vector<uint8_t> v(nBytes);
        uint32_t x = nSeed * 2654435761u + 1;
        for (size_t i = 0; i < nBytes; ++i) {
            x = x * 1103515245u + 12345u;
            v[i] = static_cast<uint8_t>(x >> 16);
        }
        return v;
    }

    // Runs an executor as Execute would: a fresh progress state, then the call.
    int Run(int (*pfn)(COperation&, OperationRecord&, IProgress&), OperationRecord& rec)
    {
        m_progress.SetErrorCode(0);
        return pfn(m_op, rec, m_progress);
    }

    struct DiskFile {
        std::filesystem::path path;
        std::string strOptions;
        uint32_t nBps;
    };

    zxtest::LogCapture m_log;
    opttest::TestLang m_lang;
    CManualClock m_clock;
    CScopedClock m_clockScope;
    zxtest::TempDir m_dir;
    std::vector<DiskFile> m_vecDisks;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    COperation m_op;
    ManagerPtr m_pMgr;
    TestProgress m_progress;
};

}  // namespace sectortest
