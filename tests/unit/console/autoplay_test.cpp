// AutoPlay around a run through a stand-in of the registry value: off while
// the run goes, and afterwards exactly what the user had, an absent value
// included.
#include <gtest/gtest.h>

#include "console/autoplay.h"
#include "console/errcodetext.h"
#include "diskimage.h"

namespace {

class MemAutoPlayStore : public IAutoPlayStore {
public:
    bool Read(bool* pbPresent, uint32_t* pnValue) override
    {
        *pbPresent = m_bPresent;
        *pnValue = m_nValue;
        return m_bReachable;
    }
    bool Write(uint32_t nValue) override
    {
        if (!m_bReachable || m_bWriteFails)
            return false;
        m_bPresent = true;
        m_nValue = nValue;
        return true;
    }
    bool Remove() override
    {
        m_bPresent = false;
        return m_bReachable;
    }
    bool m_bPresent = false;
    uint32_t m_nValue = 0;
    bool m_bReachable = true;
    bool m_bWriteFails = false;
};

class AutoPlayStandIn : public testing::Test {
protected:
    void SetUp() override { m_pPrevious = SetAutoPlayStore(&m_store); }
    void TearDown() override { SetAutoPlayStore(m_pPrevious); }
    MemAutoPlayStore m_store;
    IAutoPlayStore* m_pPrevious = nullptr;
    zxtest::LogCapture m_log;
};

TEST_F(AutoPlayStandIn, OffDuringTheRunAndTheUsersValueAfter)
{
    struct Case {
        bool bPresent;
        uint32_t nValue;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 0}, Case{true, 1}, Case{true, 7}}) {
        SCOPED_TRACE(c.nValue);
        m_store.m_bPresent = c.bPresent;
        m_store.m_nValue = c.nValue;
        EXPECT_EQ(SetAutoPlayHandle(0), 1);
        EXPECT_TRUE(m_store.m_bPresent);
        EXPECT_EQ(m_store.m_nValue, 1u);
        // A second switch-off in the same run keeps the user's value.
        EXPECT_EQ(SetAutoPlayHandle(0), 1);
        EXPECT_EQ(SetAutoPlayHandle(1), 1);
        EXPECT_EQ(m_store.m_bPresent, c.bPresent);
        if (c.bPresent) {
            EXPECT_EQ(m_store.m_nValue, c.nValue);
        }
    }
}

TEST_F(AutoPlayStandIn, UnreachableOrUnwritableValueFailsWithALogLine)
{
    m_store.m_bReachable = false;
    EXPECT_EQ(SetAutoPlayHandle(0), 0);
    m_store.m_bReachable = true;
    m_store.m_bWriteFails = true;
    EXPECT_EQ(SetAutoPlayHandle(0), 0);
    EXPECT_FALSE(m_store.m_bPresent);
    EXPECT_EQ(m_log.Count("SetAutoPlayHandle"), 2u);
}

} // namespace
