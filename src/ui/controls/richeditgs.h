// The rich edit control of the dialogs that show log and result text, with
// a few format steps (blue, 9-point and bold selections) and stream
// callbacks that write the control's text to a file, a byte array or a
// string, or feed it from one, from a running position up to a limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "afx/afxwin.h"

// Where a stream goes or comes from: exactly one of the three targets.
struct RichStreamCookie {
    HANDLE hFile = INVALID_HANDLE_VALUE;     // streamed out: appended at the end
    std::vector<uint8_t>* pBytes = nullptr;
    std::string* pString = nullptr;
    uint64_t nPos = 0;                       // streamed in: the next byte to feed
    uint64_t nLimit = UINT64_MAX;            // streamed in: nothing at or past it is fed
};

class CRichEditCtrlGS : public CRichEditCtrl {
    DECLARE_DYNAMIC(CRichEditCtrlGS)
public:
    CRichEditCtrlGS() = default;
    ~CRichEditCtrlGS() override = default;

    static constexpr LONG kTextTwips = 180;  // 9 points

    void SetSelectionBlue();
    void SetDefaultSize();
    void SetSelectionSize();
    // Bold is toggled when the whole selection is alike, otherwise set.
    void ToggleSelectionBold();

    // The control's text in the format (SF_TEXT, SF_RTF, ...) to the
    // cookie's target, or from it; the number of bytes streamed.
    long StreamOutTo(RichStreamCookie& cookie, int nFormat);
    long StreamInFrom(RichStreamCookie& cookie, int nFormat);

    static DWORD CALLBACK StreamOutCallback(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb);
    static DWORD CALLBACK StreamInCallback(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb);

protected:
    DECLARE_MESSAGE_MAP()
};
