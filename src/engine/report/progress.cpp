/*
 * Holds the state of a long job and turns it into two percentages, one for the current step and
 * one for the whole job. The job sets the step count and step, opens weighted stages and reports a
 * percent within each. Update then recomputes both figures and Notify passes the object to a
 * callback or a viewer window through the shared notify block. Texts, questions and answers are
 * kept here too, for either side to read through the getters.
 */
#include "engine/report/progress.h"

#include <new>

#include "platform/window.h"

namespace {

// Copies at most nFieldChars - 1 characters, as into a fixed field with its
// terminating zero.
void CopyCut(std::wstring* pField, const wchar_t* pszText, size_t nFieldChars)
{
    // Null empties the field. nFieldChars must be at least 1, because 0 - 1 would wrap and nothing
    // would be cut; a field of 4 keeps "abc" of "abcdef".
    if (!pszText) {
        pField->clear();
        return;
    }
    std::wstring_view sv(pszText);
    pField->assign(sv.substr(0, nFieldChars - 1));
}

int ClampPercent(double d)
{
    // Guards the conversion only; the percent rules themselves cap at 100.
    if (d > 100.0)
        return 100;
    // A double outside the range of int must not reach the cast, where the result would be
    // undefined.
    if (d < -1.0e9)
        return -1000000000;
    return static_cast<int>(d);
}

} // namespace

IProgress* CreateObjectPrg()
{
    // Gives null when memory runs out instead of throwing, so the caller has to check.
    return new (std::nothrow) CProgress;
}

void CProgress::Update()
{
    m_bStatusChanged = 0;

    // The stage's own percent is kept apart from the step percent shown, so a
    // second Update without a new SetPercent shows the same value again.
    const double dStep =
        static_cast<double>(static_cast<long long>(m_nStageWeight) * m_nStagePercent) / 100.0 + m_nStageBase + 0.99;
    // The 0.99 added above makes the truncating cast round fractions up: weight 30 at 33 percent
    // on base 20 is 29.9, becomes 30.89 and shows as 30. Whole values stay as they are.
    m_nPercent = ClampPercent(dStep);

    // Without a step count there is nothing to divide by, so the total stays at 0.
    if (m_nStepCount == 0) {
        m_nTotalPercent = 0;
    } else {
        const float fCount = static_cast<float>(m_nStepCount);
        const float fTotal =
            static_cast<float>(m_nStep) / fCount * 100.0f + static_cast<float>(m_nPercent) / fCount;
        // Steps count from zero: step 1 of 4 at 50 percent gives 25 + 12.5, and 38.49 is cut to
        // 38.
        m_nTotalPercent = ClampPercent(static_cast<double>(fTotal) + 0.99);
    }
    Notify(0);
}

void CProgress::SetPercent(int nPercent)
{
    // While frozen the value is dropped, not kept for later, so the old percent stands until the
    // next call after UnfreezePercent.
    if (m_bFrozen)
        return;
    m_nStagePercent = nPercent;
    m_nPercent = nPercent;
    Update();
}

void CProgress::SetNotifyTarget(ProgressNotify* pNotify)
{
    m_pNotify = pNotify;
}

void CProgress::SetStep(int nStep)
{
    m_nStep = nStep;
    // Must be cleared before StartStage, which takes it as the base of the new stage. Nothing is
    // sent here, and the total percent keeps its old value until the next Update.
    m_nAccumulatedWeight = 0;
    StartStage(0);
}

void CProgress::SetStepCount(int nCount)
{
    m_nStepCount = nCount;
}

void CProgress::SetTaskKind(int nKind)
{
    m_nTaskKind = nKind;
}

void CProgress::SetDescription(const wchar_t* pszText)
{
    CopyCut(&m_strDescription, pszText, kDescriptionChars);
}

void CProgress::SetErrorCode(int nCode)
{
    m_nErrorCode = nCode;
}

void CProgress::SetCancelable(int bCancelable)
{
    m_bCancelable = bCancelable;
}

