// The partition copy wizard (also the OS migration wizard) and the disk copy
// wizard. Both plan on private copies of the current layout and end by
// queuing one copy through the operation object, keeping its pending copy
// in the main window's list; nothing is written to a disk or a file while
// they run (the copy's executor prepares a migrated system when it runs).
// Their rules live in uim (copyrules.h, diskcopyrules.h); the pages read
// the layout into facts and carry out what the rules answer.
//
//     CPartCopyDlg dlg(pFrame);
//     dlg.SetEngine(pManager, pOperation);
//     dlg.BuildCopy(pSelected, &list);       // or BuildMigration / CDiskCopyDlg::Build
//     dlg.DoModal();                          // m_bAccepted, m_bSwitchToMigration
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/controls/resizebar.h"
#include "ui/controls/staticgroup.h"
#include "ui/disklist/exlistctrl.h"
#include "ui/disklist/mylistctrl.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiwndskin.h"
#include "ui/wizard/wizdlg.h"
#include "uimodel/copyfields.h"
#include "uimodel/copyrules.h"
#include "uimodel/diskcopyrules.h"
#include "uimodel/pendinglist.h"

class IManager;
class IOperation;
class IDiskMgr;
class IDisk;
class IPart;
class CDiskPanel;

constexpr int IDD_PARTCOPY_WIZARD = 263;
constexpr int IDD_PARTCOPY_METHOD = 264;
constexpr int IDD_PARTCOPY_DEST = 265;
constexpr int IDD_PARTCOPY_SRC = 266;
constexpr int IDD_PARTCOPY_ADJUST = 267;
constexpr int IDD_MIGRATE_FINISH = 684;
constexpr int IDD_DISKCOPY_WIZARD = 268;
constexpr int IDD_DISKCOPY_METHOD = 269;
constexpr int IDD_DISKCOPY_DEST = 270;
constexpr int IDD_DISKCOPY_SRC = 271;
constexpr int IDD_DISKCOPY_ADJUST = 272;
constexpr int IDD_DISKCOPY_FINISH = 273;
constexpr int IDC_COPY_LIST = 9788;
constexpr int IDC_COPY_PANEL = 9789;
constexpr int IDC_COPY_BAR = 9887;
constexpr int IDC_COPY_INFO = 1100;
constexpr int IDC_COPY_STATUS = 1103;
constexpr int IDC_COPY_ALIGN = 1150;
constexpr int IDC_COPY_WHOLE = 1151;
constexpr int IDC_COPY_TYPE = 1160;
constexpr int IDC_COPY_LETTER = 1161;
constexpr int IDC_COPY_BEFORE = 1162;
constexpr int IDC_COPY_SIZE = 1163;
constexpr int IDC_COPY_AFTER = 1164;
constexpr int IDC_COPY_GPT = 1165;
constexpr int IDC_COPY_BEFORE_SPIN = 1166;
constexpr int IDC_COPY_SIZE_SPIN = 1167;
constexpr int IDC_COPY_AFTER_SPIN = 1168;
// The method pictures: quick chosen / not, sector by sector chosen / not;
// the migration's header picture.
constexpr UINT IDB_COPY_QUICK_ON = 5408;
constexpr UINT IDB_COPY_QUICK_OFF = 5409;
constexpr UINT IDB_COPY_SECTORS_ON = 5410;
constexpr UINT IDB_COPY_SECTORS_OFF = 5407;
constexpr UINT IDB_MIGRATE_HEADER = 7007;

// The record the partition copy pages share.
struct PartCopyData {
    IPart* pSrcPart;
    IPart* pDestPart;
    int bQuickCopy;
    int bSrcPreselected;
    int bOptimizeSsd;
    int bMigrateOS;
    DiskCopyPartItem request;
    wchar_t wDestLetter;
    int nDestDisk;
};

// The record the disk copy pages share.
struct DiskCopyWizardData {
    IDisk* pSrcDisk;
    IDisk* pDesDisk;
    IDisk* pLayoutDisk;
    int bQuickCopy;
    int bKeepSize;
    int bDesSmaller;
    int bSrcPreset;
    int bOptimizeSsd;
};

class CCopyWizard;

