// The progress object of one run: the step in a queue of operations, weighted
// stages inside a step, two percentages, status, stage and log texts, an error
// code, cancel and abort flags, and a question to the user with its answer.
//
// The worker thread writes it; each change the viewer must see is pushed to
// the viewer at once and synchronously: as a window message sent (never
// posted) to a dialog, during which the worker waits, or in console mode as a
// direct call of a callback. The viewer reads the state back through the
// getters during that call and writes its answers there.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/report/errcode.h"
#include "platform/win.h"

class IProgress;

// Messages sent to the viewer's window, wParam = the ProgressNotify block, lParam = 0.
constexpr UINT WM_PROGRESS_UPDATE = 0x8785;    // read the state, answer a pending question
constexpr UINT WM_PROGRESS_FETCHLOG = 0x8786;  // append the log window's text to the reply
constexpr UINT WM_PROGRESS_SHOWLOG = 0x8787;   // show the reply as the log window's text

// The notification block. Owned by the creator, which keeps it alive for the
// progress object's whole life; its address goes with every notification.
struct ProgressNotify {
    uintptr_t Target;       // window mode: the viewer's HWND; callback mode: a ProgressCallback
    IProgress* Progress;    // written by the progress object before every notification
    void* Context;          // the creator's own (the apply worker: the operation object)
    int32_t Kind;           // 0 a state notification, 1 NotifyChange and the log-text exchange
};

typedef void (*ProgressCallback)(ProgressNotify* pNotify);

// The cancel code, the one every engine shares (engine/report/errcode.h).
constexpr int PRG_ERROR_CANCELLED = ErrCode_Cancelled;
// The yes/no question of AskUser and its answers.
constexpr int PRG_ASK_YESNO = 100;
constexpr int PRG_ANSWER_YES = 1;
constexpr int PRG_ANSWER_NO = -1;
// Task kind of a new object.
constexpr int PRG_TASK_KIND_DEFAULT = 35;

class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void Update() = 0;
    virtual void SetPercent(int nPercent) = 0;
    virtual void SetNotifyTarget(ProgressNotify* pNotify) = 0;
    virtual void SetStep(int nStep) = 0;
    virtual void SetStepCount(int nCount) = 0;
    virtual void SetTaskKind(int nKind) = 0;
    virtual void SetDescription(const wchar_t* pszText) = 0;
    virtual void SetErrorCode(int nCode) = 0;
    virtual void SetCancelable(int bCancelable) = 0;
    virtual int StartStageEx(int nWeight, int nPreviousWeight, int bAdjust) = 0;
    virtual int StartStage(int nWeight) = 0;
    virtual void Finish() = 0;
    virtual void RequestAbort() = 0;
    virtual void AppendLog(const wchar_t* pszText) = 0;
    virtual void SetStatusText(const wchar_t* pszText) = 0;
    virtual void SetStageText(const wchar_t* pszText) = 0;
    virtual void SetNoticeCode(int nCode) = 0;
    virtual void EnableCallbackMode() = 0;
    virtual void FreezePercent() = 0;
    virtual void UnfreezePercent() = 0;
    virtual int GetPercent() = 0;
    virtual int GetTotalPercent() = 0;
    virtual int GetStep() = 0;
    virtual int GetStepCount() = 0;
    virtual int GetTaskKind() = 0;
    virtual int GetErrorCode() = 0;
    virtual const wchar_t* GetDescription() = 0;
    virtual int IsCancelable() = 0;
    virtual int GetStageWeight() = 0;
    virtual int IsFinished() = 0;
    virtual int IsAborted() = 0;
    virtual const wchar_t* GetLogText() = 0;       // null when empty
    virtual const wchar_t* GetStatusText() = 0;    // null when empty
    virtual const wchar_t* GetStageText() = 0;     // never null
    virtual int IsStatusChanged() = 0;
    virtual int GetNoticeCode() = 0;
    virtual void NotifyChange() = 0;
    virtual int GetUiRequest() = 0;
    virtual void SetUiRequest(int nValue) = 0;
    virtual void AskUser(int nAskCode) = 0;
    virtual int GetAskCode() = 0;
    virtual void SetAnswer(int nAnswer) = 0;
    virtual int GetAnswer() = 0;
    virtual int GetFinishFlag() = 0;
    virtual void SetFinishFlag() = 0;
    virtual int IsCallbackMode() = 0;
    virtual void ShowLogText(const wchar_t* pszText) = 0;
    virtual const wchar_t* FetchLogText() = 0;
    virtual void AppendReply(const wchar_t* pszText) = 0;
    virtual const wchar_t* GetReply() = 0;
    virtual void ClearReply() = 0;
};