int CProgress::StartStageEx(int nWeight, int nPreviousWeight, int bAdjust)
{
    m_nStageWeight = nWeight;
    m_nStageBase = m_nAccumulatedWeight;
    m_nPercent = 0;
    m_nStagePercent = 0;
    // With 30 accumulated, weight 20 and previous weight 10, the adjusted sum and base are both
    // 40. Without bAdjust the base is 30 and the sum 50, as in StartStage.
    if (bAdjust) {
        m_nAccumulatedWeight = nWeight + m_nAccumulatedWeight - nPreviousWeight;
        m_nStageBase = m_nAccumulatedWeight;
    } else {
        m_nAccumulatedWeight = nWeight + m_nAccumulatedWeight;
    }
    return m_nAccumulatedWeight;
}

int CProgress::StartStage(int nWeight)
{
    m_nStageWeight = nWeight;
    m_nPercent = 0;
    m_nStagePercent = 0;
    // The base is read before the weight is added: after 30, a stage of weight 20 runs from 30 to
    // 50 and the next one starts at 50.
    m_nStageBase = m_nAccumulatedWeight;
    m_nAccumulatedWeight += nWeight;
    return m_nAccumulatedWeight;
}

void CProgress::Finish()
{
    m_bFinished = 1;
    Notify(0);
}

void CProgress::RequestAbort()
{
    // Only raises the flag; the running work has to poll IsAborted and stop by itself.
    m_bAbort = 1;
}

void CProgress::AppendLog(const wchar_t* pszText)
{
    if (!pszText || !*pszText) {
        m_strLog.clear();
        return;
    }
    std::wstring strAdd = pszText;
    strAdd += L"\r\n\r\n";
    // The append below never exceeds the room, so the log stays within kLogChars - 1 characters
    // and this unsigned subtraction cannot wrap. Once the log is full, further text is dropped.
    const size_t nRoom = kLogChars - 1 - m_strLog.size();
    m_strLog.append(strAdd, 0, nRoom);
}

void CProgress::SetStatusText(const wchar_t* pszText)
{
    if (!pszText || !*pszText) {
        // The viewer blanks the status once it has shown it. Only the status
        // goes: the log text holds failure details for the result report.
        m_strStatus.clear();
        return;
    }
    CopyCut(&m_strStatus, pszText, kStatusChars);
    // Notify is called directly because Update would clear this flag before the receiver could see
    // it. The flag then stays set until the next Update, however often it is read.
    m_bStatusChanged = 1;
    Notify(0);
}

void CProgress::SetStageText(const wchar_t* pszText)
{
    CopyCut(&m_strStage, pszText, kStageChars);
    Notify(0);
}

void CProgress::SetNoticeCode(int nCode)
{
    m_nNoticeCode = nCode;
    if (nCode != 0)
        Notify(0);
}

void CProgress::EnableCallbackMode()
{
    m_bCallbackMode = 1;
}

void CProgress::FreezePercent()
{
    m_bFrozen = 1;
}

void CProgress::UnfreezePercent()
{
    m_bFrozen = 0;
}

int CProgress::GetPercent()
{
    return m_nPercent;
}

int CProgress::GetTotalPercent()
{
    return m_nTotalPercent;
}

int CProgress::GetStep()
{
    return m_nStep;
}

int CProgress::GetStepCount()
{
    return m_nStepCount;
}

int CProgress::GetTaskKind()
{
    return m_nTaskKind;
}

int CProgress::GetErrorCode()
{
    return m_nErrorCode;
}

const wchar_t* CProgress::GetDescription()
{
    return m_strDescription.c_str();
}

int CProgress::IsCancelable()
{
    return m_bCancelable;
}

int CProgress::GetStageWeight()
{
    return m_nStageWeight;
}

int CProgress::IsFinished()
{
    return m_bFinished;
}

int CProgress::IsAborted()
{
    return m_bAbort;
}

