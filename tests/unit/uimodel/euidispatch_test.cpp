#include <gtest/gtest.h>

#include "uimodel/euidispatch.h"

using namespace uim;

TEST(EuiDispatch, ResultRuleTable)
{
    struct Case {
        bool bMapped;
        int64_t llResult;
        bool bHasPrevious;
        bool bAlive;
        EuiDecision expected;
    };
    const Case cases[] = {
        // A subclassed window: 0 hands the message on, non-zero finishes it, -2 ends in the default procedure.
        {true, 0, true, true, {EuiRoute::PreviousProc, 0}},
        {true, -1, true, true, {EuiRoute::Return, -1}},
        {true, 1, true, true, {EuiRoute::Return, 1}},
        {true, 2, true, true, {EuiRoute::Return, 2}},
        {true, -2, true, true, {EuiRoute::DefaultProc, 0}},
        {false, 0, true, true, {EuiRoute::PreviousProc, 0}},
        // The object went away inside its operation: nothing is forwarded.
        {true, 0, true, false, {EuiRoute::Return, 0}},
        {false, 0, true, false, {EuiRoute::Return, 0}},
        {true, 7, true, false, {EuiRoute::Return, 7}},
        // An overlay window has no previous procedure.
        {true, 0, false, true, {EuiRoute::Return, 0}},
        {true, -1, false, true, {EuiRoute::Return, -1}},
        {true, -2, false, true, {EuiRoute::DefaultProc, 0}},
        {false, 0, false, true, {EuiRoute::DefaultProc, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideEuiRoute(c.bMapped, c.llResult, c.bHasPrevious, c.bAlive), c.expected)
            << "mapped " << c.bMapped << " result " << c.llResult << " previous " << c.bHasPrevious
            << " alive " << c.bAlive;
    }
}

TEST(EuiDispatch, MessagesReachTheirOperations)
{
    struct Case {
        uint32_t nMsg;
        EuiOp eOp;
    };
    const Case cases[] = {
        {0x85, EuiOp::NcPaint},         {0x84, EuiOp::NcHitTest},      {0x83, EuiOp::NcCalcSize},
        {0x86, EuiOp::NcActivate},      {0xA0, EuiOp::NcMouseMove},    {0x2A2, EuiOp::NcMouseLeave},
        {0x2A0, EuiOp::NcMouseHover},   {0xA1, EuiOp::NcLButtonDown},  {0xA2, EuiOp::NcLButtonUp},
        {0xA4, EuiOp::NcRButtonDown},   {0xA3, EuiOp::NcLButtonDblClk}, {0x0F, EuiOp::Paint},
        {0x05, EuiOp::Size},            {0x06, EuiOp::Activate},       {0x112, EuiOp::SysCommand},
        {0x111, EuiOp::Command},        {0x114, EuiOp::HScroll},       {0x115, EuiOp::VScroll},
        {0x200, EuiOp::MouseMove},      {0x20A, EuiOp::MouseWheel},    {0x2A3, EuiOp::MouseLeave},
        {0x202, EuiOp::LButtonUp},      {0x201, EuiOp::LButtonDown},   {0x203, EuiOp::LButtonDblClk},
        {0x205, EuiOp::RButtonUp},      {0x204, EuiOp::RButtonDown},   {0x14, EuiOp::EraseBkgnd},
        {0x20, EuiOp::SetCursor},       {0xF1, EuiOp::SetCheck},       {0x0A, EuiOp::Enable},
        {0x18, EuiOp::ShowWindow},      {0x08, EuiOp::KillFocus},      {0x2B, EuiOp::DrawItem},
        {0x14E, EuiOp::SetCurSel},      {0x14D, EuiOp::SelectString},  {0x0C, EuiOp::SetText},
        {0x116, EuiOp::InitMenu},       {0x46, EuiOp::WindowPosChanging}, {0x136, EuiOp::CtlColorDlg},
        {0x138, EuiOp::CtlColorStatic}, {0x10, EuiOp::Close},          {0x02, EuiOp::Destroy},
        {0x4E, EuiOp::Notify},          {0x233, EuiOp::DropFiles},     {0x1401, EuiOp::SkinInit},
        // Not in the table: they pass straight on.
        {0x07, EuiOp::None},            {0x100, EuiOp::None},          {0x47, EuiOp::None},
        {0x137, EuiOp::None},           {0x01, EuiOp::None},           {0x1400, EuiOp::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EuiOpForMessage(c.nMsg), c.eOp) << std::hex << c.nMsg;
}

TEST(EuiDispatch, CommandCodeOneIsTheHighWord)
{
    EXPECT_TRUE(IsCommandCode1(0x00010005));
    EXPECT_FALSE(IsCommandCode1(0x00000001));   // id 1, code 0
    EXPECT_FALSE(IsCommandCode1(0x00020001));
    EXPECT_TRUE(IsCommandCode1(0xFFFFFFFF00010000ull));
}
