// The resize and move dialog: an existing partition gets a new extent in
// the free space around it, by the size bar or by the size fields (size,
// free space before and after, each with a spin), and OK queues it as one
// move/resize request. A partition whose file system this program does not
// resize is only moved (move-only mode); the partition of the running
// Windows moves only once its box is ticked; a box moves the new start to
// the next 1 MiB; the free-space fields fold away; a BitLocker partition is
// decrypted first when the user agrees; the running Windows' partition with
// little free space shows a note whose link starts the app mover.
//
// Everything the user tries changes the partition in the dialog's private
// copy of the layout; the OK road (uim::MovsizeOkRoad) decides what is sent.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "afx/xhtmlstatic.h"
#include "ui/controls/resizebar.h"
#include "ui/controls/splitbar.h"
#include "ui/skin/euiprogress.h"
#include "ui/opdlg/opdialog.h"
#include "uimodel/movsizefields.h"

class CSidePanel;

#define IDD_MOVSIZE_DLG 187
#define IDC_MOVSIZE_SIZE 1020
#define IDC_MOVSIZE_GROUP 1026
#define IDC_MOVSIZE_BEFORE_LABEL 1128
#define IDC_MOVSIZE_ALLOW_MOVE 1130
#define IDC_MOVSIZE_SIZE_LABEL 1131
#define IDC_MOVSIZE_AFTER_LABEL 1132
#define IDC_MOVSIZE_ALIGN 1133
#define IDC_MOVSIZE_ALLOCATE 1368
#define IDC_MOVSIZE_SOURCE 1369
#define IDC_MOVSIZE_NOTE 1438
#define IDC_MOVSIZE_NOTE_PICTURE 1439
#define IDC_MOVSIZE_SIZE_SPIN 6023
#define IDC_MOVSIZE_AFTER 6024
#define IDC_MOVSIZE_AFTER_SPIN 6025
#define IDC_MOVSIZE_BEFORE 6026
#define IDC_MOVSIZE_BEFORE_SPIN 6027
#define IDC_MOVSIZE_BAR 9888
#define IDC_MOVSIZE_SPLIT 9889

class CMovsizeDlg : public COpDialog {
    DECLARE_DYNAMIC(CMovsizeDlg)
public:
    explicit CMovsizeDlg(int bMoveOnly = 0, CWnd* pParent = nullptr);
    ~CMovsizeDlg() override;

    // The target, and what the dialog keeps of the partition as it opened.
    void SetTarget(IDisk* pDisk, IPart* pPart, CPendingOpList* pList) override;

    // What the runner sets before DoModal.
    void SetMoveOnly(int bMoveOnly) { m_bMoveOnly = bMoveOnly; }
    void SetSidePanel(CSidePanel* pPanel) { m_pSidePanel = pPanel; }
    void SetAppMoverPost(UINT nMsg) { m_nPostMessage = nMsg; }
    void SetFromMoveCommand() { m_bFromMoveCommand = true; }
    void SetFromSideBar() { m_bFromSideBar = 1; }
    int GetQueued() const { return m_bQueued; }
    UINT GetPostMessage() const { return m_nPostMessage; }

    // For the tests: the bar, the fields' model, the spin overlays and the
    // fold state.
    CResizeBar& Bar() { return m_bar; }
    CSplit& SplitBar() { return m_split; }
    bool IsAllocateMode() const;
    IPart* Source() const { return m_pSource; }
    const uim::CMovsizeFields* Fields() const { return m_pFields.get(); }
    HWND SpinOverlay(int nSpinId);
    bool FieldsExpanded() const { return m_bFieldsExpanded; }
    bool IsMoveOnly() const { return m_bMoveOnly != 0; }
    // The rectangles of the fold and unfold pictures (client pixels).
    RECT UnfoldRect() const;
    RECT FoldRect() const;

    // The question before a BitLocker partition is decrypted; the default
    // asks the user with a Yes/No box.
    std::function<bool(const std::wstring&)> m_fnAskBitLocker;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL InitControls() override;
    bool CheckInput() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
    void PaintBody(CDC* pDC) override;
    void OnOK() override;

    afx_msg void OnBnClickedOk();
    afx_msg void OnBnClickedAllowMove();
    afx_msg void OnEnKillfocusFreeBefore();
    afx_msg void OnEnKillfocusSize();
    afx_msg void OnEnKillfocusFreeAfter();
    afx_msg void OnDeltaposFreeBefore(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDeltaposSize(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDeltaposFreeAfter(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnResizeBarChanging(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnResizeBarEndDrag(WPARAM wParam, LPARAM lParam);
    afx_msg void OnBnClickedAllocate();
    afx_msg void OnCbnSelchangeSource();
    afx_msg LRESULT OnSplitPosChanged(WPARAM wParam, LPARAM lParam);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);

private:
    static void OnAppMoverLink(const wchar_t* pszHref, void* pContext);
    void PlaceControls();
    void SkinSmallControls();
    EUI::CUISpin* SpinSkin(int nSpinId);
    void EnableFreeFields(BOOL bEnable);
    void ShowFreeFields(bool bShow);
    // The partition's extent in the copy, and the fields' numbers for it.
    uim::SizeExtent PartExtent() const;
    void ShowPartitionInFields();
    // The fields changed the extent: the partition in the copy and the bar follow.
    void TakeFields();
    void ShowFieldTexts();
    // The bar's move permission after a change of the guard or a spin.
    void ApplyMoveGuard();
    bool AlignTicked() const;
    bool PartitionBefore(int64_t nStart) const;
    // The allocate mode: the partitions that can give space, the split bar's
    // two sides, and the OK road that queues the chain.
    void FillSourceCombo();
    void SetUpSplit();
    // This partition's new size as the split bar stands.
    int64_t AllocateSize() const;
    void ShowAllocateSize(int64_t nSectors);
    void AllocateFromSource();

    IPart* m_pPartCopy = nullptr;      // the partition as it was when the dialog opened (owned)
    int64_t m_llOrigStart = 0;
    int64_t m_llOrigSize = 0;
    int m_nOrigFs = 0;
    CResizeBar m_bar;
    CSplit m_split;
    IPart* m_pSource = nullptr;        // the partition that gives space (of the dialog's copy)
    int64_t m_llCylinderSectors = 16065;
    int32_t m_nTrackSectors = 63;
    CSidePanel* m_pSidePanel = nullptr;
    bool m_bFromMoveCommand = false;
    bool m_bFieldsExpanded = false;
    bool m_bExpandHot = false;
    bool m_bCollapseHot = false;
    UINT m_nPostMessage = 0;
    int m_bSmallFat = 0;
    int m_bMoveOnly = 0;
    uint32_t m_nBytesPerSector = 512;
    int m_bFromSideBar = 0;
    bool m_bInFields = false;
    bool m_bReady = false;
    bool m_bRefused = false;           // OK sent a request and the queue refused it
    bool m_bBitLockerOff = false;      // this OK queued the BitLocker turn-off
    std::unique_ptr<uim::CMovsizeFields> m_pFields;
    EUI::CUISpin m_spinSize;
    EUI::CUISpin m_spinBefore;
    EUI::CUISpin m_spinAfter;
    EUI::CUICheckBox m_skinAllowMove;
    EUI::CUICheckBox m_skinAlign;
    EUI::CUICheckBox m_skinAllocate;
    EUI::CUIGroupBox m_skinGroup;
    CXHTMLStatic m_note;

    DECLARE_MESSAGE_MAP()
};
