#include "uimodel/recoverybuilder.h"

#include <cwchar>
#include <cwctype>

namespace uim {

std::wstring RecoveryMarkerPath(const std::wstring& strCommonAppData)
{
    if (strCommonAppData.empty())
        return std::wstring();
    std::wstring str = strCommonAppData;
    if (str.back() != L'\\' && str.back() != L'/')
        str += L'\\';
    return str + kRecoveryMarkerRelative;
}

bool RecoveryMarkerSet(const std::wstring& strValue)
{
    if (strValue.empty() || strValue.rfind(kRecoveryMarkerDefault, 0) == 0)
        return false;
    return strValue[0] == L'1';
}

bool IsSafePathComponent(const std::wstring& strName)
{
    if (strName.empty() || strName.size() > 255 || strName == L"." || strName == L"..")
        return false;
    for (wchar_t ch : strName) {
        if (ch < 0x20 || ch == 0x7F || std::wcschr(L"\\/:*?\"<>|", ch))
            return false;
    }
    if (strName.back() == L'.' || strName.back() == L' ')
        return false;
    // Device names stay devices with any extension ("NUL.txt").
    std::wstring strBase = strName.substr(0, strName.find(L'.'));
    while (!strBase.empty() && strBase.back() == L' ')
        strBase.pop_back();
    for (wchar_t& ch : strBase)
        ch = static_cast<wchar_t>(std::towupper(ch));
    for (const wchar_t* psz : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (strBase == psz)
            return false;
    }
    if (strBase.size() == 4 && (strBase.rfind(L"COM", 0) == 0 || strBase.rfind(L"LPT", 0) == 0) &&
        strBase[3] >= L'0' && strBase[3] <= L'9')
        return false;
    return true;
}

void CRecoveryBuilderModel::Setup(bool bMarkerProgram, bool bMarkerBackup, const RecoveryEnvProbe& probe,
                                  bool bProgramNameSafe)
{
    *this = CRecoveryBuilderModel();
    m_probe = probe;
    m_bProgramAvailable = probe.bProgramAvailable && bProgramNameSafe;
    // A tool the marker names is checked and cannot be unchecked.
    m_bProgramEnabled = !bMarkerProgram;
    m_bBackupEnabled = !bMarkerBackup;
    m_bProgramChecked = bMarkerProgram;
    m_bBackupChecked = bMarkerBackup;
    m_nMask = (bMarkerProgram ? 1 : 0) | (bMarkerBackup ? 2 : 0);
    m_nIntegrationState = probe.nIntegrationState;
    if (m_nMask != 0) {
        // Next would stay only when the environment's own report confirms
        // every tool the marker names.
        const bool bConfirmed = (m_nIntegrationState & m_nMask) == m_nMask;
        m_bNext = bConfirmed;
        m_bBack = false;
        m_bAction = true;
        m_pszWelcomeKey = L"0916";
        m_pszNextKey = L"3209";
        EnterSelection();
        m_nStep = 1;
    }
}

void CRecoveryBuilderModel::EnterSelection()
{
    if (!m_bProgramAvailable)
        m_bProgramEnabled = false;
    if (!m_probe.bBackupAvailable)
        m_bBackupEnabled = false;
}

const wchar_t* CRecoveryBuilderModel::NextQuestion() const
{
    if (m_nStep != 1 || m_nMask <= 0)
        return nullptr;
    if (m_bProgramChecked && m_bBackupChecked) {
        switch (m_nIntegrationState) {
        case 3:
            return L"3214";
        case 2:
            return L"3213";
        case 1:
            return L"3212";
        default:
            return nullptr;
        }
    }
    if (m_bProgramChecked)
        return L"3212";
    if (m_bBackupChecked)
        return L"3213";
    return nullptr;
}

RecoveryClick CRecoveryBuilderModel::Next(bool bYes)
{
    RecoveryClick c;
    if (m_bWorker || !m_bNext)
        return c;
    if (m_nStep == 0) {
        m_pszWelcomeKey = L"0916";
        m_pszNextKey = L"0804";
        m_bBack = true;
        EnterSelection();
        m_nStep = 1;
        return c;
    }
    if (m_nStep == 2) {
        // The work has ended: Next finishes.
        c.bClose = true;
        return c;
    }
    if (NextQuestion() && !bYes)
        return c;
    m_pszNextKey = L"0804";
    m_strUsage = std::wstring(m_bProgramChecked ? L"zx1" : L"zx0") + (m_bBackupChecked ? L"/sv1" : L"/sv0");
    m_options.bProgram = m_bProgramChecked ? 1 : 0;
    m_options.bBackup = m_bBackupChecked ? 1 : 0;
    if (!m_bProgramChecked && !m_bBackupChecked) {
        c.pszMessage = L"0906";
        return c;
    }
    const uint64_t nNeeded =
        (m_bProgramChecked ? m_probe.nProgramBytes : 0) + (m_bBackupChecked ? m_probe.nBackupBytes : 0);
    if (m_probe.nFreeBytes == 0 || nNeeded > m_probe.nFreeBytes) {
        c.pszMessage = m_probe.nFreeBytes == 0 ? L"0910" : L"0907";
        c.nFreeMiB = m_probe.nFreeBytes >> 20;
        if (m_nMask != 0)
            m_pszNextKey = L"3209";
        return c;
    }
    m_bAction = false;
    m_options.nMask = static_cast<uint32_t>(m_nMask);
    m_nStep = 2;
    m_bWorker = true;
    c.bStartWorker = true;
    return c;
}

const wchar_t* CRecoveryBuilderModel::ActionQuestion() const
{
    return m_nMask == 1 ? L"3215" : m_nMask == 2 ? L"3216" : L"3217";
}

RecoveryClick CRecoveryBuilderModel::Action(bool bYes)
{
    RecoveryClick c;
    if (!bYes || m_bWorker || !m_bAction || m_nStep != 1)
        return c;
    if (m_bProgramChecked)
        m_options.bProgram = 1;
    if (m_bBackupChecked)
        m_options.bBackup = 1;
    m_options.bByAction = 1;
    m_bAction = false;
    m_pszNextKey = L"0804";
    m_nStep = 2;
    m_bWorker = true;
    c.bStartWorker = true;
    return c;
}

void CRecoveryBuilderModel::Back()
{
    // The work runs on: the build step stays until it has ended.
    if (m_bWorker || !m_bBack || m_nStep == 0)
        return;
    m_bAction = false;
    m_pszWelcomeKey = L"0915";
    m_bBack = false;
    m_pszNextKey = L"0481";
    m_nStep = 0;
    // Without Next the welcome step would be a dead end.
    m_bNext = true;
}

RecoveryClick CRecoveryBuilderModel::Cancel() const { return Close(); }

RecoveryClick CRecoveryBuilderModel::Close() const
{
    RecoveryClick c;
    if (m_bWorker) {
        c.bRefused = true;
        c.pszMessage = L"0748";
    } else {
        c.bClose = true;
    }
    return c;
}

void CRecoveryBuilderModel::ClickBox(Box box, bool bChecked)
{
    (box == BoxProgram ? m_bProgramChecked : m_bBackupChecked) = bChecked;
    const bool bOtherFixed = box == BoxBackup ? (!m_bProgramEnabled && m_bProgramChecked)
                                              : (!m_bBackupEnabled && m_bBackupChecked);
    if (!bOtherFixed)
        return;
    if (bChecked) {
        m_bNext = true;
        m_bAction = false;
    } else {
        const int s = m_nIntegrationState;
        m_bNext = box == BoxBackup ? (s == 1 || s == 3) : (s == 2 || s == 3);
        m_bAction = true;
    }
}

void CRecoveryBuilderModel::WorkerEnded()
{
    m_bWorker = false;
    m_bNext = true;
}

} // namespace uim
