// The property pages of a disk or a partition: child dialogs without a
// frame that the properties dialog creates inside its tab control. Each
// fills itself once, while it initialises, from the engine object the host
// gives it (the last layout snapshot, so the layout after the pending
// operations); painting only draws the heading.
#pragma once

#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/controls/piectrl.h"

class IDisk;
class IPart;

#define IDD_TAB_DISK 102
#define IDD_TAB_PARTITION 194
#define IDD_TAB_FILESYSTEM 195
#define IDD_TAB_USAGE 196
#define IDD_TAB_PARTINMEM 197
#define IDD_TAB_NTFS 198

// The label statics every list page carries.
constexpr int kPropLabelIds[] = {1169, 1170, 1171, 1186, 1187, 1188, 1189, 1190};

// The heading of a page: the title in bold at (16, 12) and under it a band
// from x = 16 to R + 100 that fades from blue-grey to white.
void DrawPageHeading(CDC* pDC, const std::wstring& strTitle, int nRight, int nDpi);

class CPropPage : public CDialog {
    DECLARE_DYNAMIC(CPropPage)
public:
    explicit CPropPage(UINT nIDTemplate);
    ~CPropPage() override;

    // What the page shows, for its owner and for tests: each value control's
    // id and text, in row order.
    struct Row {
        int nLabelId;
        std::wstring strLabel;
        int nValueId;
        std::wstring strValue;
    };
    const std::vector<Row>& Rows() const { return m_rows; }
    virtual std::wstring HeadingText() const { return {}; }

protected:
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnPaint();

    // Puts the rows into the controls and lays them out (labels at x = 16,
    // values at x = 190, 24 pixels apart from y = 44), once.
    void ShowRows();
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }
    virtual int HeadingRight() const { return 216; }

    std::vector<Row> m_rows;
    CBrush m_brWhite;
    int m_nDpi = 96;

    DECLARE_MESSAGE_MAP()
};

class CTabDiskDlg : public CPropPage {
    DECLARE_DYNAMIC(CTabDiskDlg)
public:
    CTabDiskDlg() : CPropPage(IDD_TAB_DISK) {}
    void SetDisk(IDisk* pDisk) { m_pDisk = pDisk; }
    std::wstring HeadingText() const override;

protected:
    BOOL OnInitDialog() override;
    IDisk* m_pDisk = nullptr;
};

class CTabPartitionDlg : public CPropPage {
    DECLARE_DYNAMIC(CTabPartitionDlg)
public:
    CTabPartitionDlg() : CPropPage(IDD_TAB_PARTITION) {}
    void SetPart(IPart* pPart) { m_pPart = pPart; }
    std::wstring HeadingText() const override;

protected:
    BOOL OnInitDialog() override;
    int HeadingRight() const override { return 316; }
    IPart* m_pPart = nullptr;
};

class CTabPartInMemDlg : public CPropPage {
    DECLARE_DYNAMIC(CTabPartInMemDlg)
public:
    CTabPartInMemDlg() : CPropPage(IDD_TAB_PARTINMEM) {}
    void SetPart(IPart* pPart) { m_pPart = pPart; }
    std::wstring HeadingText() const override;

protected:
    BOOL OnInitDialog() override;
    IPart* m_pPart = nullptr;
};

class CTabFileSystemNtfsDlg : public CPropPage {
    DECLARE_DYNAMIC(CTabFileSystemNtfsDlg)
public:
    CTabFileSystemNtfsDlg() : CPropPage(IDD_TAB_NTFS) {}
    void SetPart(IPart* pPart) { m_pPart = pPart; }
    std::wstring HeadingText() const override;

protected:
    BOOL OnInitDialog() override;
    IPart* m_pPart = nullptr;
};

class CTabFileSystemDlg : public CPropPage {
    DECLARE_DYNAMIC(CTabFileSystemDlg)
public:
    CTabFileSystemDlg() : CPropPage(IDD_TAB_FILESYSTEM) {}
    void SetPart(IPart* pPart) { m_pPart = pPart; }
    std::wstring HeadingText() const override;

protected:
    BOOL OnInitDialog() override;
    IPart* m_pPart = nullptr;
};

class CTabUsageDlg : public CPropPage {
    DECLARE_DYNAMIC(CTabUsageDlg)
public:
    CTabUsageDlg() : CPropPage(IDD_TAB_USAGE) {}
    void SetPart(IPart* pPart) { m_pPart = pPart; }
    std::wstring HeadingText() const override;
    CPieCtrl& Pie() { return m_pie; }
    // The three legend lines as painted.
    const std::vector<std::wstring>& LegendLines() const { return m_legend; }

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    IPart* m_pPart = nullptr;
    CPieCtrl m_pie;
    RECT m_rcPie{4, 40, 234, 270};
    std::vector<std::wstring> m_legend;

    DECLARE_MESSAGE_MAP()
};
