// The frame every operation dialog shares: the skinned caption with the web
// button, the blue header band with its text and icon (the older dialogs: the
// system's caption and a plain white header), the OK, Cancel and
// Help buttons, the white background, the dialog's target (a partition, a
// partition of a private clone of the layout, or a disk) and the OK road
// that hands one request to the operation object and, when it was taken,
// pushes the dialog's own copy of it onto the main window's pending list.
//
// A dialog derives from COpDialog, passes its look (template, size, texts,
// icon, help page) to the constructor and overrides what it adds:
//
//     InitControls()     its own controls, after the frame is set up
//     CheckInput()       checks that keep the dialog open when they fail
//     SendRequest(...)   the one add operation; fills the pending record
//     PaintBody(pDC)     drawing below the header band
//
// The main window runs it through CMainFrame::RunOperationDialog, which sets
// the target with SetTarget, runs DoModal and reads m_bQueued afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euictl.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/pendinglist.h"

class IDisk;
class IDiskMgr;
class IManager;
class IOperation;
class IPart;

// Control ids every operation dialog has.
constexpr int IDC_OPDLG_HELP = 6014;
// The custom caption button that opens the dialog's web page.
constexpr int IDC_OPDLG_WEB = 5264;

// Where a control of a dialog sits, at 96 DPI (client pixels).
struct OpDlgSpot {
    int nId;
    int x, y, cx, cy;
};

// What differs between the operation dialogs' frames.
struct OpDialogLook {
    UINT nTemplate = 0;
    int cx = 550;                       // window size at 96 DPI
    int cy = 240;
    const wchar_t* pszCaptionKey = L"";
    const wchar_t* pszHeaderKey = L"";
    int nHeaderIcon = 0;                // bitmap resource, 32 x 32
    const char* pszHelpPage = nullptr;  // null: Help does nothing
    const wchar_t* pszWebKey = nullptr; // language text holding the web address; null: none
    bool bCancelIsMinusOne = true;      // false: Cancel ends with IDCANCEL
    bool bColourButtons = false;        // buttons are coloured like statics too
    bool bCloneTarget = false;          // the target partition is one of a private clone
    int nHeaderRightInset = 20;         // the header text stops this far from the right edge
    int nOkId = IDOK;                   // the id of the coloured button at the right
    const wchar_t* pszOkKey = L"0122"; // its text
    // The older dialogs' frame: the system's caption, no skins, and a white
    // 50-pixel header with black text and the icon at its right.
    bool bPlainFrame = false;
    bool bPlainGradient = false;        // the plain header fades to blue behind the icon
};

class COpDialog : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(COpDialog)
public:
    COpDialog(const OpDialogLook& look, CWnd* pParent);
    ~COpDialog() override;

    // The target the runner hands over: the disk, and the selected partition
    // of the manager's last layout (null for disk dialogs). With a cloning
    // look the partition becomes the same partition of a private clone of
    // that layout; m_pPart is null when the clone does not hold it.
    virtual void SetTarget(IDisk* pDisk, IPart* pPart, CPendingOpList* pList);
    // The form the partition dialogs are given by name.
    void SetPartition(IPart* pPart, CPendingOpList* pList);
    // The engine objects the dialog works with (the process-wide ones
    // unless the runner sets others).
    void SetEngine(IManager* pManager, IOperation* pOperation)
    {
        m_pManager = pManager;
        m_pOperation = pOperation;
    }
    IManager* Manager() const;
    IOperation* Operation() const;

    const OpDialogLook& Look() const { return m_look; }

    IPart* m_pPart = nullptr;           // the work partition
    IDisk* m_pDisk = nullptr;           // the target disk (of the clone when cloned)
    IDiskMgr* m_pDiskMgr = nullptr;     // the private clone, owned
    CPendingOpList* m_pPendingList = nullptr;
    int m_bQueued = 0;

    // Draws the 1-pixel frame around a single-line edit (sized by FitEdit).
    static void DrawEditFrame(CDC* pDC, CWnd* pParent, int nEditId);
    // Makes a single-line edit 16 pixels high, once, when the dialog opens.
    void FitEdit(int nEditId);

    void OnCaptionButtonClick(int nId) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    // ---- what a dialog adds ----
    // Its own controls; returns FALSE when it set the focus itself.
    virtual BOOL InitControls() { return TRUE; }
    // Input checks; false keeps the dialog open (the check shows its message).
    virtual bool CheckInput() { return true; }
    // Hands the request to the operation object; nonzero when it was queued,
    // and then rec holds the pending record to push.
    virtual int SendRequest(IOperation* pOperation, PendingOpRecord& rec)
    {
        (void)pOperation;
        (void)rec;
        return 0;
    }
    virtual void PaintBody(CDC* pDC) { (void)pDC; }

    // Moves the control s.nId, when the dialog has it, to its spot at the dialog's DPI.
    void PlaceSpot(const OpDlgSpot& s) const;

    // The item data of a combo box's selected entry; -1 when none is selected.
    int SelectedData(int nComboId) const;

    // A message box of the dialog: the text, caption 1609.
    int Message(const std::wstring& strText, UINT nType = MB_OK);

    void PaintPlainHeader(CDC* pDC);
    // The queue's reason for the request it refused last, in a message box;
    // nothing when it refused none.
    void ShowRefusal(IOperation* pOperation);

    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnPaint();
    afx_msg void OnBnClickedOk();
    afx_msg void OnBnClickedCancel();
    afx_msg void OnBnClickedHelp();

    OpDialogLook m_look;
    CBrush m_brBk;
    CButtonXP m_btnOK;
    EUI::CUIButton m_skinOK;
    std::vector<std::unique_ptr<EUI::CUICombo>> m_comboSkins;   // every drop-down list
    CButtonXP m_btnCancel;
    CButtonXP m_btnHelp;
    IManager* m_pManager = nullptr;
    IOperation* m_pOperation = nullptr;
    int m_nDpi = 96;

    DECLARE_MESSAGE_MAP()
};

// The language text of a key (empty for none).
std::wstring OpDlgText(const wchar_t* pszKey);

// Pixels of a 96-DPI layout at nDpi.
inline int OpDlgScaled(int n, int nDpi) { return ::MulDiv(n, nDpi, 96); }
