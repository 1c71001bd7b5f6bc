// The start screen shown while a worker reads the disks: the picture, the
// program's name and version, and a status line (text 0283, then 0719 for
// each partition the scan reports through kMsgLoadNotice) with dots that
// move on once a second. The status line also stands in a hidden text
// control (kStartStatusId), where it can be read.
#pragma once

#include <string>

#include "afx/afxwin.h"
#include "uimodel/splashmodel.h"

constexpr UINT kStartScreenTimer = 20000;
constexpr UINT kStartStatusId = 1219;

class CStartScreen : public CWnd {
public:
    ~CStartScreen() override;
    // Makes the hidden, centred 560 x 380 window.
    BOOL Make(const std::string& strVersion);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void UpdateStatus();
    void Paint();

    HBITMAP m_hPicture = nullptr;
    HWND m_hStatus = nullptr;
    uim::SplashNotice m_notice;
    std::wstring m_strStatus;
    std::string m_strVersion;
    bool m_bAdvance = true;
    static int s_nDots;
};
