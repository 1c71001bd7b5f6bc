// The lock pass before a run: which records are locked, which are listed as
// not lockable, whole disks taken by one record, the WinPE system-letter
// skip, the BitLocker stop and a cancel between two locks.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "engine/apply/lockpass.h"
#include "engine/ops/optimpl.h"

namespace {

struct PassRec {
    int32_t nType;
    int32_t nDisk;
    int64_t nStart;
    wchar_t chLetter;
};

// A queue of bare records whose locks fail at chosen positions; every lock
// and unlock is recorded.
class PassOperation : public COperation {
public:
    explicit PassOperation(std::vector<PassRec> vec) : m_vecSpec(std::move(vec))
    {
        for (const PassRec& r : m_vecSpec) {
            OperationRecord rec;
            rec.Type = r.nType;
            rec.DiskIndex = r.nDisk;
            rec.StartSector = r.nStart;
            m_vecRecs.push_back(rec);
        }
    }
    int GetCount() override { return static_cast<int>(m_vecRecs.size()); }
    OperationRecord* GetRecord(int32_t i) override
    {
        return i >= 0 && i < GetCount() ? &m_vecRecs[static_cast<size_t>(i)] : nullptr;
    }
    wchar_t GetRecordLetter(int32_t i) override { return m_vecSpec[static_cast<size_t>(i)].chLetter; }
    int LockTask(int32_t i) override
    {
        m_vecLocked.push_back(i);
        if (m_pfnOnLock)
            m_pfnOnLock(i);
        return m_setFailing.count(i) ? 0 : 1;
    }
    int UnlockAllTasks() override
    {
        ++m_nUnlockAll;
        return 1;
    }

