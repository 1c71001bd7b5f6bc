// The create dialog: a new partition in a free region, with its drive
// letter, file system, size and place (the size bar and the three size
// fields), label, partition kind and alignment. Everything the user tries
// changes the new partition in the dialog's private copy of the layout; OK
// hands one create request to the operation object (after, on an MBR disk
// whose four primary slots are taken, the conversion of a neighbour to a
// logical partition the user agreed to).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/controls/filteredit.h"
#include "ui/controls/resizebar.h"
#include "ui/opdlg/opdialog.h"
#include "ui/skin/euiprogress.h"
#include "uimodel/createplace.h"
#include "uimodel/createpreview.h"
#include "uimodel/fschoice.h"
#include "uimodel/sizefields.h"

#define IDD_CREATE_DLG 185
#define IDC_CREATE_ADVANCED 1005
#define IDC_CREATE_KIND 1014
#define IDC_CREATE_FS 1015
#define IDC_CREATE_SIZE 1020
#define IDC_CREATE_GROUP 1026
#define IDC_CREATE_LABEL 1027
#define IDC_CREATE_LETTER 1028
#define IDC_CREATE_ALIGN_UNIT 1151
#define IDC_CREATE_ALIGN 1160
#define IDC_CREATE_BEFORE 6026
#define IDC_CREATE_BEFORE_SPIN 6027
#define IDC_CREATE_SIZE_SPIN 6023
#define IDC_CREATE_AFTER 6024
#define IDC_CREATE_AFTER_SPIN 6025
#define IDC_CREATE_BAR 9887

class CCreatePartitionDlg : public COpDialog {
    DECLARE_DYNAMIC(CCreatePartitionDlg)
public:
    explicit CCreatePartitionDlg(CWnd* pParent = nullptr);

    // The region the dialog opened on (the runner's target) and what it offers.
    const std::vector<uim::FsOffer>& Offers() const { return m_offers; }
    bool IsCollapsed() const { return m_bCollapsed; }
    // The text the dialog ended with when it refused the region (empty when
    // it did not): the tests read it.
    const std::wstring& Refusal() const { return m_strRefusal; }
    // What the dialog shows of the new partition and will send for it.
    const uim::CreatePreview& Preview() const { return m_preview; }

    // The skin window drawn over a spin (null before the dialog opens).
    HWND SpinOverlay(int nSpinId);

    // Hands out the question that asks before another partition becomes
    // logical; the default asks the user with a Yes/No box.
    std::function<bool(const std::wstring&)> m_fnAskConvert;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL InitControls() override;
    bool CheckInput() override;
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override;
    void PaintBody(CDC* pDC) override;

    afx_msg void OnCbnSelchangeLetter();
    afx_msg void OnCbnSelchangePartType();
    afx_msg void OnCbnSelchangeFileSystem();
    afx_msg void OnEnChangeLabel();
    afx_msg void OnBnClickedAdvanced();
    afx_msg void OnBnClickedAlign();
    afx_msg void OnCbnSelchangeAlignUnit();
    afx_msg void OnEnKillfocusFreeBefore();
    afx_msg void OnEnKillfocusSize();
    afx_msg void OnEnKillfocusFreeAfter();
    afx_msg void OnDeltaposFreeBefore(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDeltaposSize(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDeltaposFreeAfter(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnResizeBarChanging(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnResizeBarEndDrag(WPARAM wParam, LPARAM lParam);

private:
    void PlaceControls();
    void SkinSmallControls();
    EUI::CUISpin* SpinSkin(int nSpinId);
    void ShowExpanded(bool bShow);
    uim::CreateFrame Frame() const;
    uim::SizeExtent PartExtent() const;
    // Writes an extent into the new partition, re-derives the free regions
    // around it and lets the bar and the fields show it.
    void ApplyExtent(const uim::SizeExtent& ext, bool bRebind);
    // The user set this extent: the operation object's fitting of it is
    // what the dialog shows, and the request for it is what OK sends. A
    // candidate the operation object would refuse is shown as it is.
    void ApplyCandidate(const uim::SizeExtent& candidate);
    // The alignment unit in sectors the request carries (0: none).
    int32_t AlignUnit() const;
    // The disk's partition list in the manager's last layout.
    IPartMgr* LastParts() const;
    void ShowFieldTexts();
    void ApplyFields();
    // FreePrimarySlot: 1 when the create may go ahead.
    int FreePrimarySlot(IOperation* pOperation);
    bool AskConvert();

    CLabelEdit m_editLabel;
    CResizeBar m_bar;
    CButtonXP m_btnAdvanced;
    EUI::CUISpin m_spinSize;
    EUI::CUISpin m_spinBefore;
    EUI::CUISpin m_spinAfter;
    EUI::CUICheckBox m_skinAlign;
    EUI::CUIGroupBox m_skinGroup;
    std::unique_ptr<uim::CSizeFields> m_pFields;
    uim::SizeExtent m_candidate;
    uim::CreatePreview m_preview;
    std::vector<uim::FsOffer> m_offers;
    int64_t m_llCylinderSectors = 16065;
    int32_t m_nTrackSectors = 63;
    bool m_bCollapsed = false;
    bool m_bAlignDefaultSet = false;
    bool m_bRemovableAnswer = false;
    bool m_bInFields = false;
    bool m_bReady = false;              // the new partition is in the copy
    int m_nLastFs = -1;
    std::wstring m_strLastLabel;
    std::wstring m_strRefusal;

    DECLARE_MESSAGE_MAP()
};
