#include "uimodel/euidispatch.h"

namespace uim {

const EuiMessageEntry kEuiMessages[] = {
    {0x0085, EuiOp::NcPaint},
    {0x0084, EuiOp::NcHitTest},
    {0x0083, EuiOp::NcCalcSize},
    {0x0086, EuiOp::NcActivate},
    {0x00A0, EuiOp::NcMouseMove},
    {0x02A2, EuiOp::NcMouseLeave},
    {0x02A0, EuiOp::NcMouseHover},
    {0x00A1, EuiOp::NcLButtonDown},
    {0x00A2, EuiOp::NcLButtonUp},
    {0x00A4, EuiOp::NcRButtonDown},
    {0x00A3, EuiOp::NcLButtonDblClk},
    {0x000F, EuiOp::Paint},
    {0x0005, EuiOp::Size},
    {0x0006, EuiOp::Activate},
    {0x0112, EuiOp::SysCommand},
    {0x0111, EuiOp::Command},
    {0x0114, EuiOp::HScroll},
    {0x0115, EuiOp::VScroll},
    {0x0200, EuiOp::MouseMove},
    {0x020A, EuiOp::MouseWheel},
    {0x02A3, EuiOp::MouseLeave},
    {0x0202, EuiOp::LButtonUp},
    {0x0201, EuiOp::LButtonDown},
    {0x0203, EuiOp::LButtonDblClk},
    {0x0205, EuiOp::RButtonUp},
    {0x0204, EuiOp::RButtonDown},
    {0x0014, EuiOp::EraseBkgnd},
    {0x0020, EuiOp::SetCursor},
    {0x00F1, EuiOp::SetCheck},
    {0x000A, EuiOp::Enable},
    {0x0018, EuiOp::ShowWindow},
    {0x0008, EuiOp::KillFocus},
    {0x002B, EuiOp::DrawItem},
    {0x014E, EuiOp::SetCurSel},
    {0x014D, EuiOp::SelectString},
    {0x000C, EuiOp::SetText},
    {0x0116, EuiOp::InitMenu},
    {0x0046, EuiOp::WindowPosChanging},
    {0x0136, EuiOp::CtlColorDlg},
    {0x0138, EuiOp::CtlColorStatic},
    {0x0010, EuiOp::Close},
    {0x0002, EuiOp::Destroy},
    {0x004E, EuiOp::Notify},
    {0x0233, EuiOp::DropFiles},
    {kWmEuiSkinInit, EuiOp::SkinInit},
};

const int kEuiMessageCount = static_cast<int>(sizeof(kEuiMessages) / sizeof(kEuiMessages[0]));

EuiOp EuiOpForMessage(uint32_t nMsg)
{
    for (const EuiMessageEntry& e : kEuiMessages) {
        if (e.nMsg == nMsg)
            return e.eOp;
    }
    return EuiOp::None;
}

EuiDecision DecideEuiRoute(bool bMapped, int64_t llResult, bool bHasPrevious, bool bAlive)
{
    if (bMapped && llResult == -2)
        return {EuiRoute::DefaultProc, 0};
    if (bHasPrevious) {
        if (bMapped && llResult != 0)
            return {EuiRoute::Return, llResult};
        // Nothing may be forwarded on behalf of an object that is gone.
        if (!bAlive)
            return {EuiRoute::Return, 0};
        return {EuiRoute::PreviousProc, 0};
    }
    if (bMapped)
        return {EuiRoute::Return, llResult};
    return {EuiRoute::DefaultProc, 0};
}

} // namespace uim
