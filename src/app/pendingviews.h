// The main window's side of undo, redo and discard: the pending panel of the
// side bar, the disk views and the tool bar, for the portable road that keeps
// them in step with the operation object.
#pragma once

#if defined(_WIN32)
#include "platform/win.h"
#include "uimodel/undoredo.h"

class CMainFrame;

class CFramePendingViews : public uim::IPendingViews {
public:
    explicit CFramePendingViews(CMainFrame& frame) : m_frame(frame) {}

    size_t PanelCount() override;
    void PanelAdd(const std::wstring& strText) override;
    void PanelRemoveLast() override;
    void PanelClear() override;
    void RefreshViews(int32_t nDisk, int64_t nStart) override;
    void InvalidateToolbar() override;
    void PostCommand(uint32_t nCommand) override;
    void ShowRefusal(const std::wstring& strKey) override;

private:
    CMainFrame& m_frame;
};

// Runs one of the frame's undo, redo or discard commands; false for any other.
bool RunPendingCommand(CMainFrame& frame, UINT nCmd);
#endif