class CProgress : public IProgress {
public:
    CProgress() = default;
    ~CProgress() override = default;
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    void Update() override;
    void SetPercent(int nPercent) override;
    void SetNotifyTarget(ProgressNotify* pNotify) override;
    void SetStep(int nStep) override;
    void SetStepCount(int nCount) override;
    void SetTaskKind(int nKind) override;
    void SetDescription(const wchar_t* pszText) override;
    void SetErrorCode(int nCode) override;
    void SetCancelable(int bCancelable) override;
    int StartStageEx(int nWeight, int nPreviousWeight, int bAdjust) override;
    int StartStage(int nWeight) override;
    void Finish() override;
    void RequestAbort() override;
    void AppendLog(const wchar_t* pszText) override;
    void SetStatusText(const wchar_t* pszText) override;
    void SetStageText(const wchar_t* pszText) override;
    void SetNoticeCode(int nCode) override;
    void EnableCallbackMode() override;
    void FreezePercent() override;
    void UnfreezePercent() override;
    int GetPercent() override;
    int GetTotalPercent() override;
    int GetStep() override;
    int GetStepCount() override;
    int GetTaskKind() override;
    int GetErrorCode() override;
    const wchar_t* GetDescription() override;
    int IsCancelable() override;
    int GetStageWeight() override;
    int IsFinished() override;
    int IsAborted() override;
    const wchar_t* GetLogText() override;
    const wchar_t* GetStatusText() override;
    const wchar_t* GetStageText() override;
    int IsStatusChanged() override;
    int GetNoticeCode() override;
    void NotifyChange() override;
    int GetUiRequest() override;
    void SetUiRequest(int nValue) override;
    void AskUser(int nAskCode) override;
    int GetAskCode() override;
    void SetAnswer(int nAnswer) override;
    int GetAnswer() override;
    int GetFinishFlag() override;
    void SetFinishFlag() override;
    int IsCallbackMode() override;
    void ShowLogText(const wchar_t* pszText) override;
    const wchar_t* FetchLogText() override;
    void AppendReply(const wchar_t* pszText) override;
    const wchar_t* GetReply() override;
    void ClearReply() override;

    // Sizes of the text fields in characters, terminating zero included.
    static constexpr size_t kDescriptionChars = 1024;
    static constexpr size_t kLogChars = 8192;
    static constexpr size_t kStatusChars = 1024;
    static constexpr size_t kStageChars = 128;

private:
    void Notify(int nKind);
    void SendToViewer(UINT uMsg);

    // The viewer's Cancel handler reads and writes these outside a
    // notification, from its own thread; each is one whole 32-bit value.
    std::atomic<int> m_bFinished{0};
    int m_nStep = 0;
    int m_nStepCount = 0;
    int m_nTotalPercent = 0;
    int m_nPercent = 0;            // percent of the whole step after Update
    int m_nStagePercent = 0;       // percent of the current stage as last set
    std::atomic<int> m_nTaskKind{PRG_TASK_KIND_DEFAULT};
    int m_nErrorCode = 0;
    std::wstring m_strDescription;
    ProgressNotify* m_pNotify = nullptr;
    int m_nStageWeight = 0;
    std::atomic<int> m_bCancelable{1};
    std::atomic<int> m_bAbort{0};
    int m_nStageBase = 0;
    int m_nAccumulatedWeight = 0;
    std::wstring m_strLog;
    std::wstring m_strStatus;
    std::wstring m_strStage;
    int m_bStatusChanged = 0;
    int m_bFrozen = 0;
    int m_nNoticeCode = 0;
    int m_nUiRequest = 0;
    int m_nAskCode = 0;
    int m_nAnswer = 0;
    int m_bFinishFlag = 0;
    int m_bCallbackMode = 0;
    std::wstring m_strReply;
};

// A new progress object, or null when memory runs out. Deleted with delete.
IProgress* CreateObjectPrg();