// What the pages of both wizards share: the engine, texts, placing in pixels.
class CCopyPage : public CWizPage {
public:
    CCopyPage(UINT nId, CCopyWizard* pWizard);

protected:
    BOOL OnInitDialog() override;
    IManager* Manager() const;
    IOperation* Operation() const;
    IDiskMgr* Current() const;
    static std::wstring Lang(const wchar_t* pszKey);
    int Ask(const std::wstring& strText, UINT nButtons) const;
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }
    CRect ScaledRect(int l, int t, int r, int b) const { return CRect(Scaled(l), Scaled(t), Scaled(r), Scaled(b)); }
    void Place(int nId, int x, int y, int cx, int cy);
    void SetLine(int nId, const std::wstring& str);
    void DrawFrameAround(CDC& dc, CWnd& wnd);
    // The two method panels (quick above, sector by sector below), the
    // chosen one highlighted, each with its picture left of its texts.
    void PaintMethodPanels(CDC& dc, bool bQuick);
    void PlaceMethodTexts();
    CDiskPanel* MakePanel();

    CCopyWizard* m_pOwner;
    int m_nDpi = 96;
};

// ---- The partition copy wizard ----

class CPartCopyDlg;

class CPartCopyPage : public CCopyPage {
public:
    CPartCopyPage(UINT nId, CPartCopyDlg* pWizard);
    void OnHelp() override;

protected:
    PartCopyData* Data() const;
    bool Migration() const;
    CPartCopyDlg* m_pDlg;
};

class CPartCopyMethod : public CPartCopyPage {
public:
    explicit CPartCopyMethod(CPartCopyDlg* pWizard);
    int IsFirstPage() override { return 1; }
    int GetNextPageId() override { return m_pSrcPart ? IDD_PARTCOPY_DEST : IDD_PARTCOPY_SRC; }
    int OnWizardNext() override;
    IPart* m_pSrcPart = nullptr;
    int m_bMigration = 0;
    int m_bQuickCopy = 1;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnQuick();
    afx_msg void OnSectors();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnPaint();
    CBrush m_brChosen;
    CBrush m_brOther;
    DECLARE_MESSAGE_MAP()
};