    std::vector<PassRec> m_vecSpec;
    std::vector<OperationRecord> m_vecRecs;
    std::set<int32_t> m_setFailing;
    std::vector<int32_t> m_vecLocked;
    int m_nUnlockAll = 0;
    std::function<void(int32_t)> m_pfnOnLock;
};

class SinkLog : public ILockPassSink {
public:
    void OnRecord(int32_t nIndex, int32_t nCount, bool bWholeDisk, int32_t nDisk, wchar_t chLetter) override
    {
        m_vecSeen.push_back(nIndex);
        m_nCount = nCount;
        m_vecWhole.push_back(bWholeDisk ? nDisk : -1);
        m_strLetters += chLetter;
    }
    std::vector<int32_t> m_vecSeen;
    std::vector<int32_t> m_vecWhole;
    std::wstring m_strLetters;
    int32_t m_nCount = 0;
};

struct PassCase {
    const char* pszName;
    std::vector<PassRec> vecRecs;
    std::set<int32_t> setFailing;
    LockPassEnv env;
    std::vector<int32_t> vecLocked;  // positions LockTask was called with
    std::vector<int32_t> vecFailed;
};

TEST(LockPass, LocksAndListsByTable)
{
    const LockPassEnv kWin{};
    const LockPassEnv kPe{true, L'C'};
    const PassCase cases[] = {
        {"empty queue", {}, {}, kWin, {}, {}},
        {"types that need no lock never listed",
         {{Opt_CreatePart, 0, 0, L'*'}, {Opt_WipeSpace, 0, 0, L'*'}, {Opt_ChangePartType, 0, 2048, L'E'},
          {Opt_ChangeSerial, 0, 2048, L'E'}, {Opt_RebuildMBR, 0, 0, L'*'}},
         {0, 1, 2, 3, 4}, kWin, {}, {}},
        {"failed partition records listed in order",
         {{Opt_Format, 0, 2048, L'E'}, {Opt_SetLabel, 0, 4096, L'F'}, {Opt_DeletePart, 1, 2048, L'G'}},
         {0, 2}, kWin, {0, 1, 2}, {0, 2}},
        {"two clear-disk records: only the first locks; later records on the disk are covered",
         {{Opt_Format, 0, 2048, L'E'}, {Opt_ClearDisk, 0, 0, L'*'}, {Opt_ClearDisk, 0, 0, L'*'},
          {Opt_SetLabel, 0, 2048, L'E'}, {Opt_SetLabel, 1, 2048, L'G'}},
         {0, 1, 2, 3, 4}, kWin, {0, 1, 4}, {0, 1, 4}},
        {"a wipe of one partition is a partition record",
         {{Opt_WipeDisk, 0, 2048, L'E'}, {Opt_SetLabel, 0, 4096, L'F'}}, {}, kWin, {0, 1}, {}},
        {"a whole-disk wipe and a disk copy take their disks",
         {{Opt_WipeDisk, 0, 0, L'*'}, {Opt_SetLabel, 0, 4096, L'F'}, {Opt_DiskCopy, 1, 0, L'*'},
          {Opt_Format, 1, 2048, L'G'}},
         {}, kWin, {0, 2}, {}},
        {"initialise and MBR/GPT conversion lock and take the disk",
         {{Opt_InitDisk, 0, 0, L'*'}, {Opt_Format, 0, 2048, L'E'}, {Opt_ConvertMbrGpt, 1, 0, L'*'},
          {Opt_SetLabel, 1, 2048, L'G'}},
         {0, 2}, kWin, {0, 2}, {0, 2}},
        {"WinPE: a resize of the system letter is skipped",
         {{Opt_Movsize, 0, 2048, L'C'}, {Opt_Movsize, 0, 9000, L'D'}, {Opt_Format, 0, 2048, L'C'}},
         {0, 1, 2}, kPe, {1, 2}, {1, 2}},
        {"outside WinPE the same resize is locked",
         {{Opt_Movsize, 0, 2048, L'C'}}, {0}, LockPassEnv{false, L'C'}, {0}, {0}},
        {"a BitLocker record ends the pass",
         {{Opt_SetLabel, 0, 2048, L'E'}, {Opt_TurnOffBitlocker, 0, 4096, L'F'}, {Opt_Format, 0, 2048, L'E'}},
         {0, 1, 2}, kWin, {0, 1}, {0, 1}},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        PassOperation op(c.vecRecs);
        op.m_setFailing = c.setFailing;
        std::vector<int32_t> vecFailed{99};
        SinkLog sink;
        EXPECT_TRUE(RunLockPass(&op, c.env, vecFailed, &sink, nullptr));
        EXPECT_EQ(op.m_vecLocked, c.vecLocked);
        EXPECT_EQ(vecFailed, c.vecFailed);
        EXPECT_EQ(op.m_nUnlockAll, 0);
    }
}

TEST(LockPass, ReportsEachRecordAsDiskOrLetter)
{
    PassOperation op({{Opt_SetLabel, 0, 2048, L'E'}, {Opt_ClearDisk, 2, 0, L'*'}, {Opt_Format, 1, 2048, 0}});
    std::vector<int32_t> vecFailed;
    SinkLog sink;
    RunLockPass(&op, LockPassEnv{}, vecFailed, &sink, nullptr);
    EXPECT_EQ(sink.m_vecSeen, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(sink.m_nCount, 3);
    EXPECT_EQ(sink.m_vecWhole, (std::vector<int32_t>{-1, 2, -1}));
    EXPECT_EQ(sink.m_strLetters, L"E**");
}

TEST(LockPass, BitlockerRecordGivesBackItsHandle)
{
    PassOperation op({{Opt_TurnOffBitlocker, 0, 2048, L'E'}});
    op.m_vecRecs[0].LockId = -1;
    std::vector<int32_t> vecFailed;
    RunLockPass(&op, LockPassEnv{}, vecFailed, nullptr, nullptr);
    EXPECT_EQ(op.m_vecRecs[0].LockId, -1);
}

TEST(LockPass, CancelBetweenLocksListsEveryPositionAfterTheFailures)
{
    struct Case {
        int32_t nCancelAfter;  // the lock after which Cancel is pressed; -1 before the pass
        std::vector<int32_t> vecLocked;
        std::vector<int32_t> vecFailed;
    };
    const Case cases[] = {
        {-1, {}, {0, 1, 2, 3}},
        {0, {0}, {0, 0, 1, 2, 3}},
        {1, {0, 1}, {0, 0, 1, 2, 3}},
        {3, {0, 1, 2, 3}, {0, 2, 0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCancelAfter);
        PassOperation op({{Opt_Format, 0, 2048, L'E'}, {Opt_SetLabel, 0, 4096, L'F'}, {Opt_Format, 1, 2048, L'G'},
                          {Opt_SetLabel, 1, 4096, L'H'}});
        op.m_setFailing = {0, 2};
        LockPassCancel cancel{c.nCancelAfter < 0};
        op.m_pfnOnLock = [&](int32_t i) {
            if (i == c.nCancelAfter)
                cancel = true;
        };
        std::vector<int32_t> vecFailed;
        EXPECT_FALSE(RunLockPass(&op, LockPassEnv{}, vecFailed, nullptr, &cancel));
        EXPECT_EQ(op.m_vecLocked, c.vecLocked);
        EXPECT_EQ(vecFailed, c.vecFailed);
        EXPECT_EQ(op.m_nUnlockAll, 1);
    }
}

} // namespace