const wchar_t* CProgress::GetLogText()
{
    // An empty log is reported as null, unlike the description and stage text, which give an empty
    // string. The pointer holds only until the log changes.
    return m_strLog.empty() ? nullptr : m_strLog.c_str();
}

const wchar_t* CProgress::GetStatusText()
{
    return m_strStatus.empty() ? nullptr : m_strStatus.c_str();
}

const wchar_t* CProgress::GetStageText()
{
    return m_strStage.c_str();
}

int CProgress::IsStatusChanged()
{
    return m_bStatusChanged;
}

int CProgress::GetNoticeCode()
{
    return m_nNoticeCode;
}

void CProgress::NotifyChange()
{
    Notify(1);
}

int CProgress::GetUiRequest()
{
    return m_nUiRequest;
}

void CProgress::SetUiRequest(int nValue)
{
    m_nUiRequest = nValue;
}

void CProgress::AskUser(int nAskCode)
{
    // Does not wait for or return the answer, which arrives through SetAnswer. An earlier answer
    // is not cleared here, so GetAnswer may still give the old one.
    m_nAskCode = nAskCode;
    Update();
}

int CProgress::GetAskCode()
{
    return m_nAskCode;
}

void CProgress::SetAnswer(int nAnswer)
{
    m_nAnswer = nAnswer;
}

int CProgress::GetAnswer()
{
    return m_nAnswer;
}

int CProgress::GetFinishFlag()
{
    return m_bFinishFlag;
}

void CProgress::SetFinishFlag()
{
    m_bFinishFlag = 1;
}

int CProgress::IsCallbackMode()
{
    return m_bCallbackMode;
}

void CProgress::ShowLogText(const wchar_t* pszText)
{
    // In callback mode the target is a function, not a window that could take these messages.
    if (m_bCallbackMode)
        return;
    m_strReply.clear();
    SendToViewer(WM_PROGRESS_SHOWLOG);   // the viewer's log window becomes empty
    if (pszText)
        m_strReply += pszText;
    SendToViewer(WM_PROGRESS_SHOWLOG);   // and now shows the text
}

const wchar_t* CProgress::FetchLogText()
{
    if (m_bCallbackMode)
        return L"";
    // The reply is not emptied first: the viewer's text is appended to it.
    SendToViewer(WM_PROGRESS_FETCHLOG);
    // Read as soon as the send returns, so the viewer must have called AppendReply by then. Text
    // left from ShowLogText or an earlier fetch comes first unless ClearReply was called.
    return m_strReply.c_str();
}

void CProgress::AppendReply(const wchar_t* pszText)
{
    if (pszText)
        m_strReply += pszText;
}

const wchar_t* CProgress::GetReply()
{
    return m_strReply.c_str();
}

void CProgress::ClearReply()
{
    m_strReply.clear();
}

void CProgress::Notify(int nKind)
{
    if (!m_pNotify)
        return;
    m_pNotify->Progress = this;
    m_pNotify->Kind = nKind;
    // Target holds either a function pointer or a window handle, and this flag alone decides
    // which, so the mode must match the target before the first notification.
    if (m_bCallbackMode) {
        auto pfnCallback = reinterpret_cast<ProgressCallback>(m_pNotify->Target);
        if (pfnCallback)
            pfnCallback(m_pNotify);
        return;
    }
    if (m_pNotify->Target)
        PlatSendMessage(reinterpret_cast<HWND>(m_pNotify->Target), WM_PROGRESS_UPDATE,
                        reinterpret_cast<WPARAM>(m_pNotify), 0);
}

// Treats Target as a window without checking the mode, so callers must return early in callback
// mode, as ShowLogText and FetchLogText do.
void CProgress::SendToViewer(UINT uMsg)
{
    if (!m_pNotify || !m_pNotify->Target)
        return;
    // The viewer answers through the block's progress pointer.
    m_pNotify->Progress = this;
    m_pNotify->Kind = 1;
    PlatSendMessage(reinterpret_cast<HWND>(m_pNotify->Target), uMsg, reinterpret_cast<WPARAM>(m_pNotify), 0);
}