class CPartCopySrc : public CPartCopyPage {
public:
    explicit CPartCopySrc(CPartCopyDlg* pWizard);
    int GetNextPageId() override { return IDD_PARTCOPY_DEST; }
    int GetPrevPageId() override { return IDD_PARTCOPY_METHOD; }
    void OnSetActive() override;
    int OnWizardNext() override;
    CExListCtrl m_list;

protected:
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnSelChanged(WPARAM wParam, LPARAM lParam);
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CPartCopyDest : public CPartCopyPage {
public:
    explicit CPartCopyDest(CPartCopyDlg* pWizard);
    int GetNextPageId() override { return IDD_PARTCOPY_ADJUST; }
    int GetPrevPageId() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    CExListCtrl m_list;
    int m_nDisk = -1;
    int m_nPart = -1;
    int m_bWholeDisk = 0;
    uim::CopyVerdict m_verdict;

protected:
    BOOL OnInitDialog() override;
    void Evaluate(int nDisk, int nPart);
    afx_msg LRESULT OnSelChanged(WPARAM wParam, LPARAM lParam);
    afx_msg void OnAlign();
    afx_msg void OnWhole();
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CPartCopyAdjust : public CPartCopyPage {
public:
    explicit CPartCopyAdjust(CPartCopyDlg* pWizard);
    ~CPartCopyAdjust() override;
    int GetPrevPageId() override { return IDD_PARTCOPY_DEST; }
    void OnSetActive() override;
    int OnWizardNext() override;
    int OnEnterPage() override { return 1; }

    CPendingOpList* m_pPendingList = nullptr;
    int m_bNoAnalytics = 0;
    IPart* m_pTarget = nullptr;
    IDisk* m_pDestDisk = nullptr;
    CResizeBar m_bar;
    int m_nChangeMask = 0;
    int m_nDragChanges = 0;
    int64_t m_llSourceSectors = 0;

protected:
    BOOL OnInitDialog() override;
    void Prepare();
    void ShowValues();
    void FillLetters();
    void ApplyType(bool bPrimary);
    afx_msg LRESULT OnBarChanging(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnBarEnd(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTypeChanged();
    afx_msg void OnLetterChanged();
    // The three size fields: a typed value or a spin click moves or resizes
    // the copy, and the layout and the bar follow.
    void FieldsFromCopy();
    void CopyFromFields();
    afx_msg void OnFreeBeforeTyped();
    afx_msg void OnSizeTyped();
    afx_msg void OnFreeAfterTyped();
    afx_msg void OnSpinFreeBefore(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnSpinSize(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnSpinFreeAfter(NMHDR* pNMHDR, LRESULT* pResult);
    std::unique_ptr<uim::CCopyFields> m_pFields;
    bool m_bInFields = false;
    std::unique_ptr<IDiskMgr> m_pLayout;
    int64_t m_llFreeBefore = 0;
    int64_t m_llFreeAfter = 0;
    // The free space the copy was placed in: [start, end).
    int64_t m_llRegionStart = 0;
    int64_t m_llRegionEnd = 0;
    DECLARE_MESSAGE_MAP()
};

class CMigrateFinishDlg : public CPartCopyPage {
public:
    explicit CMigrateFinishDlg(CPartCopyDlg* pWizard);
    int GetPrevPageId() override { return IDD_PARTCOPY_ADJUST; }
    void OnSetActive() override;
    int OnWizardNext() override;
    int OnEnterPage() override { return 1; }
    CPendingOpList* m_pPendingList = nullptr;

protected:
    BOOL OnInitDialog() override;
};

// The wizards' common frame: the engine the pages work with.
class CCopyWizard : public CWizDialog, public EUI::CUIWndSkin {
public:
    CCopyWizard(UINT nTemplate, CWnd* pParent) : CWizDialog(nTemplate, pParent) {}
    void SetEngine(IManager* pManager, IOperation* pOperation)
    {
        m_pManager = pManager;
        m_pOperation = pOperation;
    }
    IManager* Manager() const;
    IOperation* Operation() const;
    void OnCaptionButtonClick(int nId) override;

protected:
    IManager* m_pManager = nullptr;
    IOperation* m_pOperation = nullptr;
};

class CPartCopyDlg : public CCopyWizard {
public:
    explicit CPartCopyDlg(CWnd* pParent);
    // The copy of a partition: with pSrc the selected one (no source page).
    void BuildCopy(IPart* pSrc, CPendingOpList* pList);
    // The migration of the running system's partition (pSrc may be null).
    void BuildMigration(IPart* pSrc, CPendingOpList* pList);

    CPartCopyMethod m_pageMethod;
    CPartCopySrc m_pageSrc;
    CPartCopyDest m_pageDest;
    CPartCopyAdjust m_pageAdjust;
    CMigrateFinishDlg m_pageFinish;
    PartCopyData m_data{};
    int m_bMigration = 0;

protected:
    BOOL OnInitDialog() override;
    CBitmap m_bmpMigration;
};

// ---- The disk copy wizard ----

class CDiskCopyDlg;

class CDiskCopyPage : public CCopyPage {
public:
    CDiskCopyPage(UINT nId, CDiskCopyDlg* pWizard);
    ~CDiskCopyPage() override;
    void OnHelp() override;

protected:
    DiskCopyWizardData* Data() const;
    // The disk list of the source and destination pages, and the bar under it.
    void MakeListAndPanel();
    void FillDisks();
    void ShowDisk(IDisk* pDisk);
    CDiskCopyDlg* m_pDlg;
    CMyListCtrl m_list;
    CDiskPanel* m_pPanel = nullptr;
};

class CDiskCopyMethod : public CDiskCopyPage {
public:
    explicit CDiskCopyMethod(CDiskCopyDlg* pWizard);
    int IsFirstPage() override { return 1; }
    int GetNextPageId() override { return m_pSrcDisk ? IDD_DISKCOPY_DEST : IDD_DISKCOPY_SRC; }
    int OnWizardNext() override;
    void SetSourceDisk(IDisk* pDisk) { m_pSrcDisk = pDisk; }
    IDisk* m_pSrcDisk = nullptr;
    int m_bQuickCopy = 1;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnQuick();
    afx_msg void OnSectors();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnPaint();
    CBrush m_brChosen;
    CBrush m_brOther;
    DECLARE_MESSAGE_MAP()
};

class CDiskCopySrc : public CDiskCopyPage {
public:
    explicit CDiskCopySrc(CDiskCopyDlg* pWizard);
    ~CDiskCopySrc() override;
    int GetNextPageId() override { return IDD_DISKCOPY_DEST; }
    int GetPrevPageId() override { return IDD_DISKCOPY_METHOD; }
    void OnSetActive() override;
    int OnWizardNext() override;
    void OnHelp() override;

protected:
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnSelChanged(WPARAM wParam, LPARAM lParam);
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CDiskCopyDest : public CDiskCopyPage {
public:
    explicit CDiskCopyDest(CDiskCopyDlg* pWizard);
    ~CDiskCopyDest() override;
    int GetNextPageId() override { return Data()->bQuickCopy ? IDD_DISKCOPY_ADJUST : IDD_DISKCOPY_FINISH; }
    int GetPrevPageId() override { return Data()->bSrcPreset ? IDD_DISKCOPY_METHOD : IDD_DISKCOPY_SRC; }
    void OnSetActive() override;
    int OnWizardNext() override;
    int m_nLastDisk = -1;

protected:
    BOOL OnInitDialog() override;
    void Evaluate(int nDisk);
    void WarnAboutStyles(IDisk* pSrc);
    afx_msg LRESULT OnSelChanged(WPARAM wParam, LPARAM lParam);
    afx_msg void OnAlign();
    afx_msg void OnPaint();
    std::unique_ptr<IDiskMgr> m_pLayout;
    DECLARE_MESSAGE_MAP()
};

class CDiskCopyAdjust : public CDiskCopyPage {
public:
    explicit CDiskCopyAdjust(CDiskCopyDlg* pWizard);
    ~CDiskCopyAdjust() override;
    int GetPrevPageId() override { return IDD_DISKCOPY_DEST; }
    void OnSetActive() override;
    int OnWizardNext() override;
    IDisk* m_pPlanned = nullptr;
    IPart* m_pSelected = nullptr;
    CResizeBar m_bar;
    bool m_bEditing = false;

protected:
    BOOL OnInitDialog() override;
    // Plans the source's partitions on the planned disk with the fit type
    // (its letters given back first); false when they do not fit.
    bool Fit(int nFitType);
    void AfterFit();
    void LeaveEditMode();
    void BindBar();
    afx_msg void OnKeepSizes();
    afx_msg void OnFitDisk();
    afx_msg void OnEditParts();
    afx_msg LRESULT OnBlockChosen(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnBarEnd(WPARAM wParam, LPARAM lParam);
    std::unique_ptr<IDiskMgr> m_pLayout;
    CStaticGroup m_groupOptions;
    CStaticGroup m_groupLayout;
    DECLARE_MESSAGE_MAP()
};

class CDiskCopyFinish : public CDiskCopyPage {
public:
    explicit CDiskCopyFinish(CDiskCopyDlg* pWizard);
    int GetPrevPageId() override { return Data()->bQuickCopy ? IDD_DISKCOPY_ADJUST : IDD_DISKCOPY_DEST; }
    void OnSetActive() override;
    int OnWizardNext() override;
    int OnEnterPage() override { return 1; }
    CPendingOpList* m_pPendingList = nullptr;
    int m_bNoAnalytics = 0;

protected:
    BOOL OnInitDialog() override;
};

class CDiskCopyDlg : public CCopyWizard {
public:
    explicit CDiskCopyDlg(CWnd* pParent);
    // The full wizard (pSrc null) or the wizard for a given disk.
    void Build(IDisk* pSrc, CPendingOpList* pList);

    CDiskCopyMethod m_pageMethod;
    CDiskCopySrc m_pageSrc;
    CDiskCopyDest m_pageDest;
    CDiskCopyAdjust m_pageAdjust;
    CDiskCopyFinish m_pageFinish;
    DiskCopyWizardData m_data{};

protected:
    BOOL OnInitDialog() override;
};

// The usage event of a queued copy: the wizards' group, the feature
// ("partcp", "migos", "diskcp") and the label's parts joined by "/".
void SendCopyWizardEvent(const char* pszFeature, std::initializer_list<const char*> labels);

// Shared with the pages: every disk, partition and region of a layout as
// the copy pages list them.
void FillCopyPartList(CExListCtrl& list, IDiskMgr* pSet, const std::vector<int>& vecLeftOut);
// The letters planned for a disk's partitions, from the layout's free ones,
// in disk order: every partition whose file system takes one and that is
// not hidden gets the first free letter ('*' when none is left).
void AssignPlannedLetters(IDisk* pPlanned, IDiskMgr* pSet);
// Gives the letters of a planned disk's partitions back to its layout.
void ReleasePlannedLetters(IDisk* pPlanned, IDiskMgr* pSet);
