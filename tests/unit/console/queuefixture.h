// What the console's tests of queued commands stand on: image disks read
// into a manager, an operation object bound to it, the language whose texts
// name their keys, the log caught, and a clock that moves only when told.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "contest.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "platform/clock.h"
#include "testenv.h"

template <typename TOperation>
class QueueFixture : public testing::Test {
protected:
    // Reads the disks of the image list (DiskEntry texts joined by ';') and
    // binds the operation object to them.
    void ReadDisks(const std::wstring& strDiskList)
    {
        m_pList = std::make_unique<zxtest::ImageDiskList>(strDiskList);
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        ASSERT_EQ(m_op.Init(m_pMgr.get()), 1);
        m_pPrevClock = PlatSetClock(&m_clock);
    }
    void TearDown() override
    {
        PlatSetClock(m_pPrevClock);
        m_pMgr.reset();
        m_pList.reset();
    }

    zxtest::TempDir m_dir;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    ManagerPtr m_pMgr;
    TOperation m_op;
    KeyLang m_lang;
    zxtest::LogCapture m_log;
    CManualClock m_clock;
    IPlatClock* m_pPrevClock = nullptr;
};
