#include "ui/opdlg/correctoverlap.h"

#include <string>

#include "engine/lang/translang.h"
#include "platform/win.h"
#include "services/procutil.h"
#include "uimodel/overlapfix.h"

namespace {

class COverlapBoxHost final : public uim::IOverlapRepairHost {
public:
    bool Ask(const wchar_t* pszKey) override
    {
        return Box(pszKey, MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    void Tell(const wchar_t* pszKey) override { Box(pszKey, MB_OK | MB_ICONWARNING); }
    bool Restart() override { return RebootComputer() != FALSE; }

private:
    // Owned by the window the user works in, so the boxes stay in front of
    // it and it waits for the answer.
    static int Box(const wchar_t* pszKey, UINT nType)
    {
        const std::wstring strText = GetObjectLang()->GetString(pszKey);
        const std::wstring strCaption = GetObjectLang()->GetString(L"1609");
        return ::MessageBoxW(::GetActiveWindow(), strText.c_str(), strCaption.c_str(), nType);
    }
};

} // namespace

void CorrectOverlap(IDisk* pDisk)
{
    COverlapBoxHost host;
    uim::RepairTableOverlap(pDisk, host);
}
