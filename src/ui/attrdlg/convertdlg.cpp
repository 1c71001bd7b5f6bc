#include "ui/attrdlg/convertdlg.h"

#include <cwctype>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/ops/handoff.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "platform/power.h"
#include "platform/sysinfo.h"
#include "ui/apply/lockdlg.h"
#include "uimodel/bootexec.h"
#include "uimodel/pendingrecord.h"

IMPLEMENT_DYNAMIC(CConvertDlg, COpDialog)

BEGIN_MESSAGE_MAP(CConvertDlg, COpDialog)
    ON_BN_CLICKED(IDOK, OnBnClickedOk)
END_MESSAGE_MAP()

namespace {

constexpr OpDialogLook kConvertLook{.nTemplate = IDD_CONVERT_DLG, .cx = 550, .cy = 240, .pszCaptionKey = L"0063",
                                    .pszHeaderKey = L"0153", .nHeaderIcon = 456, .pszHelpPage = "convert.html",
                                    .pszWebKey = L"1741"};

constexpr OpDlgSpot kConvertSpots[] = {
    {IDC_CONVERT_NOTE, 24, 80, 500, 36},
    {IDC_CONVERT_FS, 24, 124, 150, 200},
};

} // namespace

CConvertDlg::CConvertDlg(CWnd* pParent) : COpDialog(kConvertLook, pParent) {}

BOOL CConvertDlg::InitControls()
{
    for (const OpDlgSpot& s : kConvertSpots)
        PlaceSpot(s);
    if (!m_pPart || !m_pDisk) {
        EndDialog(-1);
        return TRUE;
    }
    SetDlgItemText(IDC_CONVERT_NOTE, OpDlgText(L"0152").c_str());
    if (FsIsFat(m_pPart->GetFileSystem())) {
        HWND hFs = ::GetDlgItem(m_hWnd, IDC_CONVERT_FS);
        ::SendMessageW(hFs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"NTFS"));
        ::SendMessageW(hFs, CB_SETCURSEL, 0, 0);
    } else {
        ::EnableWindow(m_btnOK.m_hWnd, FALSE);
    }
    ::SetFocus(::IsWindowEnabled(m_btnOK.m_hWnd) ? m_btnOK.m_hWnd : m_btnCancel.m_hWnd);
    return FALSE;
}

void CConvertDlg::OnBnClickedOk()
{
    IOperation* pOperation = Operation();
    if (!::IsWindowEnabled(m_btnOK.m_hWnd) || !m_pPart || !m_pDisk || !pOperation)
        return;
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    const int64_t nStart = m_pPart->GetStartSector();
    uim::ConvertFacts f;
    f.bInQueue = m_bInQueue;
    f.bRunningWindows = m_pPart->IsBoot() != 0;
    if (!f.bInQueue) {
        CLockDriveDlg lock(this);
        lock.m_nDisk = nDisk;
        lock.m_nStartSector = nStart;
        lock.DoModal();
        f.bLocked = lock.m_bLocked != 0;
    }
    if (uim::ConvertRoadFor(f) == uim::ConvertRoad::AskForce) {
        f.bAsked = true;
        f.bForce = Message(OpDlgText(L"0157"), MB_YESNO | MB_ICONQUESTION) == IDYES;
        if (f.bForce) {
            wchar_t chLetter = 0;
            GetObjectVol()->GetDriveLetter(&chLetter, static_cast<uint32_t>(nDisk), nStart);
            f.bHasLetter = chLetter != 0 && chLetter != L'*';
            const std::wstring strModule = PlatGetModulePathW();
            f.bProgramVolume = f.bHasLetter && !strModule.empty() &&
                               std::towupper(strModule[0]) == std::towupper(chLetter);
            if (f.bHasLetter && !f.bProgramVolume)
                f.bDismounted = GetObjectVol()->DismountVolume(nullptr, chLetter) != 0;
        }
    }
    switch (uim::ConvertRoadFor(f)) {
    case uim::ConvertRoad::BootFree:
    case uim::ConvertRoad::BootInUse:
        ScheduleBootConvert(uim::ConvertRoadFor(f) == uim::ConvertRoad::BootInUse);
        OnOK();
        return;
    case uim::ConvertRoad::Queue:
    case uim::ConvertRoad::AskForce:
        break;
    }
    if (pOperation->Convert(nDisk, nStart, 1)) {
        m_bQueued = 1;
        PendingOpRecord rec = uim::MakePendingRecord(Opt_Convert, nDisk, nStart);
        uim::PutI32(rec, uim::pendoff::kValue, 1);
        if (m_pPendingList)
            m_pPendingList->Push(rec);
    } else {
        GetObjectLog()->Write("%s: Convert operation to fail.", ZX_LOC);
        ShowRefusal(pOperation);
    }
    OnOK();
}

bool CConvertDlg::ScheduleBootConvert(bool bInUse)
{
    m_bBootOffered = true;
    if (Message(OpDlgText(bInUse ? L"1055" : L"0154"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    const uint32_t nDisk = static_cast<uint32_t>(m_pDisk->GetDiskIndex());
    const int64_t nStart = m_pPart->GetStartSector();
    wchar_t chLetter = L'*';
    GetObjectVol()->GetDriveLetter(&chLetter, nDisk, nStart);
    wchar_t szGuid[256] = {};
    if (chLetter == L'*' || chLetter == 0)
        GetObjectVol()->GetVolumeGuid(szGuid, 256, nDisk, nStart);
    m_strBootLine = uim::BootConvertLine(chLetter, szGuid);
    IBootExecuteStore* pStore = GetBootExecuteStore();
    // A line that names no volume is never written.
    if (m_strBootLine.empty() || !pStore || !uim::PutBootConvertLine(*pStore, m_strBootLine)) {
        GetObjectLog()->Write("%s: Failed to write registry for convert to NTFS.", ZX_LOC);
        Message(OpDlgText(L"0112"));
        return false;
    }
    // Windows restarts as the user would ask it to: programs that answer
    // keep the chance to save their work.
    IPlatPower* pPower = PlatGetPower();
    if (!pPower || !pPower->EnableShutdownPrivilege() || !pPower->EndWindows(PlatPowerAction::Restart))
        ::MessageBoxW(m_hWnd, OpDlgText(L"0113").c_str(), OpDlgText(L"1609").c_str(), MB_OK);
    return true;
}
